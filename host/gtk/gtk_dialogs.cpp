/*
 * Lets worker threads open GTK file and print dialogs and block until there is an outcome.
 * wait_for registers a Request, posts the opening step to the UI thread and sleeps until the
 * dialog's response, the opening step itself or close_all finishes that request. Such calls must
 * come from outside the UI thread, whose main loop has to deliver the response. File choosers stay
 * listed in open_ until they are answered or closed at exit. Separately, drive inspects or answers
 * the dialog on screen from a JSON request.
 */
#include "gtk_dialogs.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <nlohmann/json.hpp>

namespace zelvo::host {

// One call waiting on a worker thread for its dialog's outcome.
struct GtkDialogs::Request {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  SaveChoice outcome;

  // The first result wins and later ones are dropped, so close_all and a dialog's response may
  // both finish the same request without changing what the waiting thread reads.
  void finish(SaveChoice result) {
    std::lock_guard lock(mutex);
    if (done) return;
    done = true;
    outcome = std::move(result);
    done_cv.notify_all();
  }
  bool finished() {
    std::lock_guard lock(mutex);
    return done;
  }
};

// Allocated by open_file_dialog and freed by release. It shares the request with the waiting
// thread, so either side may let go first.
struct GtkDialogs::OpenDialog {
  GtkDialogs* owner;
  GtkFileChooserNative* native;
  std::shared_ptr<Request> request;
};

namespace {

// Dialog titles. GTK's own texts (buttons, the print dialog's title, the overwrite question) are
// Japanese through its translations (see gtk_process.h).
constexpr const char* kSaveTitle = "名前を付けて保存";

// Any kind other than "model" or "config" gets the title for the executable.
std::string engine_file_title(std::string_view kind) {
  if (kind == "model") return "KataGoのモデルを選択";
  if (kind == "config") return "KataGoの設定ファイル（cfg）を選択";
  return "KataGoの実行ファイルを選択";
}

SaveChoice cancelled() {
  return {SaveChoice::Status::cancelled, {}, {}};
}
SaveChoice failed(std::string message) {
  return {SaveChoice::Status::failed, {}, std::move(message)};
}

// The toplevel dialog now shown (file chooser or print dialog), if any; a message dialog (the
// chooser's question before replacing a file) stands above the chooser and comes first.
GtkWidget* shown_dialog() {
  GtkWidget* found = nullptr;
  GtkWidget* message = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    GtkWidget* widget = GTK_WIDGET(w->data);
    if (!gtk_widget_get_visible(widget)) continue;
    if (GTK_IS_MESSAGE_DIALOG(widget)) {
      message = widget;
    } else if (GTK_IS_FILE_CHOOSER_DIALOG(widget) ||
               std::strcmp(G_OBJECT_TYPE_NAME(widget), "GtkPrintUnixDialog") == 0) {
      found = widget;
    }
  }
  // Frees only the list; the windows in it are not owned here.
  g_list_free(windows);
  return message ? message : found;
}

bool is_print_dialog(GtkWidget* widget) {
  // Compares the exact type name, so a subclass of the print dialog would not match.
  return std::strcmp(G_OBJECT_TYPE_NAME(widget), "GtkPrintUnixDialog") == 0;
}

}  // namespace

GtkDialogs::~GtkDialogs() = default;

// Both pointers are borrowed and are used without a lock, which is why they may be touched only on
// the UI thread; close_all clears them.
void GtkDialogs::attach(GtkWindow* parent, WebKitWebView* view) {
  parent_ = parent;
  view_ = view;
}

