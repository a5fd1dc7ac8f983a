// Placeholder until the section is built.
export function StyleSections() {
  return null;
}

export default StyleSections;
