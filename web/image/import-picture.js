// Bringing a picture into the image import dialog: the file read, checked and decoded onto a
// surface of at most 1600 pixels on its longer side, and the ways a picture arrives besides the
// file choice: paste, drop anywhere in the dialog's document, and a context click on the picture
// area that reads the clipboard.
import { checkPicture, typeFromName, recordName, surfaceSize, MSG_DECODE, MSG_PIXELS, MAX_PIXELS } from "./picture.js";

export const HINT = "画像をここへドラッグ、または Ctrl+V・右クリックで貼り付け";
const HINT_ONE = "画像は１枚ずつ取り込んでください。";
const HINT_NO_PASTE = "画像データがありません。画像を表示して「画像をコピー」するか、画像ファイルをこの窓へドラッグしてください。";
const HINT_LINK = "画像へのリンクを受け取りました。画像ファイルをドラッグするか、画像をコピーしてCtrl+Vで貼り付けてください。";
const HINT_CHECKING = "クリップボードを確認しています…";
const HINT_NO_READ = "右クリックでの読み取りに対応していません。画像をコピーし、この窓で Ctrl+V を押してください。";
const HINT_NO_IMAGE = "コピーされた画像がありません。「画像をコピー」またはスクリーンショットを実行し、Ctrl+Vで貼り付けてください。";
const HINT_DENIED = "クリップボードの読み取りが許可されませんでした。この窓で Ctrl+V を押して貼り付けてください。";
const IMAGE_TYPES = ["image/png", "image/jpeg", "image/webp"];

async function decode(blob) {
  if (typeof createImageBitmap === "function") return createImageBitmap(blob);
  const url = URL.createObjectURL(blob);
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    return img;
  } finally {
    URL.revokeObjectURL(url);
  }
}

/**
 * Reads one picture file (a File or a Blob) named `name`: every check before anything is drawn.
 * Returns {picture (a canvas), pixels (its ImageData), name (the record's file name)}, or null
 * when `wanted()` turns false meanwhile; a refused picture throws its message.
 */
export async function openPicture(file, name, wanted) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (!wanted()) return null;
  checkPicture(bytes, name, file.type);
  let bitmap = null;
  try {
    try {
      bitmap = await decode(new Blob([bytes], { type: file.type || typeFromName(name) || "" }));
    } catch {
      throw new Error(MSG_DECODE);
    }
    if (!wanted()) return null;
    const width = bitmap.width, height = bitmap.height;
    if (!(width >= 1 && height >= 1)) throw new Error(MSG_DECODE);
    if (width * height > MAX_PIXELS) throw new Error(MSG_PIXELS);
    const surface = surfaceSize(width, height);
    const canvas = document.createElement("canvas");
    canvas.width = surface.width;
    canvas.height = surface.height;
    const ctx = canvas.getContext("2d", { willReadFrequently: true });
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = "high";
    ctx.drawImage(bitmap, 0, 0, surface.width, surface.height);
    return { picture: canvas, pixels: ctx.getImageData(0, 0, surface.width, surface.height), name: recordName(name) };
  } finally {
    bitmap?.close?.();
  }
}

/**
 * Wires paste, drop and the context click. `take`: {isOpen(), hint(text), ticket(), read(file),
 * source (the picture area's canvas), drop (its frame)}.
 */
export function wireIntake(take) {
  const { isOpen, hint, ticket, read, source, drop } = take;
  // One picture from a list of files, or a hint; returns whether a picture was offered.
  const takeOne = (files) => {
    if (files.length > 1) hint(HINT_ONE);
    else if (files.length === 1) {
      hint(HINT);
      read(files[0]);
    }
    return files.length > 0;
  };
  const filesOf = (data, imagesOnly) => {
    const wanted = (type) => !imagesOnly || IMAGE_TYPES.includes(type) || /^image\//.test(type);
    const files = Array.from(data?.files ?? []).filter((f) => wanted(f.type));
    if (files.length) return files;
    return Array.from(data?.items ?? []).filter((item) => item.kind === "file" && wanted(item.type))
      .map((item) => item.getAsFile()).filter(Boolean);
  };
  document.addEventListener("paste", (event) => {
    if (!isOpen()) return;
    const files = filesOf(event.clipboardData, true);
    event.stopPropagation();
    if (!files.length) {
      hint(HINT_NO_PASTE);
      return;
    }
    event.preventDefault();
    takeOne(files);
  }, true);
  const onDrag = (event) => {
    if (!isOpen()) return;
    event.preventDefault();
    event.stopPropagation();
    if (event.dataTransfer) event.dataTransfer.dropEffect = "copy";
    if (event.type !== "drop") return;
    drop.classList.remove("image-dragover");
    if (!takeOne(filesOf(event.dataTransfer, false))) hint(HINT_LINK);
  };
  for (const type of ["dragenter", "dragover", "drop"]) document.addEventListener(type, onDrag, true);
  document.addEventListener("dragenter", () => { if (isOpen()) drop.classList.add("image-dragover"); }, true);
  document.addEventListener("dragleave", (event) => {
    if (isOpen() && !event.relatedTarget) drop.classList.remove("image-dragover");
  }, true);
  source.addEventListener("contextmenu", (event) => pasteByContextClick(event, take));
  return { takeOne };
}

async function pasteByContextClick(event, { isOpen, hint, ticket, read, source }) {
  event.preventDefault();
  source.focus();
  hint(HINT_CHECKING);
  if (!navigator.clipboard?.read) {
    hint(HINT_NO_READ);
    return;
  }
  const mine = ticket();
  const current = () => isOpen() && mine === ticket();
  try {
    const items = await navigator.clipboard.read();
    if (!current()) return;
    for (const item of items) {
      const type = IMAGE_TYPES.find((t) => item.types.includes(t));
      if (!type) continue;
      const blob = await item.getType(type);
      if (!current()) return;
      const subtype = type === "image/jpeg" ? "jpg" : type.slice(6);
      hint(HINT);
      read(new File([blob], `貼り付けた画像.${subtype}`, { type }));
      return;
    }
    hint(HINT_NO_IMAGE);
  } catch (error) {
    if (!current()) return;
    hint(error?.name === "NotAllowedError" ? HINT_DENIED : HINT_NO_IMAGE);
  }
}
