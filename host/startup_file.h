// The file named on the command line: read on a thread of its own while the window starts, and
// handed to the page once the page has announced that it is ready, as a dropped file would be.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "window_shell.h"

namespace zelvo::host {

inline constexpr std::string_view kStartupMissing = "ファイルが見つかりません";

// What the page is to do with a file named on the command line.
struct StartupOpen {
  enum class Kind {
    kRecord,   // the editor loads it (and names the formats it reads when it is none of them)
    kPicture,  // the picture import opens with it
    kError,    // the host could not read it: the editor shows why
  };
  Kind kind = Kind::kError;
  std::string payload_json;  // {"bytes","name"}, or {"error","x","y"} as for a refused drop
  std::string failure;       // kError: the reason, for standard error
};

// Reads the file at `path` (an absolute path) with the checks and limits of a drop.
StartupOpen read_startup_file(const std::filesystem::path& path);

// The script that hands `open` to the page.
std::string startup_script(const StartupOpen& open);

class StartupFile {
 public:
  // Starts reading `path`; failures are also written to standard error.
  StartupFile(WindowShell& shell, std::filesystem::path path);
  // Waits for the reader; nothing reaches the page afterwards.
  ~StartupFile();
  StartupFile(const StartupFile&) = delete;
  StartupFile& operator=(const StartupFile&) = delete;

  // The page has run its scripts (UI thread). Only the first call counts: a reloaded page does not
  // open the file again.
  void page_ready();

 private:
  void deliver_locked();

  WindowShell& shell_;
  std::mutex mutex_;
  std::optional<std::string> script_;  // once read
  bool page_ready_ = false;
  bool delivered_ = false;
  bool closed_ = false;
  std::thread reader_;
};

}  // namespace zelvo::host
