// Fixed application configuration of the desktop host.
#pragma once

#include <string_view>

namespace zelvo::host {

inline constexpr std::string_view kProductName = "Zelvo";
inline constexpr std::string_view kVersion = "0.7.0";
// Reverse-domain identifier; it also names the per-user data folder.
inline constexpr std::string_view kAppId = "app.zelvo.desktop";
inline constexpr std::string_view kWindowTitle = "Zelvo";
inline constexpr int kInitialWidth = 1280;
inline constexpr int kInitialHeight = 900;
inline constexpr int kMinimumWidth = 360;
inline constexpr int kMinimumHeight = 600;
// The UI documents are served under this origin; the start document is index.html.
inline constexpr std::string_view kScheme = "zelvo";
inline constexpr std::string_view kOrigin = "zelvo://app";
inline constexpr std::string_view kStartUrl = "zelvo://app/index.html";
// The platform this build is for, as the page reads it (`zelvoHost.platform`) to choose the texts
// that name the system's own places and files.
#ifdef _WIN32
inline constexpr std::string_view kPlatform = "windows";
#else
inline constexpr std::string_view kPlatform = "linux";
#endif
// Whether this build's package holds a KataGo in "engines/eigen" beside the program (the
// build option ZELVO_SHIPS_ENGINE).
#ifdef ZELVO_SHIPS_ENGINE
inline constexpr bool kShipsEngine = true;
#else
inline constexpr bool kShipsEngine = false;
#endif
// Printed when the application cannot start.
inline constexpr std::string_view kStartFailure = "dedudevを起動できませんでした";

}  // namespace zelvo::host
