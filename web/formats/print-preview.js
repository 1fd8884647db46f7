// The print preview: a modal dialog that shows one board image, prints it alone on the page, or
// saves it as PNG or JPEG. The caller hands over the drawn board; it is kept while the dialog is open.
import { raster } from "./raster.js";
import { desktopHost, saveAs } from "./save.js";

const OPEN_CLASS = "print-preview-open";
const STYLE = `
#print-preview { max-width: min(92vw, 720px); }
#print-preview-image { display: block; max-width: 100%; max-height: 70vh; margin: 0.5em auto; }
#print-preview .print-preview-actions { display: flex; flex-wrap: wrap; gap: 0.5em; align-items: center; }
@media print {
  html.${OPEN_CLASS} body > :not(#print-preview) { display: none !important; }
  html.${OPEN_CLASS} #print-preview {
    position: static; border: none; margin: 0; padding: 0; max-width: none; max-height: none;
    width: 100%; box-shadow: none; background: white;
  }
  html.${OPEN_CLASS} #print-preview > :not(#print-preview-image) { display: none !important; }
  html.${OPEN_CLASS} #print-preview::backdrop { background: white; }
  html.${OPEN_CLASS} #print-preview-image {
    max-width: 100%; max-height: 95vh; width: auto; height: auto; object-fit: contain; margin: 0 auto;
  }
}`;

let parts = null;
let kept = null;
let imageUrl = null;

function element(tag, attributes = {}, text = null) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  if (text !== null) node.textContent = text;
  return node;
}

function setStatus(text) {
  parts.status.textContent = text;
}

async function printNow() {
  try {
    const host = desktopHost();
    if (host) await host.invoke("desktop_print", {});
    else globalThis.print();
  } catch (reason) {
    setStatus("印刷を開始できません：" + (reason?.message ?? String(reason)) + "。画像保存も利用できます。");
  }
}

async function saveImage() {
  const surface = kept;
  if (!surface) return;
  const format = parts.format.value === "jpg" ? "jpg" : "png";
  try {
    const outcome = await saveAs(await raster(surface, format), "盤面." + format);
    if (outcome.saved && outcome.downloaded) setStatus(`${outcome.name} をダウンロードしました。`);
    else if (outcome.saved) setStatus(`画像を保存しました：${outcome.name}`);
  } catch (reason) {
    setStatus("保存できません：" + (reason?.message ?? String(reason)));
  }
}

function forget() {
  kept = null;
  if (imageUrl) URL.revokeObjectURL(imageUrl);
  imageUrl = null;
  parts?.image.removeAttribute("src");
  document.documentElement.classList.remove(OPEN_CLASS);
}

function build() {
  const style = element("style");
  style.textContent = STYLE;
  document.head.append(style);

  const dialog = element("dialog", { id: "print-preview", "aria-labelledby": "print-preview-title" });
  const heading = element("h2", { id: "print-preview-title" }, "盤面の印刷・画像保存");
  const image = element("img", { id: "print-preview-image", alt: "印刷する盤面" });
  const status = element("p", { id: "print-status", role: "status" });
  const actions = element("div", { class: "print-preview-actions" });
  const printButton = element("button", { type: "button", id: "print-now" }, "印刷する");
  const saveButton = element("button", { type: "button", id: "print-save" }, "盤面を画像保存");
  const format = element("select", { id: "print-format", "aria-label": "プレビューの画像形式" });
  format.append(element("option", { value: "png" }, "PNG"), element("option", { value: "jpg" }, "JPG"));
  const closeButton = element("button", { type: "button", id: "print-close" }, "閉じる");
  actions.append(printButton, saveButton, format, closeButton);
  dialog.append(heading, image, status, actions);
  document.body.append(dialog);

  printButton.addEventListener("click", printNow);
  saveButton.addEventListener("click", saveImage);
  closeButton.addEventListener("click", () => dialog.close());
  dialog.addEventListener("close", forget);
  return { dialog, image, status, format };
}

/**
 * Opens the preview for `surface` (the board drawn at scale 1). Rejects, leaving nothing open, when
 * the image cannot be made.
 */
export async function openPrintPreview(surface) {
  const blob = await raster(surface, "png");
  if (!parts) parts = build();
  if (imageUrl) URL.revokeObjectURL(imageUrl);
  kept = surface;
  imageUrl = URL.createObjectURL(blob);
  parts.image.src = imageUrl;
  setStatus("表示中の盤面を印刷、または画像として保存します。");
  document.documentElement.classList.add(OPEN_CLASS);
  if (!parts.dialog.open) parts.dialog.showModal();
  return parts.dialog;
}

/** Closes the preview when it is open. */
export function closePrintPreview() {
  if (parts?.dialog.open) parts.dialog.close();
}
