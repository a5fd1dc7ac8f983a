// Placeholder until the section is built.
export function PrivacyBlurSection() {
  return null;
}

export default PrivacyBlurSection;
