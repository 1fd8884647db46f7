/*
 * Turns the argument list into a CommandLine and builds the help and usage error texts. The parser
 * goes once from left to right; a help or version option or a faulty argument ends it at once, so
 * nothing after that is looked at. The command table feeds the help text only and has no part in
 * parsing.
 */
#include "command_line.h"

#include <string_view>

#include "app_config.h"

namespace zelvo::host {
namespace {

// One line per command that stands first on the command line.
struct Subcommand {
  std::string_view name;
  std::string_view summary;
};
constexpr Subcommand kSubcommands[] = {
    {"serve",
     "share the UI and a KataGo engine with a phone on the home network,\n"
     "without a window (zelvo serve --help)"},
    {"analyze",
     "analyse many game records with KataGo without a window and write an\n"
     "analysis archive beside each (zelvo analyze --help)"},
};

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  bool files_only = false;
  for (const std::string& arg : args) {
    if (!files_only && arg == "--") {
      // Only the first "--" is swallowed: {"--", "-x.sgf"} opens "-x.sgf", and a second "--" is
      // itself a file name.
      files_only = true;
    } else if (!files_only && (arg == "--help" || arg == "-h")) {
      line.action = CommandLine::Action::kHelp;
      return line;
    } else if (!files_only && arg == "--version") {
      line.action = CommandLine::Action::kVersion;
      return line;
    } else if (!files_only && arg == "--test-hook") {
      line.test_hook = true;
    } else if (!files_only && arg.size() > 1 && arg[0] == '-') {
      // A lone "-" has size 1, so it does not come here and is taken as a file name.
      line.action = CommandLine::Action::kUsageError;
      line.error = "unknown option " + arg;
      return line;
    } else if (line.file) {
      // Tested before the empty name, so {"a.sgf", ""} gives this message.
      line.action = CommandLine::Action::kUsageError;
      line.error = "one file at a time";
      return line;
    } else if (arg.empty()) {
      line.action = CommandLine::Action::kUsageError;
      line.error = "empty file name";
      return line;
    } else {
      line.file = arg;
    }
  }
  return line;
}

std::string help_text() {
  std::string text = "usage: zelvo [FILE]\n       zelvo COMMAND [ARGS...]\n\n";
  text += std::string(kProductName) +
          " opens its window, with FILE when one is given: a game record (SGF, NGF, UGF, UGI,\n"
          "GIB or MGT, at most 2 MB) opens in the editor, a board picture (PNG, JPEG or WebP,\n"
          "at most 25 MB) in the picture import.\n\ncommands:\n";
  for (const auto& command : kSubcommands) {
    std::string name(command.name);
    // Pads the name to ten columns: "serve" gets five spaces, and with the indent of two the
    // summary starts at column 12, matching the twelve spaces put after each line break below. A
    // longer name would be cut.
    name.resize(10, ' ');
    text += "  " + name;
    for (const char c : command.summary)
      text += c == '\n' ? std::string("\n            ") : std::string(1, c);
    text += "\n";
  }
  text +=
      "\noptions:\n"
      "  --help, -h  show this help and exit\n"
      "  --version   print the version and exit\n"
      "  --          the next argument is the file, even when it starts with \"-\"\n"
      "\nSettings live in $XDG_CONFIG_HOME/" +
      std::string(kAppId) + "/ (~/.config/" + std::string(kAppId) + "/).\n";
  return text;
}

std::string usage_error_text(const std::string& error) {
  return "zelvo: " + error + "\nTry 'zelvo --help' for more information.\n";
}

}  // namespace zelvo::host
