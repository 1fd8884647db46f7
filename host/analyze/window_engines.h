// The engine registrations of the window, read for `zelvo analyze`: the page keeps them in its
// local storage ("rove-engine-profiles-v1", and "rove-engine-paths-v1" for the one last started),
// which WebKit writes as a small SQLite file in the data folder. Read only; the window may run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zelvo::host {

struct WindowEngines {
  nlohmann::json profiles = nlohmann::json::array();  // the saved list, in the user's order
  nlohmann::json last;                                // the registration last started, or null
};

// From the page's storage under `data_folder` ("webview/localstorage"); nothing when the window
// has never stored anything or the file cannot be read.
std::optional<WindowEngines> read_window_engines(const std::filesystem::path& data_folder);

// The registration {exe, model, config, workdir, extraArgs} of an entry of the list or of the
// last started one (missing members as empty texts and lists).
nlohmann::json registration_from(const nlohmann::json& entry);

}  // namespace zelvo::host
