// What the process sets up before GTK starts: the name desktops know it by, and the language of
// GTK's own texts.
#pragma once

namespace zelvo::host {

// Call once, before gtk_init. The program name and class are the application identifier, which
// is also the name of the installed desktop entry (app.zelvo.desktop.desktop), so that desktops
// match the window to it. GTK's own texts (the buttons and titles of file, print and message
// dialogs, and WebKit's) are Japanese, as the page is, whatever the system's language.
void prepare_gtk_process();

}  // namespace zelvo::host
