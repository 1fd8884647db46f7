// Loading and saving entry points for the modules that records.js wires (drops, paste, the save menu):
// records.js provides the implementations when it is loaded, so those modules need not import it back.
const provided = {};

export function provideLoading(members) {
  Object.assign(provided, members);
}

export function importFile(file) {
  return provided.importFile(file);
}

export function pasteRecord(text) {
  return provided.pasteRecord(text);
}

export function exportSgf() {
  return provided.exportSgf();
}
