// The command line: which action each argument list asks for, and the help text.
#include <gtest/gtest.h>

#include "command_line.h"

namespace zelvo::host {
namespace {

using Action = CommandLine::Action;

TEST(CommandLine, ArgumentListsAndTheirActions) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    // Empty when no file name was accepted, which differs from an empty name.
    std::optional<std::string> file;
    bool test_hook;
    std::string error;
  };
  // After -- even --help is a file name, and a lone - is one without it. A file read before --help
  // or before the error stays set: with a.sgf b.sgf the result still holds a.sgf. With -x a.sgf
  // the name after the bad option is not recorded.
  const Case cases[] = {
      {{}, Action::kWindow, std::nullopt, false, ""},
      {{"game.sgf"}, Action::kWindow, "game.sgf", false, ""},
      {{"対局 1.SGF"}, Action::kWindow, "対局 1.SGF", false, ""},
      {{"--test-hook", "a/b.sgf"}, Action::kWindow, "a/b.sgf", true, ""},
      {{"a/b.sgf", "--test-hook"}, Action::kWindow, "a/b.sgf", true, ""},
      {{"--", "-dash.sgf"}, Action::kWindow, "-dash.sgf", false, ""},
      {{"--", "--help"}, Action::kWindow, "--help", false, ""},
      {{"-"}, Action::kWindow, "-", false, ""},
      {{"--help"}, Action::kHelp, std::nullopt, false, ""},
      {{"game.sgf", "-h"}, Action::kHelp, "game.sgf", false, ""},
      {{"--version"}, Action::kVersion, std::nullopt, false, ""},
      {{"--verbose"}, Action::kUsageError, std::nullopt, false, "unknown option --verbose"},
      {{"-x", "a.sgf"}, Action::kUsageError, std::nullopt, false, "unknown option -x"},
      {{"a.sgf", "b.sgf"}, Action::kUsageError, "a.sgf", false, "one file at a time"},
      {{""}, Action::kUsageError, std::nullopt, false, "empty file name"},
  };
  for (const auto& c : cases) {
    const auto line = parse_command_line(c.args);
    // Prints the arguments with quotes, so a failure tells the empty list from a list holding one
    // empty string.
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(line.action, c.action) << label;
    EXPECT_EQ(line.file, c.file) << label;
    EXPECT_EQ(line.test_hook, c.test_hook) << label;
    EXPECT_EQ(line.error, c.error) << label;
  }
}

TEST(CommandLine, HelpNamesTheCommandsAndOptions) {
  const std::string help = help_text();
  // rfind from position 0 can match only at the very start, so this checks the first line, not
  // just its presence.
  EXPECT_EQ(help.rfind("usage: zelvo [FILE]\n", 0), 0u) << help;
  // The line breaks and spaces are part of what is searched for: serve must begin an indented
  // line, and the list of formats must wrap after UGI. Rewrapping the help text means changing
  // these strings too.
  for (const char* word : {"\n  serve ", "zelvo serve --help", "--help, -h", "--version",
                           "SGF, NGF, UGF, UGI,\nGIB or MGT", "app.zelvo.desktop"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  // The test hook is for the test suites only.
  EXPECT_EQ(help.find("test-hook"), std::string::npos);
  // The program name, the hint and the final line break are added here, so the parser's error
  // strings above carry none of them.
  EXPECT_EQ(usage_error_text("one file at a time"),
            "zelvo: one file at a time\nTry 'zelvo --help' for more information.\n");
}

}  // namespace
}  // namespace zelvo::host
