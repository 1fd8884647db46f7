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

  // Refresh bookkeeping.
  lastWritten: null,
};

/**
 * Late-bound collaborators. Parts of the editor that arrive in later modules (loading and recovery,
 * scoring, board tools, automatic replay, the move animation) register themselves here; the editor
 * calls them when present and carries on without them.
 */
export const hooks = {
  /** Run once when start-up has finished (the recovery store arms itself). */
  afterStart: [],
  /** After every refresh (recovery store schedules its save). */
  afterRefresh: [],
  /** Drawing overlays after the markup (scoring result). */
  drawOverlay: null,
  /** The scoring result's board while the scoring mode has a result, else null. */
  scoringBoard: null,
  /** A point handed to the scoring mode. */
  scoringPoint: null,
  /** A point handed to the board tools (Part of the tools module). */
  toolPoint: null,
  /** Closes the tool pop-up and returns the tools to their closed state. */
  resetTools: null,
  /** The tool changed: the tool controls show it. */
  toolChanged: null,
  /** Discards a built move animation. */
  invalidateGif: null,
  /** Stops automatic replay. */
  stopAutoPlay: null,
  /** Record as written for saving; defaults to GoSgf.write of the root. */
  serialized: null,
  /** Extra controls that follow the editing state. */
  editRefresh: [],
};

export function el(id) {
  return typeof document === "undefined" ? null : document.getElementById(id);
}
