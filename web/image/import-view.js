// The image import dialog's markup and its source surface: the picture with the corners (found or
// clicked) and the fitted grid. The review board is drawn by review.js.
import { GoImageBoard } from "./board.js";

function node(tag, props = {}, children = []) {
  const element = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (key === "text") element.textContent = value;
    else if (key === "class") element.className = value;
    else if (key in element && typeof value !== "string") element[key] = value;
    else element.setAttribute(key, value);
  }
  element.append(...children);
  return element;
}

const button = (id, text, extra = {}) => node("button", { type: "button", id, class: "btn", text, ...extra });
const select = (id, label) => node("label", { class: "field" }, [label, node("select", { id })]);
const note = (text) => node("p", { class: "image-note", text });

/** What a click on the review board gives a point: the next colour in turn, or one chosen. */
function paintChoice() {
  const choices = [["cycle", "順に"], ["black", "黒"], ["white", "白"], ["empty", "空"]].map(([key, text]) => node("label", {}, [
    node("input", { type: "radio", name: "image-paint", id: `image-paint-${key}`, value: key, checked: key === "cycle" }), text,
  ]));
  return node("span", { class: "image-paint", role: "radiogroup", "aria-label": "クリックした交点の石" }, [
    node("span", { class: "image-note", text: "クリックで" }), ...choices,
  ]);
}

/** Builds the dialog (hidden until shown) and returns it with its named parts. */
export function buildDialog() {
  const offset = node("select", { id: "image-offset" });
  for (const [value, label] of [["auto", "自動"], ["0", "なし（盤面図）"], ["-0.15", "上へ少し"], ["-0.25", "上へ中程度"], ["-0.35", "上へ大きく"]]) {
    offset.append(node("option", { value, text: label }));
  }
  const handicap = node("select", { id: "image-handicap" });
  for (let h = 0; h <= 9; h++) handicap.append(node("option", { value: String(h), text: String(h) }));
  const turn = node("select", { id: "image-turn" }, [node("option", { value: "B", text: "黒" }), node("option", { value: "W", text: "白" })]);
  const number = (id, min, max, step) => node("input", { type: "number", id, min: String(min), max: String(max), step: String(step), value: "0", inputmode: "decimal" });

  const dialog = node("dialog", { id: "image-dialog", class: "app-dialog image-dialog", "aria-labelledby": "image-title" }, [
    node("div", { class: "image-head" }, [
      node("h2", { id: "image-title", text: "画像から石の配置を取り込む" }),
      button("image-close", "閉じる", { class: "btn small" }),
    ]),
    node("div", { class: "image-body" }, [
      node("section", { class: "image-left" }, [
        node("div", { class: "image-pick" }, [
          button("image-choose", "画像ファイルを選ぶ"),
          button("image-shoot", "カメラで撮影"),
          node("input", { type: "file", id: "image-file", accept: "image/png,image/jpeg,image/webp", hidden: true }),
          node("input", { type: "file", id: "image-camera", accept: "image/*", capture: "environment", hidden: true }),
        ]),
        node("div", { id: "image-drop", class: "image-drop" }, [
          node("canvas", { id: "image-source", class: "image-source", tabindex: "0", width: 640, height: 400, "aria-label": "元画像" }),
        ]),
        node("p", { id: "image-hint", class: "image-hint", role: "status" }),
        node("div", { class: "image-range" }, [
          select("image-size", "碁盤"),
          select("image-left", "左端"), select("image-right", "右端"),
          select("image-top", "上端"), select("image-bottom", "下端"),
          button("image-full", "全盤", { class: "btn small" }),
        ]),
        node("div", { class: "image-params" }, [
          node("label", { class: "field" }, ["黒石の明るさ上限", node("input", { type: "range", id: "image-black", min: "35", max: "145", value: "90" })]),
          node("label", { class: "field" }, ["白石と盤の明るさ差", node("input", { type: "range", id: "image-white", min: "5", max: "50", value: "16" })]),
          node("label", { class: "field" }, ["写真の石の厚み補正", offset]),
          button("image-corners-reset", "四隅を指定し直す", { class: "btn small" }),
          button("image-recognize", "石を認識する", { class: "btn primary", disabled: true }),
        ]),
        note("変更後に「石を認識する」を押すと、手修正した配置も認識結果で置き換えます。"),
        node("p", { id: "image-status", class: "image-status", role: "status" }),
      ]),
      node("section", { class: "image-right" }, [
        node("div", { class: "image-review-box" }, [
          node("canvas", { id: "image-review", class: "image-review", tabindex: "0", "aria-label": "認識結果" }),
          node("canvas", { id: "image-loupe", class: "image-loupe", hidden: true, "aria-hidden": "true" }),
        ]),
        node("div", { class: "image-count-row" }, [
          node("p", { id: "image-stone-count", class: "image-count", text: "黒石 — 個 ／ 白石 — 個" }),
          paintChoice(),
        ]),
        note("画像外の灰色部分は未確認です。"),
        note("着手順・手数番号は復元しません。配置図として取り込みます。"),
        node("div", { class: "image-facts" }, [
          node("label", { class: "field" }, ["置き石", handicap]),
          node("label", { class: "field" }, ["次の手番", turn]),
          node("span", { class: "field image-komi" }, [
            node("label", { for: "image-komi", text: "コミ" }),
            button("image-komi-less", "−", { class: "btn small icon" }),
            number("image-komi", -100, 100, 0.5),
            button("image-komi-more", "＋", { class: "btn small icon" }),
          ]),
          node("label", { class: "field" }, ["取られた黒石", number("image-captured-black", 0, 9999, 1)]),
          node("label", { class: "field" }, ["取られた白石", number("image-captured-white", 0, 9999, 1)]),
        ]),
        node("label", { class: "image-confirm" }, [node("input", { type: "checkbox", id: "image-confirm" }), "元画像と石の配置を確認しました"]),
        node("div", { class: "dialog-buttons" }, [
          button("image-cancel", "キャンセル"),
          button("image-import", "この配置を碁盤へ取り込む", { class: "btn primary", disabled: true }),
        ]),
      ]),
    ]),
  ]);
  const parts = {};
  for (const element of dialog.querySelectorAll("[id]")) parts[element.id.replace(/^image-/, "").replace(/-(\w)/g, (_, c) => c.toUpperCase())] = element;
  return { dialog, parts };
}

