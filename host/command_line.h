// The program's command line: what `zelvo [OPTIONS] [FILE]` asks for, and the texts it prints.
// `zelvo serve …` is handed to run_serve before this parser is asked.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zelvo::host {

struct CommandLine {
  enum class Action { kWindow, kHelp, kVersion, kUsageError };
  Action action = Action::kWindow;
  bool test_hook = false;
  std::optional<std::string> file;  // the file to open, as given (relative paths included)
  std::string error;                // kUsageError: what was wrong
};

// `args` are the arguments after the program name. Options may stand before or after the file;
// after "--" every argument is a file name.
CommandLine parse_command_line(const std::vector<std::string>& args);

// `zelvo --help`.
std::string help_text();

// Printed on standard error for a usage error, ending in a line break.
std::string usage_error_text(const std::string& error);

}  // namespace zelvo::host
