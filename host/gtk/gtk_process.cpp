#include "gtk_process.h"

#include <gtk/gtk.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../app_config.h"

namespace zelvo::host {

void prepare_gtk_process() {
  const std::string id(kAppId);
  g_set_prgname(id.c_str());
  gdk_set_program_class(id.c_str());
  g_set_application_name(std::string(kProductName).c_str());

  // gettext takes the language list from LANGUAGE, but ignores it while the messages locale is
  // "C" (LANG=C, or no locale at all): that one then becomes C.UTF-8, which is always there and
  // behaves as C otherwise. GTK would call setlocale itself; it is done here instead, so that the
  // messages locale can be changed afterwards. Child processes inherit LANGUAGE (the web view's
  // own processes then speak Japanese too).
  gtk_disable_setlocale();
  std::setlocale(LC_ALL, "");
  const char* messages = std::setlocale(LC_MESSAGES, nullptr);
  if (!messages || std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0) {
    std::setlocale(LC_MESSAGES, "C.UTF-8");
  }
  setenv("LANGUAGE", "ja", 1);
}

}  // namespace zelvo::host
