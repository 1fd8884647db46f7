/*
 * Works out the per-user folders from environment variables, without creating them. Configuration
 * and cache share one lookup, and the engine log folder is derived from the cache folder.
 */
#include "data_folder.h"

#include <cstdlib>
#include <string>

#include "app_config.h"

namespace zelvo::host {
namespace {

std::optional<std::filesystem::path> xdg_folder(const char* variable, const char* fallback) {
  // A relative XDG path is invalid and must be ignored.
  if (const char* value = std::getenv(variable); value && *value == '/') {
    return std::filesystem::path(value) / std::string(kAppId);
  }
  // Reached when the variable is unset, empty or relative: XDG_CACHE_HOME=tmp with HOME=/home/u
  // gives /home/u/.cache/app.zelvo.desktop.
  if (const char* home = std::getenv("HOME"); home && *home == '/') {
    return std::filesystem::path(home) / fallback / std::string(kAppId);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> app_data_folder() {
  return xdg_folder("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> app_cache_folder() {
  return xdg_folder("XDG_CACHE_HOME", ".cache");
}

std::filesystem::path engine_log_folder() {
  const auto cache = app_cache_folder();
  return cache ? *cache / "gtp_logs" : std::filesystem::path();
}

}  // namespace zelvo::host