SaveChoice GtkDialogs::wait_for(const std::function<void(std::shared_ptr<Request>)>& open) {
  auto request = std::make_shared<Request>();
  {
    // Testing closed_ and adding to pending_ under one lock leaves no gap: either close_all finds
    // this request and cancels it, or this call sees closed_ and returns at once.
    std::lock_guard lock(mutex_);
    if (closed_) return cancelled();
    pending_.push_back(request);
  }
  // Captures copies, because close_all can finish the request and let wait_for return while this
  // step is still queued.
  post_([this, request, open] {
    {
      std::lock_guard lock(mutex_);
      // The request needs no answer here: it was in pending_ when closed_ was set, so close_all
      // finishes it.
      if (closed_) return;
    }
    if (!request->finished()) open(request);
  });
  SaveChoice outcome;
  {
    std::unique_lock lock(request->mutex);
    // The predicate covers a request finished before the wait starts as well as spurious wake-ups.
    request->done_cv.wait(lock, [&] { return request->done; });
    outcome = request->outcome;
  }
  std::lock_guard lock(mutex_);
  std::erase(pending_, request);
  return outcome;
}

SaveChoice GtkDialogs::choose_save_path(const std::string& suggested_name) {
  return wait_for([this, suggested_name](std::shared_ptr<Request> request) {
    open_file_dialog(std::move(request), GTK_FILE_CHOOSER_ACTION_SAVE, kSaveTitle, suggested_name);
  });
}

engine::PickResult GtkDialogs::choose_engine_file(std::string_view kind) {
  const std::string title = engine_file_title(kind);
  const SaveChoice choice = wait_for([this, title](std::shared_ptr<Request> request) {
    open_file_dialog(std::move(request), GTK_FILE_CHOOSER_ACTION_OPEN, title, "");
  });
  switch (choice.status) {
    case SaveChoice::Status::chosen:
      return {engine::PickResult::Status::chosen, choice.path.string()};
    case SaveChoice::Status::failed:
      return {engine::PickResult::Status::failed, choice.error};
    case SaveChoice::Status::cancelled:
      break;
  }
  return {engine::PickResult::Status::cancelled, {}};
}

void GtkDialogs::open_file_dialog(std::shared_ptr<Request> request, GtkFileChooserAction action,
                                  std::string title, std::string name) {
  if (!parent_) {
    // Each path through an opening step has to finish the request or hand it to a dialog;
    // otherwise the calling thread would stay blocked.
    request->finish(failed("ウィンドウがありません"));
    return;
  }
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      title.empty() ? nullptr : title.c_str(), parent_, action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(native), TRUE);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(native), name.c_str());
  }
  auto* dialog = new OpenDialog{this, native, std::move(request)};
  open_.push_back(dialog);
  // The handler gets a raw pointer, so it must be disconnected before the OpenDialog is deleted;
  // on_response and forget both do this.
  g_signal_connect(native, "response", G_CALLBACK(on_response), dialog);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void GtkDialogs::on_response(GtkNativeDialog* native, gint response, gpointer data) {
  auto* dialog = static_cast<OpenDialog*>(data);
  SaveChoice outcome = cancelled();
  // Any other response, such as closing the window, stays "cancelled", and so does an accepted
  // choice for which GTK has no local file name.
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))) {
      outcome = {SaveChoice::Status::chosen, file, {}};
      g_free(file);
    }
  }
  dialog->request->finish(std::move(outcome));
  // Released once the signal emission is over.
  std::erase(dialog->owner->open_, dialog);
  // With the entry out of open_ and the handler gone, the idle callback is the only one left to
  // release the dialog; close_all can no longer reach it and free it twice.
  g_signal_handlers_disconnect_by_data(native, dialog);
  g_idle_add(
      [](gpointer data) -> gboolean {
        release(static_cast<OpenDialog*>(data));
        return G_SOURCE_REMOVE;
      },
      dialog);
}

// The shutdown path for a dialog nobody has answered. It runs outside the dialog's own response
// signal, so it can release at once instead of waiting for an idle callback.
void GtkDialogs::forget(OpenDialog* dialog) {
  std::erase(open_, dialog);
  g_signal_handlers_disconnect_by_data(dialog->native, dialog);
  dialog->request->finish(cancelled());
  release(dialog);
}

