// Pieces of the engine service that need no child process.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <sstream>

#include "readers.hpp"
#include "utf8.hpp"
#include "zelvo/engine/launch_config.hpp"
#include "zelvo/engine/service.hpp"
#include "zelvo/engine/texts.hpp"

namespace zelvo::engine {
namespace {

using detail::LineSplitter;
using nlohmann::json;

// Calls the engine service's self-contained parts directly with literal input and compares exact
// results. The tests share no state and can run in any order. The line splitter is the one part
// that needs a source to read from: ChunkStream takes the place of a pipe, so a test decides where
// one read ends and the next begins.
TEST(Utf8, ValidatesLikeAStrictDecoder) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xE7\x9B\xA4 \xF0\x9F\x98\x80", true},  // 盤, an emoji
      {"\xC0\xAF", false},                      // overlong "/"
      {"\xE0\x80\xAF", false},                  // overlong
      {"\xED\xA0\x80", false},                  // surrogate
      {"\xF4\x90\x80\x80", false},              // above U+10FFFF
      {"\xE7\x9B", false},                      // cut short
      {"\xFF", false},
      {"a\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, CharacterPrefixLossyTextAndTrimming) {
  // The count is in characters and the result in bytes: two characters of three bytes each give 6.
  // Asking for more characters than there are gives the whole length, as the next line shows.
  EXPECT_EQ(detail::prefix_bytes("\xE3\x81\x82\xE3\x81\x82x", 2), 6u);
  EXPECT_EQ(detail::prefix_bytes("ab", 5), 2u);
  // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part of
  // the \xFF escape. The unfinished two-byte sequence at the end becomes one replacement
  // character, not two.
  EXPECT_EQ(detail::lossy_utf8("a\xFF"
                               "b\xE7\x9B"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(detail::lossy_utf8("\xE7\x9B\xA4"), "\xE7\x9B\xA4");
  EXPECT_EQ(detail::trim_space(" \t\xE3\x80\x80path \n"), "path");  // ideographic space too
  EXPECT_EQ(detail::trim_space("   "), "");
}

TEST(TextTable, SaysEachCodeWithItsDetailAndRefusesAnIncompleteTable) {
  enum class Code { plain, detailed };
  using Table = TextTable<Code, 2>;
  // The entries are deliberately out of order, since a text is found by its code and not by its
  // position.
  const Table table{{Code::detailed, "at ({}) and {}"}, {Code::plain, "plain"}};
  EXPECT_EQ(table.say(Code::plain, "left out"), "plain");
  // Only the first "{}" takes the detail; a second one stays as written.
  EXPECT_EQ(table.say(Code::detailed, "x"), "at (x) and {}");
  EXPECT_EQ(table.say(Code::detailed, "{}"), "at ({}) and {}");  // a detail is not read again
  EXPECT_EQ(table.say(Code::detailed), "at () and {}");
  EXPECT_THROW(Table({{Code::plain, "a"}}), std::invalid_argument);
  // The number of entries is right here, but one code appears twice and the other is missing. The
  // next table has both codes and one outside the range of 2.
  EXPECT_THROW(Table({{Code::plain, "a"}, {Code::plain, "b"}}), std::invalid_argument);
  EXPECT_THROW(Table({{Code::plain, "a"}, {Code::detailed, "b"}, {Code{2}, "c"}}),
               std::invalid_argument);
}

// Hands out fixed chunks, like a pipe that delivers partial writes.
class ChunkStream : public InputStream {
 public:
  // Chunks must not be empty: read() would return 0 for one, which means the end of the stream.
  explicit ChunkStream(std::deque<std::string> chunks) : chunks_(std::move(chunks)) {}
  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    if (chunks_.empty()) return 0;
    std::string& c = chunks_.front();
    // One call never joins two chunks, even if the buffer has room for more. What does not fit
    // stays at the front for the next call.
    std::size_t n = std::min(size, c.size());
    std::copy_n(c.data(), n, buffer);
    c.erase(0, n);
    if (c.empty()) chunks_.pop_front();
    return static_cast<std::ptrdiff_t>(n);
  }
  // Nothing to interrupt, as read() never waits.
  void cancel() override {}

 private:
  std::deque<std::string> chunks_;
};

TEST(LineSplitter, SplitsAcrossChunksAndKeepsTheLastUnterminatedLine) {
  // The cuts fall between "\r" and "\n" and inside a word, and one chunk holds the end of a line,
  // a blank line and the start of another. The splitter keeps line ends in its bytes, so the last
  // line is recognisable by having none.
  ChunkStream in({"=1 2\r", "\n\nin", "fo move\n", "tail"});
  LineSplitter split(in, 100);
  LineSplitter::Line line;
  std::vector<std::string> lines;
  while (split.next(line)) lines.push_back(line.bytes);
  EXPECT_EQ(lines, (std::vector<std::string>{"=1 2\r\n", "\n", "info move\n", "tail"}));
}

TEST(LineSplitter, CountsAndValidatesBeyondTheStoredPrefix) {
  std::string big(20000, 'x');
  // The first line has 20000 letters, one invalid byte and the line feed, 20002 bytes in all, of
  // which only 10 are stored. The bad byte lies far beyond those 10 and must still be noticed. The
  // second line shows that count and validity start afresh.
  ChunkStream in({big + "\xFF" + "\n", big + "\n"});
  LineSplitter split(in, 10);
  LineSplitter::Line line;
  ASSERT_TRUE(split.next(line));
  EXPECT_EQ(line.bytes.size(), 10u);
  EXPECT_EQ(line.length, 20002u);
  EXPECT_FALSE(line.valid_utf8);
  ASSERT_TRUE(split.next(line));
  EXPECT_EQ(line.length, 20001u);
  EXPECT_TRUE(line.valid_utf8);
  EXPECT_FALSE(split.next(line));
}

TEST(ExitStatus, DecimalOrHexadecimalWhenBit31IsSet) {
  EXPECT_EQ(format_exit_status(3), "exit code: 3");
  EXPECT_EQ(format_exit_status(137), "exit code: 137");
  // The largest value with bit 31 clear, so still decimal.
  EXPECT_EQ(format_exit_status(0x7FFFFFFF), "exit code: 2147483647");
  EXPECT_EQ(format_exit_status(0xC0000005), "exit code: 0xC0000005");
}

TEST(Session, ChoosesTheSlotFromThePayload) {
  EXPECT_EQ(session_of(json::object()), Session::analysis);
  // A missing or non-string session falls back to analysis, as does a payload that is no object. A
  // string has to match a known name exactly, including case, or there is no session at all.
  EXPECT_EQ(session_of(json{{"session", 2}}), Session::analysis);
  EXPECT_EQ(session_of(json{{"session", nullptr}}), Session::analysis);
  EXPECT_EQ(session_of(json::array()), Session::analysis);
  EXPECT_EQ(session_of(json{{"session", "black"}}), Session::black);
  EXPECT_EQ(session_of(json{{"session", "white"}}), Session::white);
  EXPECT_EQ(session_of(json{{"session", "batch"}}), Session::batch);
  EXPECT_EQ(session_of(json{{"session", "Black"}}), std::nullopt);
  EXPECT_EQ(session_of(json{{"session", "red"}}), std::nullopt);
}

TEST(EngineMeta, MembersComeOutInNameOrder) {
  // The missing modification time has to appear as null and not be left out. Perspective, protocol
  // and analysis support are not passed here, so the text below also fixes their defaults.
  EngineMeta m{"katago", "m.bin.gz", 12, std::nullopt, "a.cfg", "x = 1\n"};
  EXPECT_EQ(m.to_json().dump(),
            R"({"config":"a.cfg","configText":"x = 1\n","engine":"katago","kind":"katago",)"
            R"("model":"m.bin.gz","modelBytes":12,"modelModifiedUnix":null,)"
            R"("perspective":"BLACK","protocol":"GTP","supportsAnalysis":true})");
  m.model_modified_unix = 1700000000;
  EXPECT_EQ(m.to_json()["modelModifiedUnix"], 1700000000);
}

TEST(BuiltinConfig, ActiveSettingsAreExactlyTheFallbackTable) {
  std::map<std::string, std::string> active;
  std::istringstream in{std::string(builtin_gtp_config())};
  for (std::string line; std::getline(in, line);) {
    // Without a "#", find gives npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    auto eq = line.find('=');
    if (eq == std::string::npos) {
      // A line without "=" may hold only blanks once its comment is cut off, so a malformed
      // setting cannot slip through unnoticed.
      EXPECT_EQ(line.find_first_not_of(" \t"), std::string::npos) << line;
      continue;
    }
    auto trim = [](std::string s) {
      s.erase(0, s.find_first_not_of(' '));
      s.erase(s.find_last_not_of(' ') + 1);
      return s;
    };
    // emplace reports false for a key already present, so a setting given twice fails here.
    EXPECT_TRUE(active.emplace(trim(line.substr(0, eq)), trim(line.substr(eq + 1))).second);
  }
  const std::map<std::string, std::string> expected = {
      {"logDir", "gtp_logs"},
      {"logAllGTPCommunication", "true"},
      {"logSearchInfo", "true"},
      {"logSearchInfoForChosenMove", "false"},
      {"logToStderr", "false"},
      {"rules", "japanese"},
      {"allowResignation", "true"},
      {"resignThreshold", "-0.90"},
      {"resignConsecTurns", "3"},
      {"maxVisits", "500"},
      {"ponderingEnabled", "false"},
      {"maxTimePondering", "60.0"},
      {"lagBuffer", "1.0"},
      {"numSearchThreads", "1"},
      {"searchFactorAfterOnePass", "0.50"},
      {"searchFactorAfterTwoPass", "0.25"},
      {"searchFactorWhenWinning", "0.40"},
      {"searchFactorWhenWinningThreshold", "0.95"},
  };
  // Comparing whole maps catches a setting too many as well as one missing or changed.
  EXPECT_EQ(active, expected);
  EXPECT_TRUE(detail::is_valid_utf8(builtin_gtp_config()));
  EXPECT_LT(builtin_gtp_config().size(), 100'000u);
}

}  // namespace
}  // namespace zelvo::engine
