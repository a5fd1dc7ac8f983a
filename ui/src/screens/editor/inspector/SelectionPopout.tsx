// Placeholder until the section is built.
export function SelectionPopout() {
  return null;
}

export default SelectionPopout;
