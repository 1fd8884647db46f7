// GTK 3 + WebKitGTK implementation of WindowShell.
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <malloc.h>

#include <atomic>
#include <cstring>
#include <nlohmann/json.hpp>
#include <zelvo/engine/json_limits.hpp>

#include "../app_config.h"
#include "../window_shell.h"
#include "bridge_script.h"
#include "gtk_dialogs.h"
#include "gtk_process.h"
#include "gtk_window_shell.h"

namespace zelvo::host {
namespace gtk_shell {
namespace {

// The network process commits localStorage writes in transactions that stay open for up to half a
// second; the window is gone by then, only the process lingers.
constexpr gint64 kShutdownGraceMicros = 800000;
// The web process's size (MB) that its memory-pressure thresholds are fractions of.
constexpr guint kWebMemoryLimitMb = 300;

struct CommandTask {
  std::string command;
  std::string args_json;
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

void invoke_on_ui(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

GtkWindowShell::GtkWindowShell()
    : dialogs_(std::make_unique<GtkDialogs>(
          [](std::function<void()> fn) { invoke_on_ui(std::move(fn)); })) {}

void GtkWindowShell::drive_dialog(std::string request_json, std::function<void(std::string)> done) {
  invoke_on_ui([this, request_json = std::move(request_json), done = std::move(done)]() mutable {
    dialogs_->drive(request_json, std::move(done));
  });
}

int GtkWindowShell::run(const ShellOptions& options, ShellEvents events) {
  events_ = std::move(events);
  if (!gtk_init_check(nullptr, nullptr)) return 1;

  const std::string data_dir = (options.data_folder / "webview").string();
  const std::string cache_dir = options.cache_folder.string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  // The page is the program's own, loaded once from memory: no back/forward or page cache is worth
  // keeping. The web process is told to give back its caches and collect garbage well before it
  // grows large; it is never killed for its size (a record being edited lives there).
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kWebMemoryLimitMb);
  // Each threshold must stay below the next one up, so the strict one is raised first (the default
  // strict threshold is below the conservative one wanted here, which would otherwise be refused).
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.8);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 1.0 / 3.0);
  webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 5);
  WebKitWebContext* context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                      "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, std::string(kScheme).c_str(), on_scheme_request,
                                         this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "zelvoReady");
  g_signal_connect(content, "script-message-received::zelvoReady", G_CALLBACK(on_ready_message),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "zelvo", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::zelvo",
                   G_CALLBACK(on_command_message), this);
  std::string script = kBridgeScript;
  const std::string placeholder = "PLATFORM";
  script.replace(script.find(placeholder), placeholder.size(),
                 "\"" + std::string(kPlatform) + "\"");
  WebKitUserScript* bridge =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(context);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  // The page draws a board, panels and short transitions: painted without GL layers it needs no
  // GL context, and the web process stays about 80 MB smaller (the layers' buffers).
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), options.width, options.height);
  GdkGeometry hints{};
  hints.min_width = options.min_width;
  hints.min_height = options.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  set_icon();
  dialogs_->attach(GTK_WINDOW(window_), view_);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  gtk_widget_show_all(window_);

  // No upper bound: a request waiting for its slot's lock (a file chooser can hold it for minutes)
  // must never keep requests for other slots, saves or sharing from starting.
  pool_ = g_thread_pool_new(run_command, this, -1, FALSE, nullptr);
  g_unix_signal_add(SIGINT, on_signal, this);
  g_unix_signal_add(SIGTERM, on_signal, this);

  if (events_.started && !events_.started()) {
    dialogs_->close_all();
    gtk_widget_destroy(window_);
    return 1;
  }
  webkit_web_view_load_uri(view_, options.start_url.c_str());
  gtk_main();

  exiting_ = true;
  // Commands waiting on a dialog get their answer before the engines are stopped: a "pick" holds
  // its slot's lock while it waits.
  dialogs_->close_all();
  if (events_.exiting) events_.exiting();
  // Commands still running finish before the shell goes away; queued ones are dropped.
  g_thread_pool_free(pool_, TRUE, TRUE);
  pool_ = nullptr;
  // Destroying the view releases the web context; its processes then write out what they hold
  // (localStorage is written in batches). Give them a moment before the process ends.
  view_ = nullptr;
  if (window_) gtk_widget_destroy(window_);
  window_ = nullptr;
  const gint64 deadline = g_get_monotonic_time() + kShutdownGraceMicros;
  while (g_get_monotonic_time() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(10000);
  }
  return 0;
}

