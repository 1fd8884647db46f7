// The one editor session of the window. Every editor module reads and changes this object; other
// modules of the page reach it only through the bridge object `Vennor`.
export const S = {
  // The open record.
  root: null,
  size: 19,
  choices: new WeakMap(),
  route: [],
  frames: [],
  numberFrames: [],
  issues: [],
  index: 0,
  editing: true,
  dirty: false,
  originalName: "rove.sgf",
  resolving: false,

  // Line catalogue.
  branchCatalog: [],
  parentIndex: new Map(),
  lineOf: new Map(),
  branchIndex: new Map(),
  gameMaxMove: 0,

  // Editing and undo.
  undoStack: [],
  redoStack: [],
  insertion: null,
  tool: "play",
  serial: 1,
  matchMutation: false,
  strokeActive: false,
  commentTarget: null,
  infoTarget: null,

  // States owned by other parts of the editor; they only need to be readable here.
  scoring: false,
  exporting: false,

  // Board view.
  boardRotation: 0,
  boardMirror: false,
  showCoordinates: true,
  numbers: false,
  recent: false,
  focusPoint: 0,
  keyboardBoard: false,
  analysisPreview: null,
  // The scoring mode's session while it is open ({state, dead, seki, options, result}); the board
  // shows its result.
  scoreSession: null,

  // Refresh bookkeeping.
  lastWritten: null,
};

export function el(id) {
  return typeof document === "undefined" ? null : document.getElementById(id);
}
