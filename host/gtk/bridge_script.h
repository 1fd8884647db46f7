// The bridge script that the window places into every page at document start.
#pragma once

namespace zelvo::host {

// Placed into every page at document start. Pages of our own origin get `window.zelvoHost`:
// invoke(command, args) → Promise of the command's JSON result, rejected with an Error holding
// the host's message text; `platform` names the system this build is for ("linux" or "windows").
// The message is the command name as a JSON string, a line break, and the
// arguments as JSON text: the host hands the arguments on unparsed, so a command reading a long
// byte list need not build a JSON tree of it.
inline constexpr const char* kBridgeScript = R"JS((() => {
  if (location.protocol !== "zelvo:" || location.host !== "app") return;
  const handler = window.webkit?.messageHandlers?.zelvo;
  if (!handler) return;
  const invoke = async (command, args) => {
    const message = JSON.stringify(String(command)) + "\n" + JSON.stringify(args ?? {});
    let text;
    try {
      text = await handler.postMessage(message);
    } catch (e) {
      throw new Error(typeof e === "string" ? e : (e && e.message) || String(e));
    }
    return JSON.parse(text);
  };
  Object.defineProperty(window, "zelvoHost", {
    value: Object.freeze({ desktop: true, platform: PLATFORM, invoke }), enumerable: false, configurable: false,
    writable: false });
})();)JS";

}  // namespace zelvo::host
