// Automatic replay of the shown line.
import { S, el } from "./state.js";
import { lastStep } from "./session.js";
import { canLeaveSync } from "./history.js";
import { at } from "./navigation.js";

const NARROW = 400;
let playing = false;
let timer = null;

export function autoPlaying() {
  return playing;
}

/** Whether replay may not run now: scoring, an insertion or an export, or the last step shown. */
function blocked() {
  return S.scoring || Boolean(S.insertion) || S.exporting || S.index >= lastStep();
}

/** The step the next tick goes to: the first later step that raises the move count, or the last step. */
export function nextReplayStep(frames = S.frames, index = S.index) {
  const shown = frames[index].move;
  for (let n = index + 1; n < frames.length; n++) if (frames[n].move > shown) return n;
  return frames.length - 1;
}

function showState() {
  const button = el("auto-play");
  if (!button) return;
  button.textContent = playing ? "停止 Ⅱ" : "自動 ►";
  button.setAttribute("aria-pressed", String(playing));
  button.disabled = !playing && blocked();
}

/** Follows every refresh: a replay that can no longer run stops, and the button shows the state. */
export function followAutoPlay() {
  if (playing && blocked()) stopAutoPlay();
  showState();
}

export function stopAutoPlay() {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  if (!playing) return;
  playing = false;
  showState();
}

function seconds() {
  const value = Number(el("auto-seconds")?.value);
  return Number.isInteger(value) && value >= 1 && value <= 5 ? value : 1;
}

function schedule() {
  if (timer !== null) clearTimeout(timer);
  timer = setTimeout(tick, seconds() * 1000);
}

async function tick() {
  timer = null;
  if (!playing || document.hidden || blocked()) return stopAutoPlay();
  const from = S.index;
  const target = nextReplayStep();
  // A pending irregular move needs the user's answer: never open that question unattended.
  for (let n = from + 1; n <= target; n++) if (S.issues[n]) return stopAutoPlay();
  await at(target);
  if (!playing) return undefined;
  if (S.index === from || S.index >= lastStep()) return stopAutoPlay();
  return schedule();
}

export function toggleAutoPlay() {
  if (playing) return stopAutoPlay();
  if (blocked() || !canLeaveSync()) return undefined;
  playing = true;
  showState();
  return schedule();
}

function wireReplay() {
  const controls = el("auto-controls");
  el("auto-play")?.addEventListener("click", () => toggleAutoPlay());
  el("auto-seconds")?.addEventListener("change", () => {
    if (playing) schedule();
  });
  // Any other action of the user ends the replay. A key on the focused replay button ends it too,
  // except the keys that press the button (which toggles it) and the keys of the interval selector.
  const own = (event) => {
    if (!controls || !controls.contains(event.target)) return false;
    if (event.type !== "keydown" || event.target === el("auto-seconds")) return true;
    return event.key === "Enter" || event.key === " ";
  };
  for (const type of ["pointerdown", "click", "keydown", "input", "change"]) {
    document.addEventListener(type, (event) => {
      if (playing && !own(event)) stopAutoPlay();
    }, true);
  }
  document.addEventListener("visibilitychange", () => {
    if (document.hidden) stopAutoPlay();
  });
  // On a narrow row the replay controls lead it; otherwise they close it.
  const row = controls?.parentElement;
  if (row && typeof ResizeObserver === "function") {
    new ResizeObserver(() => row.classList.toggle("auto-first", row.clientWidth < NARROW)).observe(row);
  }
  showState();
}

export function wireAutoPlay() {
  wireReplay();
}
