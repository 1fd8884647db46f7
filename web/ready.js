// Loaded last: every module script before it has run. Tells the desktop host (when present) that the
// page is ready; the host's load-finished signal arrives before module scripts run, so it cannot be used.
document.documentElement.dataset.ready = "true";
window.dispatchEvent(new Event("rove-ready"));
window.webkit?.messageHandlers?.zelvoReady?.postMessage("ready");
