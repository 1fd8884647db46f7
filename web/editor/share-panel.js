// The phone-sharing panel of the desktop window: starts and stops the LAN access server through the
// host command `mobile_share`, and shows the share URL as text and as a QR code for the phone's
// camera. The URL carries the share token, so it is shown only here, never sent anywhere else.
// Pages served to a phone (marked by the "rove-remote" meta element) and plain browsers get no panel.
import { registration } from "../analysis/engine-store.js";
import { messageOf } from "../core/errors.js";
import { desktopHost } from "../formats/save.js";
import { platformText } from "./platform-texts.js";

const MESSAGES = {
  title: "スマホから接続する",
  intro: "同じWi-Fiの端末１台に解析機能を提供します。エンジン設定を使い、スマホ接続時に専用のKataGoを１つ起動します。共有は最長８時間です。",
  ipLabel: "このPCのIPv4アドレス",
  ipPlaceholder: "例：192.168.1.10",
  start: "スマホ接続を開始",
  stop: "スマホ接続を終了",
  urlLabel: "スマホ用接続URL",
  qrLabel: "スマホ用接続URLのQRコード",
  help: "専用URLをスマホへ渡してください。自宅など信頼できるWi-Fi専用です。ルーターのポート開放は不要です。",
  noEngine: "先にエンジン設定で実行ファイルとモデルを指定してください。",
  waiting: "接続待ちです。専用URLをスマホで開いてください。",
  stopped: "スマホ接続を終了しました。",
};

function isRemotePage(doc) {
  return doc.head?.querySelector('meta[name="rove-remote"]') != null;
}

const hostBridge = desktopHost;

const field = (id) => document.getElementById(id)?.value ?? "";

/**
 * The engine registration of the engine settings form, or a message text when it is incomplete;
 * throws the argument parser's message for bad extra arguments.
 */
function registrationFromForm() {
  const config = registration({
    kind: field("engine-kind"), exe: field("engine-exe"), model: field("engine-model"),
    config: field("engine-config"), workdir: field("engine-workdir"), extraArgs: field("engine-extraArgs"),
  });
  if (!config.exe || (config.kind !== "gtp" && !config.model)) return MESSAGES.noEngine;
  return config;
}

function element(tag, props = {}, children = []) {
  const el = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (key === "attrs") for (const [name, v] of Object.entries(value)) el.setAttribute(name, v);
    else el[key] = value;
  }
  el.append(...children);
  return el;
}


function buildPanel(bridge) {
  const ip = element("input", { id: "share-ip", type: "text", placeholder: MESSAGES.ipPlaceholder,
    autocomplete: "off", spellcheck: false, attrs: { inputmode: "decimal" } });
  const start = element("button", { id: "share-start", type: "button", className: "btn", textContent: MESSAGES.start });
  const stop = element("button", { id: "share-stop", type: "button", className: "btn", textContent: MESSAGES.stop, disabled: true });
  const status = element("p", { id: "share-status", className: "share-status", attrs: { role: "status" } });
  const url = element("input", { id: "share-url", type: "text", readOnly: true, hidden: true,
    className: "share-url", attrs: { "aria-label": MESSAGES.urlLabel } });
  // The host's SVG document is drawn as an image: an image's SVG runs no script and reaches nothing.
  const qr = element("img", { id: "share-qr", className: "share-qr", alt: MESSAGES.qrLabel, hidden: true });
  const panel = element("details", { id: "mobile-share", className: "pane-section share-panel" }, [
    element("summary", { textContent: MESSAGES.title }),
    element("p", { className: "share-note", textContent: MESSAGES.intro }),
    element("label", { className: "share-ip-label" }, [MESSAGES.ipLabel, ip]),
    element("div", { className: "share-buttons" }, [start, stop]),
    status, url, qr,
    element("p", { className: "share-note", textContent: platformText("lanAddress") + MESSAGES.help }),
  ]);

  const showShare = (text, svg) => {
    url.value = text;
    url.hidden = false;
    if (typeof svg === "string" && svg.startsWith("<svg")) {
      qr.src = "data:image/svg+xml;charset=utf-8," + encodeURIComponent(svg);
      qr.hidden = false;
    }
  };
  const hideShare = () => {
    url.value = "";
    url.hidden = true;
    qr.removeAttribute("src");
    qr.hidden = true;
  };

  start.addEventListener("click", async () => {
    let config;
    try {
      config = registrationFromForm();
    } catch (error) {
      status.textContent = messageOf(error);
      return;
    }
    if (typeof config === "string") {
      status.textContent = config;
      return;
    }
    start.disabled = true;
    status.textContent = "";
    try {
      const reply = await bridge.invoke("mobile_share", { action: "start", payload: { ip: ip.value.trim(), config } });
      showShare(String(reply?.url ?? ""), reply?.qr);
      stop.disabled = false;
      status.textContent = MESSAGES.waiting;
    } catch (error) {
      status.textContent = messageOf(error);
      start.disabled = false;
    }
  });

  stop.addEventListener("click", async () => {
    try {
      await bridge.invoke("mobile_share", { action: "stop", payload: {} });
      hideShare();
      status.textContent = MESSAGES.stopped;
      start.disabled = false;
      stop.disabled = true;
    } catch (error) {
      status.textContent = messageOf(error);
    }
  });
  return panel;
}

function install() {
  if (!document.getElementById("pane-analysis") || isRemotePage(document)) return;
  const bridge = hostBridge();
  if (!bridge) return;
  const home = document.getElementById("pane-settings") ?? document.getElementById("pane-engine")
    ?? document.getElementById("pane-analysis");
  home.append(buildPanel(bridge));
}

/** Adds the panel to the desktop window's settings (not on a phone page or in a plain browser). */
export function startSharePanel() {
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", install, { once: true });
  else install();
}
