// Placeholder until the section is built.
export function CaptionsSection() {
  return null;
}

export default CaptionsSection;
