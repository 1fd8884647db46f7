/*
 * Reads engine settings out of the page's local storage, an SQLite database, and shapes a saved
 * entry into an engine registration. Stored values are UTF-16; each is turned into UTF-8 and
 * parsed as JSON, and one that fails either step is passed over. A missing database, or one that
 * cannot be opened or queried, gives nothing at all.
 */
#include "window_engines.h"

#include <glib.h>
#include <sqlite3.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace zelvo::host {

namespace {

// The page's origin (zelvo://app) names its storage file.
constexpr std::string_view kStorageFile = "webview/localstorage/zelvo_app_0.localstorage";

// WebKit stores every value as UTF-16 (little-endian) text.
std::optional<std::string> utf16_text(const void* data, int bytes) {
  // A UTF-16 unit takes two bytes, so an odd length cannot be valid. The bytes 5B 00 5D 00 make
  // two units and give "[]".
  if (bytes < 0 || bytes % 2 != 0) return std::nullopt;
  std::vector<gunichar2> units(static_cast<std::size_t>(bytes / 2));
  if (bytes > 0) std::memcpy(units.data(), data, static_cast<std::size_t>(bytes));
  char* text =
      g_utf16_to_utf8(units.data(), static_cast<glong>(units.size()), nullptr, nullptr, nullptr);
  if (!text) return std::nullopt;
  std::string out(text);
  g_free(text);
  return out;
}

}  // namespace

std::optional<WindowEngines> read_window_engines(const std::filesystem::path& data_folder) {
  const auto file = data_folder / kStorageFile;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return std::nullopt;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails, so it has to be closed here too.
    sqlite3_close(db);
    return std::nullopt;
  }
  // If another connection holds a lock, wait up to 2000 ms before giving up.
  sqlite3_busy_timeout(db, 2000);
  sqlite3_stmt* statement = nullptr;
  std::optional<WindowEngines> engines;
  if (sqlite3_prepare_v2(db,
                         "SELECT key, value FROM ItemTable WHERE key IN "
                         "('rove-engine-profiles-v1', 'rove-engine-paths-v1')",
                         -1, &statement, nullptr) == SQLITE_OK) {
    // Set as soon as the query is accepted: a table without these keys gives empty engines, not
    // nothing.
    engines.emplace();
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      const auto text =
          utf16_text(sqlite3_column_blob(statement, 1), sqlite3_column_bytes(statement, 1));
      if (!key || !text) continue;
      // With exceptions off, bad JSON gives a discarded value, which is neither array nor object
      // and so is ignored below.
      const auto value = nlohmann::json::parse(*text, nullptr, false);
      if (std::string_view(key) == "rove-engine-profiles-v1" && value.is_array()) {
        for (const auto& entry : value) {
          // contains has to come first, as indexing a const object with a missing key is
          // undefined. `exe` may have any type here; registration_from replaces one that is not a
          // string.
          if (entry.is_object() && entry.contains("name") && entry["name"].is_string() &&
              entry.contains("exe"))
            engines->profiles.push_back(entry);
        }
      } else if (std::string_view(key) == "rove-engine-paths-v1" && value.is_object()) {
        engines->last = value;
      }
    }
  }
  // The statement goes first, because sqlite3_close refuses while one is open. Finalizing null
  // does nothing.
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return engines;
}

// The result has the same five keys for any entry: {"exe": "/bin/e", "model": 5} keeps its exe and
// gets an empty model, config and workdir and an empty extraArgs array.
nlohmann::json registration_from(const nlohmann::json& entry) {
  nlohmann::json registration = nlohmann::json::object();
  for (const char* key : {"exe", "model", "config", "workdir"}) {
    const auto found = entry.find(key);
    registration[key] = found != entry.end() && found->is_string() ? *found : nlohmann::json("");
  }
  const auto extra = entry.find("extraArgs");
  registration["extraArgs"] =
      extra != entry.end() && extra->is_array() ? *extra : nlohmann::json::array();
  return registration;
}

}  // namespace zelvo::host