void GtkDialogs::release(OpenDialog* dialog) {
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog->native));
  // Destroying a native dialog does not drop the creator's reference, so it is released
  // separately.
  g_object_unref(dialog->native);
  delete dialog;
}

std::optional<std::string> GtkDialogs::print() {
  const SaveChoice started = wait_for([this](std::shared_ptr<Request> request) {
    if (!view_ || !parent_) {
      request->finish(failed("印刷を開始できません：画面がありません"));
      return;
    }
    // The first dialog's nested main loop still runs posted steps, so a second print request can
    // arrive here while that dialog is open.
    if (printing_) {
      request->finish(failed("印刷を開始できません：印刷の設定画面がすでに開いています"));
      return;
    }
    // The caller only waits for the dialog to be started; it runs in a nested main loop.
    request->finish({SaveChoice::Status::chosen, {}, {}});
    printing_ = true;
    WebKitPrintOperation* operation = webkit_print_operation_new(view_);
    const auto response = webkit_print_operation_run_dialog(operation, parent_);
    // Events handled in the nested loop may have included close_all, which clears view_ and
    // parent_; the code below therefore works only with the operation.
    printing_ = false;
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
      // Printing continues in the background; the operation is released when it is done.
      g_signal_connect(operation, "finished",
                       G_CALLBACK(+[](WebKitPrintOperation* op, gpointer) { g_object_unref(op); }),
                       nullptr);
    } else {
      g_object_unref(operation);
    }
  });
  if (started.status == SaveChoice::Status::failed) return started.error;
  // The opening step reports only "chosen" or "failed", so "cancelled" can come only from
  // shutdown.
  if (started.status == SaveChoice::Status::cancelled) return std::string("終了処理中です");
  return std::nullopt;
}

void GtkDialogs::dismiss_print() {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    GtkWidget* widget = GTK_WIDGET(w->data);
    // The save chooser asks before replacing a file in a message dialog of its own.
    const bool question = GTK_IS_MESSAGE_DIALOG(widget) && gtk_widget_get_visible(widget);
    // A print dialog is answered only while print() is inside its nested loop; the cancel response
    // ends that loop.
    if ((printing_ && is_print_dialog(widget)) || question) {
      gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
    }
  }
  g_list_free(windows);
}

void GtkDialogs::close_all() {
  std::vector<std::shared_ptr<Request>> waiting;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // A copy, because threads woken by finish erase their own entries from pending_ under mutex_
    // while the loop below is still running.
    waiting = pending_;
  }
  for (auto& request : waiting) request->finish(cancelled());
  while (!open_.empty()) forget(open_.back());
  dismiss_print();
  // Opening steps check these pointers, so clearing them makes a late one fail instead of using
  // the old window.
  parent_ = nullptr;
  view_ = nullptr;
}

namespace {

// Carries an accept request across timer ticks. It holds its own reference to the dialog and is
// deleted by accept_when_set on the last tick.
struct DriveState {
  GtkWidget* dialog;
  std::string path;
  std::function<void(std::string)> done;
  int tries = 0;
};

// The labels of a dialog's buttons, by response, as GTK shows them (with their mnemonics).
nlohmann::json button_labels(GtkWidget* dialog) {
  nlohmann::json labels = nlohmann::json::array();
  // This order, not the one on screen, fixes the order of the labels; responses without a visible
  // button are skipped.
  for (const int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_NO, GTK_RESPONSE_APPLY,
                             GTK_RESPONSE_OK, GTK_RESPONSE_YES, GTK_RESPONSE_ACCEPT}) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
    if (!button || !GTK_IS_BUTTON(button) || !gtk_widget_get_visible(button)) continue;
    const char* label = gtk_button_get_label(GTK_BUTTON(button));
    if (label) labels.push_back(label);
  }
  return labels;
}

