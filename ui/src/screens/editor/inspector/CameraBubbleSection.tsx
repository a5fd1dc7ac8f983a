// Placeholder until the section is built.
export function CameraBubbleSection() {
  return null;
}

export default CameraBubbleSection;
