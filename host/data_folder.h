// The per-user application data folder: $XDG_CONFIG_HOME (or ~/.config) followed by the
// application identifier, the Linux counterpart of the roaming application-data folder.
#pragma once

#include <filesystem>
#include <optional>

namespace zelvo::host {

// nullopt when neither XDG_CONFIG_HOME (absolute) nor HOME is usable.
std::optional<std::filesystem::path> app_data_folder();

// $XDG_CACHE_HOME (or ~/.cache) followed by the application identifier.
std::optional<std::filesystem::path> app_cache_folder();

// Where KataGo writes its logs when it runs the fallback configuration: "gtp_logs" in the cache
// folder; empty when there is no cache folder.
std::filesystem::path engine_log_folder();

}  // namespace zelvo::host