std::string describe(GtkWidget* dialog) {
  nlohmann::json answer = {{"kind", nullptr}};
  // With no dialog open, the answer is just {"kind":null}.
  if (!dialog) return answer.dump();
  const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
  answer["title"] = title ? title : "";
  answer["modal"] = static_cast<bool>(gtk_window_get_modal(GTK_WINDOW(dialog)));
  answer["transient"] = gtk_window_get_transient_for(GTK_WINDOW(dialog)) != nullptr;
  answer["buttons"] = button_labels(dialog);
  if (GTK_IS_MESSAGE_DIALOG(dialog)) {
    answer["kind"] = "message";
    gchar* text = nullptr;
    // g_object_get hands back a copy of the text, which has to be freed.
    g_object_get(dialog, "text", &text, nullptr);
    answer["text"] = text ? text : "";
    g_free(text);
  } else if (is_print_dialog(dialog)) {
    answer["kind"] = "print";
  } else {
    // shown_dialog returns only message, print and file chooser dialogs, so the cast holds once
    // the first two are ruled out.
    const auto action = gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog));
    answer["kind"] = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "save" : "open";
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
      answer["name"] = name ? name : "";
      g_free(name);
    }
  }
  return answer.dump();
}

// The chooser applies a new folder asynchronously: accept once it reports the path asked for.
gboolean accept_when_set(gpointer data) {
  auto* state = static_cast<DriveState*>(data);
  gchar* current = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(state->dialog));
  const bool ready = current && state->path == current;
  g_free(current);
  // Polls at most 60 times, 50 ms apart, or about three seconds. Misses 1 to 59 schedule another
  // tick; the 60th goes on to respond as well, and "accepted" tells whether the path had matched
  // by then.
  if (!ready && ++state->tries < 60) return G_SOURCE_CONTINUE;
  gtk_dialog_response(GTK_DIALOG(state->dialog), GTK_RESPONSE_ACCEPT);
  state->done(nlohmann::json{{"accepted", ready}}.dump());
  // This reference kept the widget valid even if the response destroyed it.
  g_object_unref(state->dialog);
  delete state;
  return G_SOURCE_REMOVE;
}

}  // namespace

void GtkDialogs::drive(const std::string& request_json, std::function<void(std::string)> done) {
  // Parsing does not throw: malformed text gives a non-object, and the action is then empty.
  const auto request = nlohmann::json::parse(request_json, nullptr, false);
  const std::string action = request.is_object() ? request.value("action", "") : "";
  GtkWidget* dialog = shown_dialog();
  // Without an open dialog, every action gets the query answer.
  if (action == "query" || !dialog) {
    done(describe(dialog));
    return;
  }
  if (action == "cancel") {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    done(R"({"cancelled":true})");
    return;
  }
  if (action == "accept" && GTK_IS_MESSAGE_DIALOG(dialog)) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    done(R"({"accepted":true})");
    return;
  }
  if (action == "accept" && !is_print_dialog(dialog)) {
    const std::string path = request.value("path", "");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
      // A save target need not exist yet, so it is set in two parts: "/tmp/a.sgf" becomes folder
      // "/tmp" and name "a.sgf". The open chooser selects an existing file by its full path
      // instead.
      gchar* folder = g_path_get_dirname(path.c_str());
      gchar* base = g_path_get_basename(path.c_str());
      gtk_file_chooser_set_current_folder(chooser, folder);
      gtk_file_chooser_set_current_name(chooser, base);
      g_free(folder);
      g_free(base);
    } else {
      gtk_file_chooser_select_filename(chooser, path.c_str());
    }
    // The reply is sent later, from the timer; `done` moves into the state and must stay callable
    // until then.
    g_timeout_add(50, accept_when_set,
                  new DriveState{GTK_WIDGET(g_object_ref(dialog)), path, std::move(done)});
    return;
  }
  // An "accept" for the print dialog ends here too, since the branches above exclude it.
  done(R"({"error":"unknown action"})");
}

}  // namespace zelvo::host
