/* A drag source for desktop tests: a small window at the top-left corner of the screen that drags
 * the files named on its command line as text/uri-list (the real XDND protocol, as a file manager
 * does). Drive it with xdotool: press inside it, move onto the target, release. Prints "ready" when
 * the window is shown and "done" after each drag.
 *
 *   zelvo-drag-source --close WINDOW_ID   asks a window to close the way a window manager's close
 *                                          button does (WM_DELETE_WINDOW), then exits. */
#include <X11/Xlib.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int close_window(const char* id) {
  Display* display = XOpenDisplay(NULL);
  if (!display) return 1;
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = (Window)strtoul(id, NULL, 0);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  return 0;
}

static char** uris;

static void on_data_get(GtkWidget* w, GdkDragContext* ctx, GtkSelectionData* data, guint info,
                        guint time, gpointer user) {
  (void)w, (void)ctx, (void)info, (void)time, (void)user;
  gtk_selection_data_set_uris(data, uris);
}

static void on_drag_end(GtkWidget* w, GdkDragContext* ctx, gpointer user) {
  (void)w, (void)ctx, (void)user;
  printf("done\n");
  fflush(stdout);
}

static gboolean on_mapped(gpointer user) {
  (void)user;
  printf("ready\n");
  fflush(stdout);
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--close") == 0) return close_window(argv[2]);
  gtk_init(&argc, &argv);
  uris = g_new0(char*, argc);
  for (int i = 1; i < argc; ++i) uris[i - 1] = g_filename_to_uri(argv[i], NULL, NULL);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 150, 150);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry target = {"text/uri-list", 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_data_get), NULL);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  g_timeout_add(300, on_mapped, NULL);
  gtk_main();
  return 0;
}
