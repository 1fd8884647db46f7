// Assembles the editor's bridge object `Vennor` with its members in their published order.
import { matchReset, matchSaved, matchInfo, matchPlay, getSgf, getText, getMove, previewAnalysis,
  clearAnalysisPreview, playAnalysisMove, analysisSnapshot, peekAnalysisSnapshot, analysisAt } from "./bridge.js";
import { mirrorBoard, resetOrientation, rotateBoard, displayPoint, getCoordinates, setCoordinates,
  getRotation } from "./board.js";
import { flipColors } from "./record-edits.js";

/** Published order; names without a function (supplied by later modules) are left out. */
export const MEMBER_ORDER = [
  "matchReset", "matchSaved", "matchInfo", "matchPlay", "getSgf", "mirrorBoard", "resetOrientation",
  "flipColors", "rotateBoard", "displayPoint", "getCoordinates", "setCoordinates", "getRotation",
  "importFile", "nativeDrag", "nativeDrop", "pasteRecord", "getText", "getMove", "previewAnalysis",
  "clearAnalysisPreview", "playAnalysisMove", "analysisSnapshot", "peekAnalysisSnapshot", "analysisAt",
  "loadAnalysisSnapshot", "loadSgf",
];

const members = {
  matchReset, matchSaved, matchInfo, matchPlay, getSgf, mirrorBoard, resetOrientation, flipColors,
  rotateBoard, displayPoint: (point, turns, mirror) => displayPoint(point, turns, mirror), getCoordinates,
  setCoordinates, getRotation, getText, getMove, previewAnalysis, clearAnalysisPreview, playAnalysisMove,
  analysisSnapshot, peekAnalysisSnapshot, analysisAt,
};

/** Lets a module of the editor add bridge members before the object is published. */
export function provideMembers(extra) {
  for (const [name, fn] of Object.entries(extra)) {
    if (!MEMBER_ORDER.includes(name)) throw new Error(`unknown bridge member ${name}`);
    members[name] = fn;
  }
}

export let Vennor = null;

export function publishVennor() {
  const object = {};
  for (const name of MEMBER_ORDER) if (typeof members[name] === "function") object[name] = members[name];
  Vennor = Object.freeze(object);
  globalThis.Vennor = Vennor;
  return Vennor;
}
