// Whether a record holds anything a user could lose by replacing it.

const STRUCTURAL = new Set(["GM", "FF", "CA", "AP", "SZ"]);

function readsAsZero(values) {
  if (values.length !== 1) return false;
  const text = String(values[0]).trim();
  return text !== "" && Number(text) === 0;
}

/**
 * False for no Node; true when the Node has a child or a property (other than the structural ones)
 * with a non-blank value. A lone KM or HA that reads as 0 does not count, so a fresh board is empty.
 */
function hasContent(node) {
  if (!node) return false;
  if (node.children?.length) return true;
  for (const [key, values] of Object.entries(node.props ?? {})) {
    if (STRUCTURAL.has(key) || !Array.isArray(values)) continue;
    if ((key === "KM" || key === "HA") && readsAsZero(values)) continue;
    if (values.some((value) => String(value).trim() !== "")) return true;
  }
  return false;
}

export const RoveRecordState = Object.freeze({ hasContent });

