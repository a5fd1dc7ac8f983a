// Placeholder until the section is built.
export function AnnotationsSection() {
  return null;
}

export default AnnotationsSection;
