// Board images: a scaled copy of the drawn board, and its encoding as PNG or JPEG.

export const MSG_IMAGE = "画像を生成できません。";
const QUALITY = 0.88;

/** Encodes a canvas (or an OffscreenCanvas) as PNG, or JPEG when `type` is "jpg". */
export function raster(surface, type = "png") {
  const mime = type === "jpg" ? "image/jpeg" : "image/png";
  return new Promise((resolve, reject) => {
    const done = (blob) => {
      // A browser that cannot encode the asked type may silently give another one.
      if (blob && blob.size > 0 && blob.type === mime) resolve(blob);
      else reject(new Error(MSG_IMAGE));
    };
    const fail = () => reject(new Error(MSG_IMAGE));
    try {
      if (surface && typeof surface.toBlob === "function") surface.toBlob(done, mime, QUALITY);
      else if (surface && typeof surface.convertToBlob === "function") {
        surface.convertToBlob({ type: mime, quality: QUALITY }).then(done, fail);
      } else fail();
    } catch {
      fail();
    }
  });
}

/**
 * A new square canvas of side max(1, round(cssWidth × scale)) holding `source` scaled to fit, so
 * the image has the displayed size whatever the device pixel ratio of the board's backing store.
 */
export function scaledSurface(source, cssWidth, scale = 1) {
  const side = Math.max(1, Math.round(Number(cssWidth) * Number(scale)) || 1);
  const canvas = document.createElement("canvas");
  canvas.width = side;
  canvas.height = side;
  const context = canvas.getContext("2d");
  if (!context) throw new Error(MSG_IMAGE);
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = "high";
  context.drawImage(source, 0, 0, source.width, source.height, 0, 0, side, side);
  return canvas;
}
