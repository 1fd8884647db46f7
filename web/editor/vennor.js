// The editor's bridge object `Vennor`: what the match and analysis rooms, the host and embedding pages
// may ask of the editor, with its members in their published order.
import { matchReset, matchSaved, matchInfo, matchPlay, getSgf, getText, getMove, previewAnalysis,
  clearAnalysisPreview, playAnalysisMove, analysisSnapshot, peekAnalysisSnapshot, analysisAt } from "./bridge.js";
import { mirrorBoard, resetOrientation, rotateBoard, displayPoint, getCoordinates, setCoordinates,
  getRotation } from "./board.js";
import { flipColors } from "./record-edits.js";
import { importFile, pasteRecord, loadAnalysisSnapshot, loadSgf } from "./loading.js";
import { nativeDrag, nativeDrop } from "./drops.js";

export function createVennor() {
  return Object.freeze({
    matchReset, matchSaved, matchInfo, matchPlay, getSgf, mirrorBoard, resetOrientation, flipColors,
    rotateBoard, displayPoint: (point, turns, mirror) => displayPoint(point, turns, mirror), getCoordinates,
    setCoordinates, getRotation, importFile, nativeDrag, nativeDrop, pasteRecord, getText, getMove,
    previewAnalysis, clearAnalysisPreview, playAnalysisMove, analysisSnapshot, peekAnalysisSnapshot, analysisAt,
    loadAnalysisSnapshot, loadSgf,
  });
}
