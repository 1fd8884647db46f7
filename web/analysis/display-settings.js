// The candidate display's settings ("盤上の候補", "表示", "視点"): their selectors and their memory
// in this browser.
import * as T from "./display-texts.js";
import { make, select, st } from "./display-state.js";

export function loadSettings() {
  let v2 = null, v1 = null;
  try {
    v2 = globalThis.localStorage?.getItem(T.SETTINGS_KEY) ?? null;
    if (v2 === null) v1 = globalThis.localStorage?.getItem(T.OLD_SETTINGS_KEY) ?? null;
  } catch { /* storage unavailable: defaults */ }
  st.settings = T.readSettings(v2, v1);
}

function storeSettings() {
  try {
    globalThis.localStorage?.setItem(T.SETTINGS_KEY, JSON.stringify(st.settings));
  } catch { /* kept for this run only */ }
}

/** The settings' selectors; `changed()` runs after a setting was changed and stored. */
export function buildSettings(changed) {
  const settings = make("div", "ad-settings");
  const count = select("analysis-candidate-count", T.COUNTS.map((n) => [n, n === -1 ? "∞" : `${n}手`]), st.settings.count, "盤上の候補 ");
  const detail = select("analysis-candidate-detail", [[2, "勝率・目数差"], [3, "勝率・訪問数・目数差"]], st.settings.detail, "表示 ");
  const perspective = select("analysis-perspective", [["turn", "手番側"], ["black", "黒"]], st.settings.perspective, "視点 ");
  settings.append(count.wrap, detail.wrap, perspective.wrap);
  const onSetting = () => {
    const c = Number(count.element.value), d = Number(detail.element.value), p = perspective.element.value;
    if (T.COUNTS.includes(c)) st.settings.count = c;
    if (T.DETAILS.includes(d)) st.settings.detail = d;
    if (T.PERSPECTIVES.includes(p)) st.settings.perspective = p;
    storeSettings();
    changed();
  };
  for (const s of [count, detail, perspective]) s.element.addEventListener("change", onSetting);
  return settings;
}
