// Native dialogs the host commands need: the save dialog, the print dialog and the open-file dialog
// for engine files. The GTK implementation lives in host/gtk/. Every method is called from a
// command's worker thread and blocks it until the outcome is known; none may be called on the UI
// thread. Once the application is exiting, open dialogs are dismissed and every waiting or later
// call returns "cancelled" (or a failure for print) without waiting.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <zelvo/engine/service.hpp>

namespace zelvo::host {

struct SaveChoice {
  enum class Status { chosen, cancelled, failed };
  Status status = Status::cancelled;
  std::filesystem::path path;  // chosen
  std::string error;           // failed
};

class NativeDialogs {
 public:
  virtual ~NativeDialogs() = default;
  // The save-file dialog ("名前を付けて保存") with a suggested name; no filters, no starting
  // folder.
  virtual SaveChoice choose_save_path(const std::string& suggested_name) = 0;
  // Opens the web view's print dialog and returns once it is shown: nullopt, or why it could not.
  virtual std::optional<std::string> print() = 0;
  // A modal open-file dialog for an engine file of `kind` ("exe", "model", "config").
  virtual engine::PickResult choose_engine_file(std::string_view kind) = 0;
};

// Hands the engine service's "pick" to the native dialogs.
class DialogFileChooser final : public engine::FileChooser {
 public:
  explicit DialogFileChooser(NativeDialogs& dialogs) : dialogs_(dialogs) {}
  engine::PickResult choose(std::string_view kind) override {
    return dialogs_.choose_engine_file(kind);
  }

 private:
  NativeDialogs& dialogs_;
};

}  // namespace zelvo::host
