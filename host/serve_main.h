// `zelvo serve`: the LAN access server without a window (no GTK is initialised).
#pragma once

namespace zelvo::host {

// argv[1] is "serve". Returns the process exit code: 0 after SIGINT/SIGTERM or the end of the
// server's lifetime, 1 when the server cannot start, 2 for a usage error.
int run_serve(int argc, char** argv);

}  // namespace zelvo::host