/** Draws the source surface: the picture, the fitted grid and the numbered corners. */
export function drawSource(canvas, { picture, corners, range }) {
  const ctx = canvas.getContext("2d");
  const { width, height } = canvas;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  if (picture) ctx.drawImage(picture, 0, 0, width, height);
  else {
    ctx.fillStyle = "#edf2ee";
    ctx.fillRect(0, 0, width, height);
  }
  ctx.lineWidth = Math.max(1, width / 550);
  if (corners.length === 4 && range) {
    try {
      const map = GoImageBoard.transform(corners, range.cols, range.rows);
      ctx.strokeStyle = "rgba(0,210,230,.7)";
      ctx.beginPath();
      for (let u = 0; u < range.cols; u++) {
        const a = map(u, 0), b = map(u, range.rows - 1);
        ctx.moveTo(a.x, a.y);
        ctx.lineTo(b.x, b.y);
      }
      for (let v = 0; v < range.rows; v++) {
        const a = map(0, v), b = map(range.cols - 1, v);
        ctx.moveTo(a.x, a.y);
        ctx.lineTo(b.x, b.y);
      }
      ctx.stroke();
    } catch {
      // a failing fit draws no grid; recognition reports why
    }
  }
  const radius = Math.max(5, width / 85);
  corners.forEach((p, i) => {
    ctx.fillStyle = "#b00035";
    ctx.beginPath();
    ctx.arc(p.x, p.y, radius, 0, 2 * Math.PI);
    ctx.fill();
    ctx.fillStyle = "#fff";
    ctx.font = `bold ${1.5 * radius}px sans-serif`;
    ctx.textAlign = "center";
    ctx.textBaseline = "middle";
    ctx.fillText(String(i + 1), p.x, p.y);
  });
}
