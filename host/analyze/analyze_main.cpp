/*
 * Carries out one analysis run from argument list to exit status. Options are parsed, an engine
 * registration is chosen and checked, the script runtime plans a query per record, and a polling
 * loop feeds queries to the engine and hands its answers back to the script side. A single Run
 * object passes through these steps and owns the games and counters behind the progress bar,
 * summary and exit status. The script side keeps a game's record and results under an integer
 * handle, so the calls go open, take, archive, close. The games must be planned before the engine
 * starts, and an archive is written before its lock is released.
 */
#include "analyze_main.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "analyze/analyze_options.h"
#include "analyze/record_walk.h"
#include "analyze/script_runtime.h"
#include "analyze/window_engines.h"
#include "app_config.h"
#include "data_folder.h"
#include "engine_defaults.h"
#include "texts.h"
#include "zelvo/engine/launch_config.hpp"
#include "zelvo/engine/service.hpp"

namespace zelvo::host {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The signal handler does nothing but set this flag, because little else is permitted in a
// handler. The loops look at it between polls, so a stop takes effect after the current step and
// results already taken can still be written.
volatile std::sig_atomic_t g_stop = 0;
extern "C" void on_stop(int) {
  g_stop = 1;
}

constexpr std::size_t kMaxRecordBytes = 2 * 1024 * 1024;
constexpr std::uintmax_t kMaxArchiveBytes = 32 * 1024 * 1024;
constexpr auto kReadyTimeout = std::chrono::seconds(180);

std::string say(const std::string& text) {
  return "zelvo analyze: " + text;
}

// The size is checked before reading, so an oversized file is not loaded into memory. If the size
// cannot be had, the check is passed over and opening the file decides. The message rounds the
// limit down to whole megabytes: 2097153 bytes is shown as 2 MB.
std::optional<std::string> read_file(const fs::path& path, std::uintmax_t limit,
                                     std::string& error) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (!ec && size > limit) {
    error = "larger than " + std::to_string(limit / (1024 * 1024)) + " MB";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot be read";
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // Only `in` is tested. Inserting an empty buffer sets failbit on `text`, so testing that stream
  // would turn an empty file into an error; as it is, an empty file comes back as an empty string.
  if (in.bad()) {
    error = "cannot be read";
    return std::nullopt;
  }
  return std::move(text).str();
}

// Writes `text` to a temporary file beside `path` and renames it into place, so that the archive
// is either the old one or the whole new one.
bool write_whole(const fs::path& path, const std::string& text, std::string& error) {
  std::error_code ec;
  // The error code of this call is not looked at: if the folder could not be made, opening the
  // temporary file fails and is reported below.
  fs::create_directories(path.parent_path().empty() ? fs::path(".") : path.parent_path(), ec);
  // The temporary file lies in the archive's own folder because a rename is atomic only within one
  // file system. The process id keeps two runs from writing to the same temporary name.
  const fs::path temp =
      path.parent_path() / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()));
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing brings out errors such as a full disk while they can still be tested. Left to the
    // destructor, they would go unnoticed and a cut-off file would be renamed into place.
    out.flush();
    if (!out) {
      error = "cannot write " + temp.string();
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, path, ec);
  if (ec) {
    // The message is built before the temporary file is removed, since fs::remove overwrites `ec`.
    error = "cannot write " + path.string() + ": " + ec.message();
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

// Creates the folder when it is missing, then asks whether this process may write in it. An empty
// path means the current folder, which is what parent_path() gives for a bare file name.
bool folder_writable(const fs::path& folder, std::string& error) {
  std::error_code ec;
  const fs::path dir = folder.empty() ? fs::path(".") : folder;
  fs::create_directories(dir, ec);
  if (ec || ::access(dir.c_str(), W_OK) != 0) {
    error = "cannot write to the folder " + dir.string() + (ec ? ": " + ec.message() : "");
    return false;
  }
  return true;
}

// A lock per archive, held while its record is analysed, so that two runs over the same records
// never analyse one at once: a small file under the runtime (or cache) folder named after the
// archive's absolute path, locked with flock (released by the system if the run dies).
int lock_archive(const fs::path& archive) {
  // Answers an open descriptor that holds the lock, -1 when flock refuses it, or -2 when no lock
  // file can be had. Callers must tell the two negatives apart: -1 stops the game, -2 lets it go
  // on without a lock.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  fs::path folder;
  if (runtime && *runtime == '/') {
    folder = fs::path(runtime) / std::string(kAppId) / "analyze-locks";
  } else if (const auto cache = app_cache_folder()) {
    folder = *cache / "analyze-locks";
  } else {
    return -2;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The path is made absolute and normalised first, so that `games/../a.sgf` and `a.sgf` named
  // from the same folder lead to the same lock file.
  const std::string key = fs::absolute(archive, ec).lexically_normal().string();
  // Mixes the path's bytes into 64 bits, wrapping on overflow as unsigned arithmetic does. The
  // result gives a file name of fixed length with no slashes: 16 hex digits and ".lock", 22 bytes
  // with the terminator, which fits `name`.
  std::uint64_t hash = 1469598103934665603ULL;
  for (const unsigned char c : key) hash = (hash ^ c) * 1099511628211ULL;
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.lock", static_cast<unsigned long long>(hash));
  // O_CLOEXEC matters here: a flock lasts as long as some process holds the open file, so a child
  // program that inherited the descriptor could keep the archive locked after this run has closed
  // it.
  const int fd = ::open((folder / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -2;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One record on its way through the run. The script handle and the lock descriptor are plain
// integers with no destructor behind them, so code that drops a game has to close both itself, as
// finish_game does.
struct Game {
  FoundRecord found;
  int handle = 0;
  int lock = -1;
  int total = 0;
  int done = 0;      // positions with a result
  int added = 0;     // of them, analysed in this run
  // Example: a record of 100 positions with 40 in its archive asks for 60. If 58 give a result and
  // 2 come back empty, `done` ends at 98, `added` at 58 and `answered` at 60.
  int answered = 0;  // asked positions answered (with a result or without)
  json query;
  std::string id;
  std::string stamp;  // the archive's size and time when it was read
  bool sent = false;
  bool finished = false;
  std::string failure;
  std::vector<double> visits;
  Clock::time_point started;
};

// Games are held by pointer, so a reference to one stays valid when the vector grows.
// `positions_total` counts the positions this run has to analyse, not those of the records:
// planning adds total - done, and a game that claim_game turns away has its share taken out again.
struct Run {
  AnalyzeOptions options;
  std::unique_ptr<ScriptRuntime> script;
  bool terminal = false;
  std::vector<std::unique_ptr<Game>> games;
  int failed = 0;
  int analysed = 0;
  int skipped = 0;
  long positions_total = 0;
  long positions_done = 0;
  Clock::time_point ready;
  Clock::time_point last_bar;
  bool bar_shown = false;

  // Calls one command of the script side with a JSON argument. Record contents travel separately
  // as `bytes`, because nlohmann's dump() throws on text that is not valid UTF-8. On failure the
  // error is printed here, so callers need only handle the missing value.
  std::optional<std::string> script_call(const char* command, const json& arg,
                                         const std::string* bytes = nullptr) {
    std::string error;
    auto text = script->call("hostCall", command, arg.dump(), bytes, error);
    if (!text) std::cerr << say("internal script error: " + error) << std::endl;
    return text;
  }

  // The bar stays on the current line without a line break, so it has to be erased before other
  // text is printed, or the two would run together. problem() and note() both do this first.
  void clear_bar() {
    if (!bar_shown) return;
    std::cout << "\r\033[K" << std::flush;
    bar_shown = false;
  }

  void problem(const std::string& text) {
    clear_bar();
    std::cerr << say(text) << std::endl;
  }

  void note(const std::string& text) {
    clear_bar();
    std::cout << text << std::endl;
  }

  void draw_bar(bool force) {
    if (!terminal) return;
    const auto now = Clock::now();
    // At most five redraws a second, however often the polling loop comes round.
    if (!force && now - last_bar < std::chrono::milliseconds(200)) return;
    last_bar = now;
    const double elapsed = std::chrono::duration<double>(now - ready).count();
    const double rate = elapsed > 0 ? positions_done / elapsed : 0;
    const long left = positions_total - positions_done;
    constexpr int kWidth = 30;
    // Integer arithmetic, multiplied before dividing: 45 of 90 positions give 30 * 45 / 90 = 15
    // marks. Dividing first would give 0 until the very end.
    const int filled =
        positions_total > 0 ? static_cast<int>(kWidth * positions_done / positions_total) : 0;
    char line[200];
    std::string eta = "--:--";
    if (rate > 0) {
      // Rounded to the nearest second: 150 positions left at 2.0 per second give 75, shown as
      // 1:15. With a rate of zero the dashes stay, which also avoids a division by zero.
      const long seconds = static_cast<long>(left / rate + 0.5);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%ld:%02ld", seconds / 60, seconds % 60);
      eta = buf;
    }
    std::snprintf(line, sizeof line, "[%s%s] %ld/%ld positions  %.1f positions/s  left %s",
                  std::string(filled, '#').c_str(), std::string(kWidth - filled, '-').c_str(),
                  positions_done, positions_total, rate, eta.c_str());
    std::cout << "\r\033[K" << line << std::flush;
    bar_shown = true;
  }
};

// The engine: the registration given on the command line; else the window's entry named by
// --engine; else the one the window last started; else the KataGo shipped beside the program.
std::optional<json> registration_of(const AnalyzeOptions& options, const fs::path& data) {
  // The option parser lets an executable through only together with a model, so finding "exe" is
  // enough to know the registration names both.
  if (options.registration.contains("exe")) return options.registration;
  const auto engines = read_window_engines(data);
  if (options.engine_name) {
    std::string names;
    for (const auto& entry : engines ? engines->profiles : json::array()) {
      const std::string name = entry["name"];
      if (name == *options.engine_name) return registration_from(entry);
      // The names passed over are collected so that the error can list what could have been given.
      // A name that is not found ends the search; it does not fall through to the last engine or
      // the shipped one.
      names += (names.empty() ? "" : ", ") + name;
    }
    std::cerr << say("--engine: no engine registered in the window under the name \"" +
                     *options.engine_name + "\"" +
                     (names.empty() ? std::string(" (the window's list is empty)")
                                    : " (registered: " + names + ")"))
              << std::endl;
    return std::nullopt;
  }
  if (engines && engines->last.is_object() && engines->last.value("exe", "") != "") {
    return registration_from(engines->last);
  }
  const auto program = program_path();
  if (const auto* path = std::get_if<fs::path>(&program)) {
    const auto defaults = engine_defaults(*path, kShipsEngine);
    if (const auto* reply = std::get_if<json>(&defaults)) {
      std::error_code ec;
      // The shipped engine is taken only if its reply lists nothing as missing and the executable
      // is really on disk; otherwise the user is told to name an engine.
      if (reply->value("missing", json::array()).empty() && reply->contains("exe") &&
          fs::exists(reply->at("exe").get<std::string>(), ec)) {
        return json{{"exe", reply->at("exe")},
                    {"model", reply->at("model")},
                    {"config", reply->value("config", "")}};
      }
    }
  }
  std::cerr << say("no engine: give --exe and --model, or --engine with a name of the window's "
                   "engine list")
            << std::endl;
  return std::nullopt;
}

// The archive's size and time of change, to notice another run writing it meanwhile.
std::string archive_stamp(const fs::path& archive) {
  std::error_code ec;
  const auto size = fs::file_size(archive, ec);
  // A missing archive has a stamp too, so an archive that appears between planning and claiming
  // shows up as a change from "none".
  if (ec) return "none";
  const auto time = fs::last_write_time(archive, ec);
  return std::to_string(size) + "@" + std::to_string(time.time_since_epoch().count());
}

enum class Planned { work, up_to_date, failed };

// Reads and plans one record (its archive included): the game's query for the positions left.
Planned plan_game(Run& run, Game& game) {
  const std::string shown = game.found.record.string();
  std::string error;
  const auto bytes = read_file(game.found.record, kMaxRecordBytes + 1, error);
  if (!bytes) {
    run.problem(shown + ": " + error);
    return Planned::failed;
  }
  // The stamp is taken before the archive is read. If another run replaces the file between the
  // two, the stamp is the older one, and claim_game sees a difference and plans again. The other
  // way round, old contents could carry a new stamp.
  game.stamp = archive_stamp(game.found.archive);
  std::optional<std::string> archive;
  if (game.stamp != "none") archive = read_file(game.found.archive, kMaxArchiveBytes, error);
  json options = {{"rules", run.options.rules},
                  {"pvLength", run.options.pv_length},
                  {"id", game.id},
                  {"engine", nullptr},
                  {"archive", archive ? json(*archive) : json(nullptr)}};
  if (run.options.visits) options["visits"] = *run.options.visits;
  if (run.options.seconds) options["seconds"] = *run.options.seconds;
  const auto answer = run.script_call(
      "open", json{{"name", game.found.record.filename().string()}, {"options", options}}, &*bytes);
  // Parsing with exceptions turned off gives a discarded value for malformed text. That value is
  // not an object, so a failed call and an unreadable answer both end in the branch below.
  const json opened = answer ? json::parse(*answer, nullptr, false) : json();
  if (!opened.is_object() || !opened.value("ok", false)) {
    run.problem(
        shown + ": " +
        (opened.is_object() ? opened.value("message", "cannot be read") : "cannot be read"));
    return Planned::failed;
  }
  // From here the script side holds an open game, so the early returns below close the handle
  // before they leave.
  game.handle = opened["handle"];
  game.total = opened["total"];
  game.done = opened["done"];
  game.query = opened["query"];
  // A null query means that no position is left to ask for, so the record needs neither the engine
  // nor a lock.
  if (game.query.is_null()) {
    run.note(shown + ": archive up to date, skipped");
    run.script_call("close", json{{"handle", game.handle}});
    return Planned::up_to_date;
  }
  // Tested now, so that an unwritable folder is reported before engine time is spent on results
  // that could not be saved.
  if (!folder_writable(game.found.archive.parent_path(), error)) {
    run.problem(shown + ": " + error);
    run.script_call("close", json{{"handle", game.handle}});
    return Planned::failed;
  }
  const std::string why = opened.value("note", "");
  if (!why.empty()) run.note(shown + ": " + why);
  if (game.done > 0) {
    run.note(shown + ": resuming, " + std::to_string(game.done) + " of " +
             std::to_string(game.total) + " positions already analysed");
  }
  return Planned::work;
}

// Reads and plans every record; keeps the games that have positions left.
void open_games(Run& run, const WalkResult& walk) {
  int counter = 0;
  for (const auto& found : walk.records) {
    auto game = std::make_unique<Game>();
    game->found = found;
    // The engine repeats this id in its answers and take_line finds the game by it. The counter
    // separates the games of this run, the process id those of other runs.
    game->id = "zelvo-analyze-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    const Planned planned = plan_game(run, *game);
    if (planned == Planned::failed) ++run.failed;
    if (planned == Planned::up_to_date) ++run.skipped;
    if (planned != Planned::work) continue;
    // Positions already in the archive are left out, so a resumed record starts the bar at zero:
    // 100 positions with 40 done add 60.
    run.positions_total += game->total - game->done;
    run.games.push_back(std::move(game));
  }
}

// Takes the game's lock before its query goes out. Answers false when the game is not to be sent:
// another run holds it, or finished it meanwhile.
bool claim_game(Run& run, Game& game) {
  game.lock = lock_archive(game.found.archive);
  if (game.lock == -1) {
    run.problem(game.found.record.string() + ": another zelvo analyze is working on it, skipped");
    run.script_call("close", json{{"handle", game.handle}});
    ++run.failed;
    run.positions_total -= game.total - game.done;
    return false;
  }
  // Compared while the lock is held. Before locking, another run could still finish and write the
  // archive just after the comparison, and its positions would be analysed a second time.
  if (archive_stamp(game.found.archive) == game.stamp) return true;
  // Another run wrote the archive since it was read: plan again from it.
  run.positions_total -= game.total - game.done;
  // The old handle is closed first because plan_game stores a new one in the same field. It also
  // refreshes the stamp, the counts and the query, which is why the old share of positions_total
  // was taken out beforehand.
  run.script_call("close", json{{"handle", game.handle}});
  const Planned planned = plan_game(run, game);
  if (planned == Planned::work) {
    run.positions_total += game.total - game.done;
    return true;
  }
  if (planned == Planned::failed) ++run.failed;
  if (planned == Planned::up_to_date) ++run.skipped;
  // Closing the descriptor releases the lock. The script handle needs no closing here, since
  // plan_game has done that on both of these outcomes.
  if (game.lock >= 0) ::close(game.lock);
  game.lock = -1;
  return false;
}

std::string percent(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", value);
  return buf;
}

// Writes the game's archive (when it holds any result) and reports the game.
void finish_game(Run& run, Game& game, bool interrupted) {
  // A game can be finished from take_line, send_more, the polling loop or end_games. This guard
  // keeps it from being written, counted and closed twice.
  if (game.finished) return;
  game.finished = true;
  const std::string shown = game.found.record.string();
  std::string error;
  bool written = false;
  // Tested before looking at failure or interruption, so results gathered up to an error or a stop
  // are saved as well. The count includes positions from an earlier run, which the new archive has
  // to keep.
  if (game.done > 0) {
    const auto text = run.script_call("archive", json{{"handle", game.handle}});
    written = text && write_whole(game.found.archive, *text, error);
    if (!written && text) game.failure = error;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - game.started).count();
  // A failure outranks an interruption: such a game counts as failed even when its partial archive
  // was written. An interrupted game without a failure adds to none of the three summary counters.
  if (!game.failure.empty()) {
    run.problem(shown + ": " + game.failure +
                (written
                     ? " (the " + std::to_string(game.done) +
                           " positions finished are written to " + game.found.archive.string() + ")"
                     : ""));
    ++run.failed;
  } else if (interrupted) {
    run.note(shown + ": stopped, " + std::to_string(game.done) + " of " +
             std::to_string(game.total) + " positions" +
             (written ? " written to " + game.found.archive.string() : ""));
  } else {
    ++run.analysed;
    std::vector<double> sorted = game.visits;
    std::sort(sorted.begin(), sorted.end());
    // With an even count this takes the upper of the two middle values: 80, 90, 100 and 120 visits
    // give 100. A game without new results shows 0.
    const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    char head[160];
    std::snprintf(head, sizeof head, ": %d positions in %.1f s (median %.0f visits)", game.added,
                  seconds, median);
    run.note("analysed " + shown + head + " -> " + game.found.archive.string());
    if (run.terminal) {
      const auto worst = run.script_call("worst", json{{"handle", game.handle}, {"count", 3}});
      const json rows = worst ? json::parse(*worst, nullptr, false) : json();
      for (const char* side : {"B", "W"}) {
        std::string line = std::string("  ") + (side[0] == 'B' ? "Black" : "White") + " worst:";
        const json list = rows.is_object() ? rows.value(side, json::array()) : json::array();
        if (list.empty()) line += " -";
        for (const auto& row : list) {
          line += "  move " + std::to_string(row.value("move", 0)) + " " + row.value("point", "") +
                  " -" + percent(row.value("winrateLoss", 0.0));
        }
        run.note(line);
      }
    }
  }
  run.script_call("close", json{{"handle", game.handle}});
  // The lock goes last, after the archive is in place, so the next run to get it finds the
  // finished file and not the one about to be replaced.
  if (game.lock >= 0) ::close(game.lock);
  game.lock = -1;
}

// Hands one answer line of the engine to the game it belongs to.
void take_line(Run& run, const std::string& text) {
  const json line = json::parse(text, nullptr, false);
  if (!line.is_object() || !line.contains("id") || !line["id"].is_string()) {
    // A line that has no usable id cannot be tied to a game. If it carries an error it is shown as
    // a general problem; otherwise it is dropped.
    if (line.is_object() && line.contains("error"))
      run.problem("KataGo: " + line.value("error", ""));
    return;
  }
  const std::string id = line["id"];
  for (auto& game : run.games) {
    // Finished games are passed over, so answers that arrive after a query has failed change
    // neither its results nor the progress count.
    if (game->id != id || game->finished) continue;
    const auto answer = run.script_call("take", json{{"handle", game->handle}, {"line", line}});
    const json taken = answer ? json::parse(*answer, nullptr, false) : json();
    const std::string kind = taken.is_object() ? taken.value("kind", "") : "";
    if (kind == "result" || kind == "empty") {
      // An empty answer settles a position without giving a result. It moves the bar and
      // `answered`, so the game can end, but stays out of `done` and the visit median.
      ++run.positions_done;
      if (kind == "result") {
        ++game->done;
        ++game->added;
        game->visits.push_back(taken.value("visits", 0.0));
      }
      ++game->answered;
    } else if (kind == "error") {
      game->failure = "KataGo refused the query: " + taken.value("text", "");
      finish_game(run, *game, false);
    } else if (kind == "warning") {
      run.problem(game->found.record.string() + ": KataGo: " + taken.value("text", ""));
    }
    return;
  }
}

// The analysis engine of a run: its slot in an engine service of its own.
struct Engine {
  // The service is declared before the slot, so it is built first and destroyed last, and the slot
  // does not outlive it.
  engine::EngineService service;
  engine::EngineSlot slot;
  explicit Engine(const fs::path& fallback_config)
      : service([] {
          engine::EngineService::Options options;
          options.texts = engine_texts();
          options.fallback_logs = engine_log_folder();
          return options;
        }()),
        slot(fallback_config) {}
  engine::EngineReply call(std::string_view action, const json& payload) {
    return service.call(slot, action, payload);
  }
};

// Starts the engine and waits for its answer to query_version. Answers the engine's meta (with
// its version) for the archives, or nothing after saying why it did not start.
std::optional<json> start_engine(Run& run, Engine& engine, const json& start) {
  const auto started = engine.call("start", start);
  if (!started.ok) {
    run.problem("KataGo's analysis engine cannot start: " + started.error);
    return std::nullopt;
  }
  json meta = started.value.value("meta", json(nullptr));
  std::deque<std::string> logs;
  // Asking for the version doubles as the readiness test: the engine has to be up before it can
  // answer, and the version is wanted for the archives anyway.
  engine.call("send", json{{"queries", json::array({json{{"id", "zelvo-analyze-version"},
                                                         {"action", "query_version"}}})}});
  const auto deadline = Clock::now() + kReadyTimeout;
  std::string ended;
  while (ended.empty() && g_stop == 0) {
    if (Clock::now() > deadline) {
      ended = "no answer within " + std::to_string(kReadyTimeout.count()) + " s";
      break;
    }
    const auto reply = engine.call("poll", json::object());
    if (!reply.ok) {
      ended = reply.error;
      break;
    }
    for (const auto& event : reply.value.value("events", json::array())) {
      const std::string type = event.value("type", "");
      if (type == "log") {
        logs.push_back(event.value("message", ""));
        // Only the latest 20 log lines are kept, enough to look for a reason if the start fails.
        if (logs.size() > 20) logs.pop_front();
      } else if (type == "exit") {
        ended = event.value("message", "");
      } else if (type == "json") {
        const json line = json::parse(event.value("line", ""), nullptr, false);
        if (line.is_object() && line.value("id", "") == "zelvo-analyze-version") {
          if (meta.is_object()) {
            if (line.contains("version")) meta["version"] = line["version"];
            meta["supportsAnalysis"] = true;
          }
          // `meta` may be a JSON null at this point. It is still returned as a present value, so
          // the caller's test for nothing detects a failed start and not missing meta.
          return meta;
        }
      }
    }
    if (ended.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The reason KataGo gives on standard error before it ends, when there is one.
  for (auto it = logs.rbegin(); it != logs.rend(); ++it) {
    // Searched from the newest line back. Leaving out the first letter matches both "Error" and
    // "error"; "what()" is the text C++ runtimes print for an uncaught exception.
    if (it->find("rror") != std::string::npos || it->find("what()") != std::string::npos) {
      ended += " (" + *it + ")";
      break;
    }
  }
  // A user's stop during the start is not a fault of the engine, so nothing is reported for it.
  if (g_stop == 0) run.problem("KataGo's analysis engine did not start: " + ended);
  return std::nullopt;
}

// Sends the queries of the next games while KataGo has too little to do: two games at least,
// and positions for every thread twice over.
void send_more(Run& run, Engine& engine, const json& meta, std::size_t& next) {
  // With 8 hardware threads this is 32 positions. hardware_concurrency() may answer 0 when the
  // number is unknown, and the max then makes it 4.
  const long wanted = 4L * std::max(1u, std::thread::hardware_concurrency());
  long open_positions = 0;
  int open_games = 0;
  for (const auto& game : run.games) {
    if (game->sent && !game->finished) {
      ++open_games;
      open_positions += static_cast<long>(game->query["analyzeTurns"].size());
    }
  }
  // Two records of 300 positions are both sent although the first alone passes the mark: the
  // second is ready when the first runs out, so the engine does not idle between games.
  while (next < run.games.size() && (open_games < 2 || open_positions < wanted)) {
    Game& game = *run.games[next++];
    if (!claim_game(run, game)) {
      // A game that was turned away is marked finished so that the loop in analyse_games does not
      // wait for it and end_games does not close it again.
      game.finished = true;
      continue;
    }
    game.query["id"] = game.id;
    game.started = Clock::now();
    game.sent = true;
    // The engine's meta goes into the archive as the window's does.
    run.script_call("engine", json{{"handle", game.handle}, {"engine", meta}});
    const auto sent = engine.call("send", json{{"queries", json::array({game.query})}});
    if (!sent.ok) {
      game.failure = sent.error;
      finish_game(run, game, false);
      continue;
    }
    ++open_games;
    open_positions += static_cast<long>(game.query["analyzeTurns"].size());
  }
}

// After the last poll: writes what the games still open have finished.
void end_games(Run& run, const std::string& engine_end, bool interrupted) {
  for (auto& game : run.games) {
    if (game->finished) continue;
    // Unsent games hold no lock and have no new results, so closing the script handle is enough.
    // They count as failed only if the engine ended; after a stop they are left uncounted.
    if (!game->sent) {
      if (!engine_end.empty()) {
        run.problem(game->found.record.string() + ": not analysed, the engine ended");
        ++run.failed;
      }
      run.script_call("close", json{{"handle", game->handle}});
      game->finished = true;
      continue;
    }
    // Completed games were finished before this point, so a sent game still open has lost its
    // engine. After a stop the reason is left out, and finish_game reports it as stopped.
    if (!engine_end.empty() && !interrupted) {
      game->failure = "KataGo's analysis engine ended (" + engine_end + ")";
    }
    finish_game(run, *game, interrupted);
  }
}

// Runs the engine over the planned games until every one is finished, the engine ends or the
// run is stopped. Answers the exit status of that part.
int analyse_games(Run& run, const json& start, const fs::path& fallback_config) {
  Engine engine(fallback_config);
  const auto meta = start_engine(run, engine, start);
  if (!meta) {
    engine.call("stop", json::object());
    return g_stop ? 130 : 1;
  }
  // Rates and the time left are measured from here, so loading the model does not make the engine
  // look slow.
  run.ready = Clock::now();
  std::size_t next = 0;
  std::string engine_end;
  while (g_stop == 0) {
    send_more(run, engine, *meta, next);
    const auto reply = engine.call("poll", json::object());
    if (!reply.ok) {
      engine_end = reply.error;
      break;
    }
    const auto& events = reply.value.value("events", json::array());
    for (const auto& event : events) {
      const std::string type = event.value("type", "");
      if (type == "json") {
        // The whole batch is worked through before the exit is acted on, so answers that arrive in
        // the same poll as the exit event still count.
        take_line(run, event.value("line", ""));
      } else if (type == "exit") {
        engine_end = event.value("message", "");
      }
    }
    // A game whose every asked position has answered is done.
    for (auto& game : run.games) {
      // This runs before the loop leaves on an engine end. A game whose last answer came just
      // before the exit is therefore reported as analysed, not as failed.
      if (!game->sent || game->finished) continue;
      const auto asked = game->query["analyzeTurns"].size();
      if (static_cast<std::size_t>(game->answered) >= asked) finish_game(run, *game, false);
    }
    run.draw_bar(false);
    if (!engine_end.empty()) break;
    bool all_done = next >= run.games.size();
    for (const auto& game : run.games) all_done = all_done && game->finished;
    if (all_done) break;
    // Sleeps only after a poll that brought nothing. While answers keep coming, the loop goes
    // straight on to take them.
    if (events.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const bool interrupted = g_stop != 0;
  end_games(run, engine_end, interrupted);
  engine.call("stop", json::object());
  if (interrupted) return 130;
  return engine_end.empty() ? 0 : 1;
}

}  // namespace

// `argv + 2` passes over the program name and the command word, so the caller must supply at least
// these two. Settings and engine are checked before any record is read, and a mistake there ends
// the run early.
int run_analyze(int argc, char** argv) {
  Run run;
  run.options = parse_analyze_options(std::vector<std::string>(argv + 2, argv + argc));
  if (run.options.help) {
    std::cout << analyze_help_text();
    return 0;
  }
  if (!run.options.error.empty()) {
    std::cerr << say(run.options.error) << "\nTry 'zelvo analyze --help' for more information."
              << std::endl;
    return 2;
  }
  run.terminal = ::isatty(STDOUT_FILENO) == 1;

  std::optional<fs::path> out;
  if (run.options.out) {
    out = fs::path(*run.options.out);
    std::string error;
    if (!folder_writable(*out, error)) {
      std::cerr << say(error) << std::endl;
      return 1;
    }
  }

  const auto data = app_data_folder();
  if (!data) {
    std::cerr << say("no data folder (set HOME or XDG_CONFIG_HOME)") << std::endl;
    return 1;
  }
  const auto registration = registration_of(run.options, *data);
  if (!registration) return 1;
  const auto fallback = engine::ensure_fallback_config(*data);
  if (const auto* message = std::get_if<std::string>(&fallback)) {
    std::cerr << say(*message) << std::endl;
    return 1;
  }
  const auto& fallback_path = std::get<fs::path>(fallback);
  json start = *registration;
  start["analysisEngine"] = true;
  // Works out the launch ahead of time purely to find errors in it. A bad registration is then
  // reported once, before the records are planned, and the same `start` is later given to the
  // engine.
  if (const auto plan = engine::resolve_launch(start, fallback_path);
      std::holds_alternative<engine::Failure>(plan)) {
    const auto& failure = std::get<engine::Failure>(plan);
    std::cerr << say(engine_texts()->say(failure.text, failure.detail)) << std::endl;
    return 1;
  }

  std::string error;
  run.script = ScriptRuntime::load("analysis/analyze-kit.js", error);
  if (!run.script) {
    std::cerr << say("internal script error: " + error) << std::endl;
    return 1;
  }

  const WalkResult walk = find_records(run.options.inputs, out);
  // Inputs that could not be walked count as failed, so the run ends with status 1 even if the
  // records that were found all succeed.
  for (const auto& line : walk.problems) {
    run.problem(line);
    ++run.failed;
  }
  for (const auto& line : walk.notes) run.note(line);
  if (walk.other_files > 0) {
    run.note(std::to_string(walk.other_files) + " file(s) in the folders are not records (" +
             "SGF, NGF, UGF, UGI, GIB, MGT) and were left alone");
  }

  // Installed just before planning, when there begins to be work worth saving. Until then Ctrl+C
  // ends the program in the default way.
  struct sigaction action {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  open_games(run, walk);
  // With no game left to analyse the engine is not started at all, so repeating a finished run is
  // quick.
  const int status =
      run.games.empty() || g_stop != 0 ? 0 : analyse_games(run, start, fallback_path);
  run.clear_bar();
  std::string summary = std::to_string(run.analysed) + " analysed, " + std::to_string(run.skipped) +
                        " up to date, " + std::to_string(run.failed) + " not analysed";
  // Positions can be counted only after the engine has answered, so `run.ready` has been set
  // whenever this branch is taken.
  if (run.positions_done > 0) {
    const double seconds = std::chrono::duration<double>(Clock::now() - run.ready).count();
    char rate[120];
    std::snprintf(rate, sizeof rate, "; %ld positions in %.1f s (%.2f positions/s)",
                  run.positions_done, seconds, seconds > 0 ? run.positions_done / seconds : 0.0);
    summary += rate;
  }
  std::cerr << say(summary) << std::endl;
  // A stop comes first in the exit status, then an engine that ended, then records that failed.
  // Records that were up to date leave it at 0.
  if (g_stop != 0) return 130;
  if (status != 0) return status;
  return run.failed > 0 ? 1 : 0;
}

}  // namespace zelvo::host
