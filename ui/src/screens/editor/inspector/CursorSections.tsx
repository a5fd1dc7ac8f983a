// Placeholder until the section is built.
export function CursorSections() {
  return null;
}

export default CursorSections;
