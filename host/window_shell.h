// The window and web-view shell: the only seam between the host and the platform's toolkit.
// Nothing outside host/gtk/ includes GTK or WebKit headers.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <zelvo/documents/documents.hpp>

#include "native_dialogs.h"

namespace zelvo::host {

// Result of a host command called from the page: a JSON text, or one message text.
struct CommandResult {
  bool ok = false;
  std::string value_json;  // when ok
  std::string error;       // when !ok
  static CommandResult success(std::string json) { return {true, std::move(json), {}}; }
  static CommandResult failure(std::string message) { return {false, {}, std::move(message)}; }
};

enum class DragPhase { kEnter, kDrop, kLeave };

struct Size {
  int width = 0;
  int height = 0;
};

struct ShellOptions {
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::string start_url;
  // Where the web view keeps localStorage and its caches; fixed so that data persists across runs.
  std::filesystem::path data_folder;
  std::filesystem::path cache_folder;
};

// Callbacks from the shell. All run on the UI thread except `command`, which runs on a worker
// thread.
struct ShellEvents {
  // After the window exists and before the first command is served; false ends the application.
  std::function<bool()> started;
  // The page announced that its scripts have run.
  std::function<void()> page_ready;
  // The user asked to close the window; the shell does not close it by itself.
  std::function<void()> close_requested;
  // A page script called a host command with a JSON argument record.
  std::function<CommandResult(const std::string& command, const std::string& args_json)> command;
  // External file drags over the window (paths are local file paths, position in physical pixels).
  std::function<void(DragPhase, const std::vector<std::string>& paths, double x, double y)> drag;
  // Documents served under the application's own origin.
  std::function<std::optional<documents::Document>(const std::string& path)> document;
  // The event loop has ended (exit requested); open dialogs have been dismissed and their waiting
  // commands answered. Commands still running finish after this returns.
  std::function<void()> exiting;
};

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // Creates the window, loads the start document and runs the event loop; returns the exit status.
  virtual int run(const ShellOptions& options, ShellEvents events) = 0;

  // Any thread. Runs `fn` on the UI thread.
  virtual void post(std::function<void()> fn) = 0;
  // Any thread. Runs a script in the page without waiting for or reading a result.
  virtual void run_script(std::string script) = 0;
  // Any thread. Evaluates `body` as an async function in the page; `done` gets (ok, json or
  // message) on the UI thread. Used by the test hook.
  virtual void evaluate(std::string body, std::function<void(bool, std::string)> done) = 0;
  // Any thread. Ends the event loop.
  virtual void request_exit() = 0;

  // Window operations, UI thread only. Sizes in physical pixels; nullopt when unknown.
  virtual std::optional<Size> outer_size() = 0;
  virtual std::optional<Size> inner_size() = 0;
  virtual std::optional<Size> monitor_size() = 0;
  virtual bool set_minimum_inner_size(Size size) = 0;
  virtual bool set_inner_size(Size size) = 0;
  virtual bool center() = 0;
  // Restores a minimized window, shows it and gives it the input focus.
  virtual void bring_forward() = 0;

  // The native dialogs belonging to the window (valid for the shell's lifetime); may be null.
  virtual NativeDialogs* dialogs() = 0;
  // Test hook only: answers the dialog now open ({"action": "query" | "accept" | "cancel",
  // "path": text for accept}); `done` gets a JSON text on the UI thread.
  virtual void drive_dialog(std::string request_json, std::function<void(std::string)> done) = 0;
};

std::unique_ptr<WindowShell> make_gtk_window_shell();

}  // namespace zelvo::host
