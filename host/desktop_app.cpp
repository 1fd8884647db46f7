#include "desktop_app.h"

#include <chrono>
#include <zelvo/engine/launch_config.hpp>

#include "data_folder.h"
#include "drop.h"
#include "texts.h"
#include "window_fit.h"

namespace zelvo::host {
namespace {

constexpr auto kCloseRepeat = std::chrono::seconds(3);

// The close request as run in the page. It reports whether the page had a dialogs module to ask;
// without one the window closes (see close_requested).
constexpr const char* kCloseScript =
    "if (typeof window.RoveDialogs?.requestClose !== 'function') return false;"
    "window.RoveDialogs?.requestClose(); return true;";

}  // namespace

DesktopApp::DesktopApp(WindowShell& shell, Options options)
    : shell_(shell), options_(std::move(options)), drop_sink_(std::make_shared<DropSink>()) {
  engine::EngineService::Options service;
  service.texts = engine_texts();
  service.fallback_logs = engine_log_folder();
  if (options_.dialogs) {
    chooser_ = std::make_shared<DialogFileChooser>(*options_.dialogs);
    service.chooser = chooser_;
  }
  engines_ = std::make_unique<engine::EngineService>(std::move(service));
  drop_sink_->shell = &shell_;
}

DesktopApp::~DesktopApp() {
  {
    std::lock_guard lock(drop_sink_->lock);
    drop_sink_->shell = nullptr;
  }
  join_drop_readers(true);
}

ShellEvents DesktopApp::events() {
  ShellEvents events;
  events.started = [this] { return start(); };
  events.page_ready = [this] {
    if (options_.page_ready) options_.page_ready();
  };
  events.close_requested = [this] { close_requested(); };
  events.command = [this](const std::string& name, const std::string& args) {
    return command(name, args);
  };
  events.drag = [this](DragPhase phase, const std::vector<std::string>& paths, double x, double y) {
    drag(phase, paths, x, y);
  };
  events.document = [](const std::string& path) { return documents::load_document(path); };
  events.exiting = [this] { exiting(); };
  return events;
}

bool DesktopApp::start() {
  fit_window(shell_);
  if (!options_.data_folder || !options_.cache_folder) return false;
  // Creates the folder with its parents and writes default_gtp.cfg only when nothing is there.
  auto fallback = engine::ensure_fallback_config(*options_.data_folder);
  if (std::holds_alternative<std::string>(fallback)) return false;
  state_ = std::make_unique<HostState>(std::get<std::filesystem::path>(fallback));
  return true;
}

// Close protocol. The close is always cancelled and the page's dialogs module asked; the window
// closes only when the page calls desktop_close. Two mends keep a broken page from trapping the
// user: when the page has no RoveDialogs.requestClose (it failed to load) or the script fails, the
// window closes at once; and a second close request within three seconds of one the page has not
// answered (its script is stuck) closes it without asking again. Once the page has taken the
// request, its own confirmation decides, however often the user asks.
void DesktopApp::close_requested() {
  const auto now = std::chrono::steady_clock::now();
  if (unanswered_close_ && now - *unanswered_close_ < kCloseRepeat) {
    shell_.request_exit();
    return;
  }
  unanswered_close_ = now;
  shell_.evaluate(kCloseScript, [this](bool ok, std::string answered) {
    unanswered_close_.reset();
    if (!ok || answered != "true") shell_.request_exit();
  });
}

void DesktopApp::drag(DragPhase phase, const std::vector<std::string>& paths, double x, double y) {
  shell_.run_script(drag_script(phase));
  if (phase == DragPhase::kLeave) return;
  if (drop_brings_forward(paths)) shell_.bring_forward();
  if (phase != DragPhase::kDrop) return;
  join_drop_readers(false);
  // One short-lived reader per drop, so that a large file does not hold up the window.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread reader([sink = drop_sink_, paths, x, y, done] {
    std::string script = drop_script(read_drop(paths, x, y));
    {
      std::lock_guard lock(sink->lock);
      if (sink->shell) sink->shell->run_script(std::move(script));
    }
    done->store(true);
  });
  drop_readers_.push_back({std::move(reader), std::move(done)});
}

void DesktopApp::join_drop_readers(bool all) {
  std::erase_if(drop_readers_, [all](DropReader& reader) {
    if (!all && !reader.done->load()) return false;
    reader.thread.join();
    return true;
  });
}

CommandResult DesktopApp::command(const std::string& name, const std::string& args_json) {
  if (!state_) return CommandResult::failure("起動処理が終わっていません");
  CommandContext context{*state_,
                         *engines_,
                         options_.dialogs,
                         [this] { shell_.request_exit(); },
                         options_.start_share,
                         options_.program_path};
  return run_host_command(context, name, args_json);
}

void DesktopApp::exiting() {
  {
    std::lock_guard lock(drop_sink_->lock);
    drop_sink_->shell = nullptr;
  }
  join_drop_readers(true);
  if (state_) shut_down(*state_, *engines_);
}

}  // namespace zelvo::host