void GtkWindowShell::post(std::function<void()> fn) {
  invoke_on_ui(std::move(fn));
}

void GtkWindowShell::run_script(std::string script) {
  invoke_on_ui([this, script = std::move(script) + "\n; void 0"] {
    if (view_) {
      webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    }
  });
}

void GtkWindowShell::evaluate(std::string body, std::function<void(bool, std::string)> done) {
  invoke_on_ui([this, body = std::move(body), done = std::move(done)]() mutable {
    if (!view_) {
      done(false, "no web view");
      return;
    }
    auto* callback = new std::function<void(bool, std::string)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(bool, std::string)>> cb(
              static_cast<std::function<void(bool, std::string)>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &error);
          if (!value) {
            (*cb)(false, error ? error->message : "script failed");
            if (error) g_error_free(error);
            return;
          }
          std::string json = "null";
          if (!jsc_value_is_undefined(value)) {
            if (char* text = jsc_value_to_json(value, 0)) {
              json = text;
              g_free(text);
            }
          }
          g_object_unref(value);
          (*cb)(true, json);
        },
        callback);
  });
}

void GtkWindowShell::request_exit() {
  invoke_on_ui([this] {
    // The print dialog runs a nested loop; the main loop can only end once it is gone.
    dialogs_->dismiss_print();
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

int GtkWindowShell::scale() const {
  return window_ ? std::max(1, gtk_widget_get_scale_factor(window_)) : 1;
}

std::optional<Size> GtkWindowShell::outer_size() {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (!gdk) return std::nullopt;
  GdkRectangle rect{};
  gdk_window_get_frame_extents(gdk, &rect);
  return Size{rect.width * scale(), rect.height * scale()};
}

std::optional<Size> GtkWindowShell::inner_size() {
  if (!window_ || !gtk_widget_get_realized(window_)) return std::nullopt;
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  return Size{w * scale(), h * scale()};
}

std::optional<Size> GtkWindowShell::monitor_size() {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (!gdk) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
  if (!monitor) return std::nullopt;
  GdkRectangle rect{};
  gdk_monitor_get_geometry(monitor, &rect);
  const int s = std::max(1, gdk_monitor_get_scale_factor(monitor));
  return Size{rect.width * s, rect.height * s};
}

bool GtkWindowShell::set_minimum_inner_size(Size size) {
  if (!window_) return false;
  GdkGeometry hints{};
  hints.min_width = size.width / scale();
  hints.min_height = size.height / scale();
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  return true;
}

bool GtkWindowShell::set_inner_size(Size size) {
  if (!window_ || size.width <= 0 || size.height <= 0) return false;
  gtk_window_resize(GTK_WINDOW(window_), size.width / scale(), size.height / scale());
  requested_size_ = Size{size.width / scale(), size.height / scale()};
  return true;
}

bool GtkWindowShell::center() {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (!gdk) return false;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
  if (!monitor) return false;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  // The requested size may not be applied yet: centre by the size asked for plus the frame.
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  if (requested_size_) w = requested_size_->width, h = requested_size_->height;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  int inner_w = gdk_window_get_width(gdk), inner_h = gdk_window_get_height(gdk);
  const int outer_w = w + std::max(0, frame.width - inner_w);
  const int outer_h = h + std::max(0, frame.height - inner_h);
  gtk_window_move(GTK_WINDOW(window_), area.x + std::max(0, (area.width - outer_w) / 2),
                  area.y + std::max(0, (area.height - outer_h) / 2));
  return true;
}

void GtkWindowShell::bring_forward() {
  if (!window_) return;
  gtk_window_deiconify(GTK_WINDOW(window_));
  gtk_widget_show(window_);
  gtk_window_present(GTK_WINDOW(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void GtkWindowShell::set_icon() {
  // The icon drawn once at 128 px (from icons/icon.svg): a PNG needs no SVG renderer in this
  // process, which would stay loaded and hold a few MB for the one picture.
  const auto icon = events_.document ? events_.document("/icons/icon.png") : std::nullopt;
  if (!icon) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon->body.data()),
                              icon->body.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
      gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
    }
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

bool GtkWindowShell::own_page() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  const std::string prefix = std::string(kOrigin) + "/";
  return uri && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

void GtkWindowShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<GtkWindowShell*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::string prefix = std::string(kOrigin) + "/";
  std::optional<documents::Document> doc;
  if (uri && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0 && shell->events_.document) {
    doc = shell->events_.document(uri + prefix.size() - 1);
  }
  const int status = doc ? 200 : 404;
  std::string type = doc ? doc->content_type : "text/plain; charset=utf-8";
  std::string body = doc ? std::move(doc->body) : "404 Not Found";
  const gsize length = body.size();
  GBytes* bytes = g_bytes_new(body.data(), length);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, doc ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // Setting headers replaces all of them: the content type is repeated here.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void GtkWindowShell::on_ready_message(WebKitUserContentManager*, WebKitJavascriptResult*,
                                      gpointer self) {
  auto* shell = static_cast<GtkWindowShell*>(self);
  if (shell->own_page() && shell->events_.page_ready) shell->events_.page_ready();
  // Start-up (toolkit, theme, web context) leaves freed memory in the allocator's heaps: hand it
  // back to the system now that the window only waits for the user.
  malloc_trim(0);
}

gboolean GtkWindowShell::on_command_message(WebKitUserContentManager*, JSCValue* value,
                                            WebKitScriptMessageReply* reply, gpointer self) {
  auto* shell = static_cast<GtkWindowShell*>(self);
  if (!shell->own_page() || !shell->events_.command || !shell->pool_) {
    webkit_script_message_reply_return_error_message(reply, "コマンドを実行できません");
    return TRUE;
  }
  // "<command as a JSON string>\n<arguments as JSON text>"
  std::string text;
  if (jsc_value_is_string(value)) {
    if (char* chars = jsc_value_to_string(value)) {
      text = chars;
      g_free(chars);
    }
  }
  const auto cut = text.find('\n');
  const auto command = zelvo::engine::parse_outside_json(
      std::string_view(text).substr(0, cut == std::string::npos ? 0 : cut));
  if (cut == std::string::npos || !command || !command->is_string()) {
    webkit_script_message_reply_return_error_message(reply, "コマンドを実行できません");
    return TRUE;
  }
  text.erase(0, cut + 1);
  auto* task = new CommandTask{command->get<std::string>(), std::move(text),
                               webkit_script_message_reply_ref(reply),
                               JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  g_thread_pool_push(shell->pool_, task, nullptr);
  return TRUE;
}

void GtkWindowShell::run_command(gpointer data, gpointer self) {
  auto* shell = static_cast<GtkWindowShell*>(self);
  auto* task = static_cast<CommandTask*>(data);
  CommandResult result = shell->exiting_ ? CommandResult::failure("終了処理中です")
                                         : shell->events_.command(task->command, task->args_json);
  invoke_on_ui([task, result = std::move(result)] {
    if (result.ok) {
      JSCValue* v = jsc_value_new_string(task->context, result.value_json.c_str());
      webkit_script_message_reply_return_value(task->reply, v);
      g_object_unref(v);
    } else {
      webkit_script_message_reply_return_error_message(task->reply, result.error.c_str());
    }
    webkit_script_message_reply_unref(task->reply);
    g_object_unref(task->context);
    delete task;
  });
}

gboolean GtkWindowShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  const std::string prefix = std::string(kOrigin) + "/";
  const bool ours = uri && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
  // The page and its bridge stay on our own origin; blob/data downloads stay in the page.
  const bool inline_data =
      uri && (std::strncmp(uri, "blob:", 5) == 0 || std::strncmp(uri, "about:", 6) == 0);
  if ((ours && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) || inline_data) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

gboolean GtkWindowShell::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* shell = static_cast<GtkWindowShell*>(self);
  if (shell->events_.close_requested) {
    shell->events_.close_requested();
  } else {
    gtk_main_quit();
  }
  return TRUE;  // the window is never closed here: the page decides
}

gboolean GtkWindowShell::on_signal(gpointer self) {
  static_cast<GtkWindowShell*>(self)->dialogs_->dismiss_print();
  if (gtk_main_level() > 0) gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

}  // namespace gtk_shell

std::unique_ptr<WindowShell> make_gtk_window_shell() {
  prepare_gtk_process();  // before any other thread starts: it sets the locale
  return std::make_unique<gtk_shell::GtkWindowShell>();
}

}  // namespace zelvo::host
