// GTK implementation of the native dialogs: save and open-file choosers (GtkFileChooserNative,
// which falls back to a GtkFileChooserDialog without a portal) and WebKit's print dialog.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../native_dialogs.h"

namespace zelvo::host {

class GtkDialogs final : public NativeDialogs {
 public:
  using Post = std::function<void(std::function<void()>)>;
  explicit GtkDialogs(Post post) : post_(std::move(post)) {}
  ~GtkDialogs() override;

  // UI thread. The window the dialogs are modal to and the view that is printed.
  void attach(GtkWindow* parent, WebKitWebView* view);
  // UI thread, when the application is exiting: dismisses every dialog and answers every waiting
  // caller with "cancelled"; later calls return at once.
  void close_all();
  // UI thread. Cancels an open print dialog and the save chooser's question before replacing a file
  // (each runs a nested main loop that would hold up exit).
  void dismiss_print();
  // UI thread. The test hook's access to the dialog now open.
  void drive(const std::string& request_json, std::function<void(std::string)> done);

  SaveChoice choose_save_path(const std::string& suggested_name) override;
  std::optional<std::string> print() override;
  engine::PickResult choose_engine_file(std::string_view kind) override;

  struct Request;
  struct OpenDialog;

 private:
  // Runs `open` on the UI thread and waits for the request to be finished (by the dialog's answer,
  // by `open` itself, or by close_all).
  SaveChoice wait_for(const std::function<void(std::shared_ptr<Request>)>& open);
  void open_file_dialog(std::shared_ptr<Request> request, GtkFileChooserAction action,
                        std::string title, std::string name);
  static void on_response(GtkNativeDialog* native, gint response, gpointer data);
  void forget(OpenDialog* dialog);
  static void release(OpenDialog* dialog);

  Post post_;
  GtkWindow* parent_ = nullptr;  // UI thread
  WebKitWebView* view_ = nullptr;
  bool printing_ = false;
  std::vector<OpenDialog*> open_;  // UI thread

  std::mutex mutex_;  // guards closed_ and pending_
  bool closed_ = false;
  std::vector<std::shared_ptr<Request>> pending_;
};

}  // namespace zelvo::host
