// Placeholder until the section is built.
export function FilmSection() {
  return null;
}

export default FilmSection;
