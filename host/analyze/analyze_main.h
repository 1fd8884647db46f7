// zelvo analyze [--visits N | --seconds S] [--out DIR] [ENGINE] FILE|DIR...
//
// Analyses many records without a window (see analyze_options.cpp for the options): the records
// are read and planned by the page's own modules (ScriptRuntime), KataGo's analysis engine runs in
// an engine slot of the engine service as the window's whole-game analysis runs it, and each
// record's archive is written whole (a temporary file renamed into place) once its positions are
// done, or when the run is stopped.
#pragma once

namespace zelvo::host {

int run_analyze(int argc, char** argv);

}  // namespace zelvo::host
