// File drags from other programs onto the window: enter, drop and leave reported to the page.
#include <cstring>
#include <string>
#include <vector>

#include "gtk_window_shell.h"

namespace zelvo::host::gtk_shell {

// A drag begun in one of this program's own widgets has a source widget and is refused at once.
// Otherwise a single text/uri-list entry among the offered targets is enough.
bool GtkWindowShell::is_external_file_drag(GdkDragContext* ctx) const {
  if (gtk_drag_get_source_widget(ctx) != nullptr) return false;
  for (GList* t = gdk_drag_context_list_targets(ctx); t; t = t->next) {
    gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
    const bool uri_list = name && std::strcmp(name, "text/uri-list") == 0;
    g_free(name);
    if (uri_list) return true;
  }
  return false;
}

void GtkWindowShell::cancel_pending_leave() {
  if (drag_.leave_source) {
    // The id is cleared with the removal, so a later call cannot remove the same source twice.
    g_source_remove(drag_.leave_source);
    drag_.leave_source = 0;
  }
}

gboolean GtkWindowShell::on_drag_motion(GtkWidget* widget, GdkDragContext* ctx, gint, gint,
                                        guint time, gpointer self) {
  auto* shell = static_cast<GtkWindowShell*>(self);
  if (!shell->is_external_file_drag(ctx)) return FALSE;
  shell->cancel_pending_leave();
  // Motion repeats while the pointer moves, but only the first one asks for the file list. The
  // paths come later, in on_drag_data, which reports the enter phase.
  if (!shell->drag_.active) {
    shell->drag_.active = true;
    shell->drag_.enter_pending = true;
    gtk_drag_get_data(widget, ctx, gdk_atom_intern_static_string("text/uri-list"), time);
  }
  gdk_drag_status(ctx, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean GtkWindowShell::on_drag_drop(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y,
                                      guint time, gpointer self) {
  auto* shell = static_cast<GtkWindowShell*>(self);
  if (!shell->is_external_file_drag(ctx)) return FALSE;
  shell->cancel_pending_leave();
  // Set before the data is requested, so that on_drag_data takes the delivery as a drop and
  // fire_leave leaves the state alone.
  shell->drag_.drop_pending = true;
  // GTK gives logical coordinates; the page is sent device pixels: x = 100 at scale 2 becomes 200.
  shell->drag_.drop_x = x * shell->scale();
  shell->drag_.drop_y = y * shell->scale();
  gtk_drag_get_data(widget, ctx, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

gboolean GtkWindowShell::fire_leave(gpointer self) {
  auto* shell = static_cast<GtkWindowShell*>(self);
  // Returning G_SOURCE_REMOVE ends this source, so its id must not stay behind for
  // cancel_pending_leave.
  shell->drag_.leave_source = 0;
  if (shell->drag_.active && !shell->drag_.drop_pending) {
    shell->drag_ = DragState{};
    if (shell->events_.drag) shell->events_.drag(DragPhase::kLeave, {}, 0, 0);
  }
  return G_SOURCE_REMOVE;
}

void GtkWindowShell::on_drag_leave(GtkWidget*, GdkDragContext* ctx, guint, gpointer self) {
  auto* shell = static_cast<GtkWindowShell*>(self);
  if (!shell->drag_.active || !shell->is_external_file_drag(ctx)) return;
  // GTK sends leave right before drop: wait one turn of the loop to see whether a drop follows.
  if (!shell->drag_.leave_source) shell->drag_.leave_source = g_timeout_add(0, fire_leave, shell);
  g_signal_stop_emission_by_name(shell->view_, "drag-leave");
}

void GtkWindowShell::on_drag_data(GtkWidget* widget, GdkDragContext* ctx, gint, gint,
                                  GtkSelectionData* data, guint, guint time, gpointer self) {
  auto* shell = static_cast<GtkWindowShell*>(self);
  if (!shell->is_external_file_drag(ctx)) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u; ++u) {
      // URIs that name no local file give null and are skipped, so the list can be shorter than
      // what was dragged, or empty.
      if (gchar* file = g_filename_from_uri(*u, nullptr, nullptr)) {
        paths.emplace_back(file);
        g_free(file);
      }
    }
    g_strfreev(uris);
  }
  // Drop is tested first: if the enter data is still outstanding when the drop comes, the first
  // delivery reports the drop and the reset makes the second report nothing.
  if (shell->drag_.drop_pending) {
    // The position is copied out because the reset on the next line clears it.
    const double x = shell->drag_.drop_x, y = shell->drag_.drop_y;
    shell->drag_ = DragState{};
    gtk_drag_finish(ctx, TRUE, FALSE, time);
    if (shell->events_.drag) shell->events_.drag(DragPhase::kDrop, paths, x, y);
  } else if (shell->drag_.enter_pending) {
    shell->drag_.enter_pending = false;
    if (shell->events_.drag) shell->events_.drag(DragPhase::kEnter, paths, 0, 0);
  }
}

}  // namespace zelvo::host::gtk_shell
