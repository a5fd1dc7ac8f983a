// Placeholder until the section is built.
export function CameraOperatorSection() {
  return null;
}

export default CameraOperatorSection;
