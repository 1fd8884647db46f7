// Trims the engine controls of a page served to a phone: the PC's registration is the only engine,
// so the engine settings (and the tab that holds only them) are hidden, the connect and stop
// buttons say what they do there, a custom analysis time is held to the 60 s the PC allows, and a
// note at the top of the analysis pane says how the phone works. The analysis controls may be
// built (or rebuilt) after this runs, so the trims are applied again whenever the panes change;
// each touches the page only when it differs.

export const TEXTS = Object.freeze({
  warning: "スマホ接続の連続解析は60秒ごとに更新します。スマホ接続：PCで指定したエンジンを使います。同じWi-Fi内で、PCのアプリを開いたまま使用してください。",
  connect: "PCのエンジンに接続",
  disconnect: "切断",
});
export const CUSTOM_SECONDS_MAX = "60";

// What the desktop calls the two buttons: a control that writes its label back gets renamed again.
const DESKTOP_LABELS = { "engine-connect": "起動・接続", "engine-disconnect": "エンジン終了" };

/** Applies the trims to `doc` and keeps them applied; returns a function that stops watching. */
export function trimPhonePage(doc) {
  const pane = doc.getElementById("pane-analysis");
  if (!pane) return () => {};
  const renamed = new WeakSet();
  const warning = doc.createElement("p");
  warning.className = "analysis-warning";
  warning.textContent = TEXTS.warning;

  const rename = (id, text) => {
    const button = doc.getElementById(id);
    if (!button || button.textContent === text) return;
    if (renamed.has(button) && button.textContent !== DESKTOP_LABELS[id]) return; // a label of its own
    button.textContent = text;
    renamed.add(button);
  };

  const apply = () => {
    if (pane.firstElementChild !== warning) pane.prepend(warning);
    const settings = doc.getElementById("engine-settings");
    if (settings && !settings.hidden) settings.hidden = true;
    // The engine tab would open an empty pane: it goes while the pane shows nothing.
    const enginePane = doc.getElementById("pane-engine");
    const engineTab = doc.getElementById("tab-engine");
    if (enginePane && engineTab) {
      const empty = [...enginePane.children].every((child) => child.hidden);
      if (engineTab.hidden !== empty) engineTab.hidden = empty;
    }
    rename("engine-connect", TEXTS.connect);
    rename("engine-disconnect", TEXTS.disconnect);
    const custom = doc.getElementById("analysis-custom");
    if (custom && custom.getAttribute("max") !== CUSTOM_SECONDS_MAX) custom.setAttribute("max", CUSTOM_SECONDS_MAX);
  };

  apply();
  const view = doc.defaultView;
  if (typeof view?.MutationObserver !== "function") return () => {};
  const observer = new view.MutationObserver(apply);
  const watch = { childList: true, subtree: true, characterData: true, attributes: true,
    attributeFilter: ["max", "hidden"] };
  for (const id of ["pane-analysis", "pane-engine"]) {
    const node = doc.getElementById(id);
    if (node) observer.observe(node, watch);
  }
  return () => observer.disconnect();
}
