// The GTK 3 + WebKitGTK window shell's class, shared by the files that implement it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <optional>

#include "../window_shell.h"
#include "gtk_dialogs.h"

namespace zelvo::host::gtk_shell {

class GtkWindowShell final : public WindowShell {
 public:
  GtkWindowShell();
  ~GtkWindowShell() override = default;

  int run(const ShellOptions& options, ShellEvents events) override;
  void post(std::function<void()> fn) override;
  void run_script(std::string script) override;
  void evaluate(std::string body, std::function<void(bool, std::string)> done) override;
  void request_exit() override;

  std::optional<Size> outer_size() override;
  std::optional<Size> inner_size() override;
  std::optional<Size> monitor_size() override;
  bool set_minimum_inner_size(Size size) override;
  bool set_inner_size(Size size) override;
  bool center() override;
  void bring_forward() override;
  NativeDialogs* dialogs() override { return dialogs_.get(); }
  void drive_dialog(std::string request_json, std::function<void(std::string)> done) override;

 private:
  struct DragState {
    bool active = false;         // an external file drag is over the window
    bool drop_pending = false;   // data requested for a drop
    bool enter_pending = false;  // data requested to report the enter phase
    guint leave_source = 0;      // deferred leave
    double drop_x = 0, drop_y = 0;
  };

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_ready_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
  static gboolean on_command_message(WebKitUserContentManager*, JSCValue* value,
                                     WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time,
                                 gpointer self);
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time,
                               gpointer self);
  static void on_drag_leave(GtkWidget* widget, GdkDragContext* ctx, guint time, gpointer self);
  static void on_drag_data(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y,
                           GtkSelectionData* data, guint info, guint time, gpointer self);
  static gboolean fire_leave(gpointer self);
  static gboolean on_signal(gpointer self);
  static void run_command(gpointer task, gpointer self);

  bool is_external_file_drag(GdkDragContext* ctx) const;
  // A leave deferred by on_drag_leave is void once the drag moves again or drops.
  void cancel_pending_leave();
  void set_icon();
  bool own_page() const;
  int scale() const;

  ShellEvents events_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GThreadPool* pool_ = nullptr;
  DragState drag_;
  std::atomic<bool> exiting_{false};
  std::unique_ptr<GtkDialogs> dialogs_;
  // The last size asked for with set_inner_size (logical units); GTK applies it later.
  std::optional<Size> requested_size_;
};

}  // namespace zelvo::host::gtk_shell
