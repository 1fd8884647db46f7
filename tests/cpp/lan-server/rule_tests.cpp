// The LAN server's rules that need no socket: addresses, the token, content types, the remote
// marker, text repair, and the checks of a phone's GTP commands.
#include <gtest/gtest.h>

#include <set>

#include "rules.hpp"
#include "texts.h"
#include "zelvo/lan/server.hpp"

namespace zelvo::lan {
namespace {

using nlohmann::json;

// A "send" payload with these command lines.
json P(std::initializer_list<std::string> lines) {
  json commands = json::array();
  for (const auto& line : lines) commands.push_back(line);
  // The inner pair starts with a string, so the JSON library reads the double braces as an object
  // with one key, "commands", and not as a nested array.
  return {{"commands", commands}};
}

// Each address goes through the parser and the range check directly. Refused ones then go through
// LanServer::start as well, while accepted ones are never started, so the test opens no port for
// them. The 172 cases pin both edges of that range: a second number of 16 or 31 passes, 15 or 32
// does not.
TEST(LanAddress, StartRefusesAddressesOutsideTheHomeRanges) {
  struct Case {
    const char* text;
    std::optional<Text> refusal;  // nullopt: accepted by the checks
  };
  const Case cases[] = {
      {"192.168.1.10", {}},
      {"10.0.0.1", {}},
      {"172.16.0.1", {}},
      {"172.31.255.254", {}},
      {"127.0.0.1", {}},
      {"127.200.3.4", {}},
      {"172.32.0.5", Text::not_private},
      {"172.15.0.1", Text::not_private},
      {"8.8.8.8", Text::not_private},
      {"169.254.1.1", Text::not_private},
      {"192.169.0.1", Text::not_private},
      {"0.0.0.0", Text::not_private},
      {"abc", Text::no_address},
      {"", Text::no_address},
      {"192.168.1", Text::no_address},
      {"192.168.1.256", Text::no_address},
      {"192.168.01.1", Text::no_address},
      {" 192.168.1.1", Text::no_address},
      {"192.168.1.1.", Text::no_address},
      {"192.168.1.1:80", Text::no_address},
      {"1.2.3.4.5", Text::no_address},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_ipv4(c.text);
    // An empty optional never equals a value, so accepted addresses take the else branch together
    // with the well-formed but refused ones.
    if (c.refusal == Text::no_address) {
      EXPECT_FALSE(parsed);
    } else {
      // This has to be an ASSERT, because the next line dereferences the optional.
      ASSERT_TRUE(parsed);
      EXPECT_EQ(is_home_address(*parsed), !c.refusal);
    }
    if (c.refusal) {
      // Refused before anything listens, in the words the host hands the server.
      LanServer::Options options;
      options.texts = host::lan_texts();
      // The empty registration and the nonexistent configuration path are of no use for a launch
      // either, yet the expected message is the one about the address, so that check has to win.
      auto started = LanServer::start(c.text, json::object(), "/nonexistent.cfg", options);
      // std::get would throw on the other alternative, so the test stops here if a server came
      // back.
      ASSERT_TRUE(std::holds_alternative<std::string>(started));
      EXPECT_EQ(std::get<std::string>(started), host::lan_texts()->say(*c.refusal));
    }
  }
}

// Sixty-four hex digits can carry 256 bits, so a repeat among twenty tokens would mean that the
// generator is not producing fresh values.
TEST(LanToken, SixtyFourLowercaseHexDigitsAndFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const auto token = make_share_token();
    ASSERT_EQ(token.size(), 64u);
    for (char c : token) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << token;
    seen.insert(token);
  }
  // A set drops duplicates, so its size is 20 only if no token came twice.
  EXPECT_EQ(seen.size(), 20u);
}

TEST(LanRules, ContentTypeByEndOfPath) {
  EXPECT_EQ(content_type_of("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_of("core/rules.js"), "application/javascript; charset=utf-8");
  EXPECT_EQ(content_type_of("app.css"), "text/css; charset=utf-8");
  // The match is case-sensitive and needs the full ending: "x.HTML" and "page.htm" miss ".html",
  // and "app.jsx" contains ".js" without ending in it. Whatever is not recognised falls back to
  // the generic binary type.
  for (const char* other : {"LICENSE.txt", "a.sgf", "page.htm", "licenses/MIT", "x.HTML",
                            "icons/icon.svg", "app.jsx"}) {
    EXPECT_EQ(content_type_of(other), "application/octet-stream") << other;
  }
}

TEST(LanRules, RemoteMarkerBeforeEveryClosingHead) {
  EXPECT_EQ(insert_remote_marker("<head><title>t</title></head><body></body>"),
            "<head><title>t</title><meta name=\"rove-remote\" content=\"1\"></head><body></body>");
  EXPECT_EQ(insert_remote_marker("</head></head>"),
            "<meta name=\"rove-remote\" content=\"1\"></head>"
            "<meta name=\"rove-remote\" content=\"1\"></head>");
  // The search is case-sensitive, and text without a lowercase closing head comes back unchanged.
  EXPECT_EQ(insert_remote_marker("</HEAD> no head"), "</HEAD> no head");
}

TEST(LanRules, InvalidUtf8IsReplaced) {
  EXPECT_EQ(to_valid_utf8("碁 ok"), "碁 ok");
  // The literal is split after \xFF because a hex escape takes every hex digit that follows, and
  // "b" is one; joined, it would be read as \xFFb.
  EXPECT_EQ(to_valid_utf8("a\xFF"
                          "b"),
            "a\xEF\xBF\xBD"
            "b");
  // E7 A2 is a correct beginning of a three-byte character, so both bytes together become one
  // replacement mark. In the next two cases the second byte cannot follow the first, so each byte
  // gets its own mark.
  EXPECT_EQ(to_valid_utf8("\xE7\xA2"), "\xEF\xBF\xBD");              // cut short at the end
  EXPECT_EQ(to_valid_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong form
  EXPECT_EQ(to_valid_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

// Just the verdicts are checked here, not the timing. A shared prefix must not count as equal,
// hence the pair of different lengths.
TEST(LanRules, ConstantTimeEqual) {
  EXPECT_TRUE(constant_time_equal("abc", "abc"));
  EXPECT_FALSE(constant_time_equal("abc", "abd"));
  EXPECT_FALSE(constant_time_equal("abc", "abcd"));
  EXPECT_FALSE(constant_time_equal("", "a"));
}

TEST(LanRules, JsonNestingLimit) {
  // Builds openers followed by as many closers: depth 3 with square brackets gives "[[[]]]".
  const auto nested = [](std::size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  struct Case {
    std::string text;
    bool too_deep;
  };
  // The limit is inclusive: 64 levels pass and 65 fail, and an object around 63 arrays counts as
  // 64. The last case guards the counter against going below zero: if four stray closers took it
  // to -4, the 65 openers after them would peak at 61 and slip under the limit.
  const Case cases[] = {
      {"", false},
      {nested(64, '[', ']'), false},
      {nested(65, '[', ']'), true},
      {"{\"a\":" + nested(63, '[', ']') + "}", false},
      {"{\"a\":" + nested(64, '[', ']') + "}", true},
      {nested(100000, '[', ']'), true},
      {std::string(100000, '['), true},  // not even closed
      // Brackets inside strings do not nest, escaped quotes do not end the string.
      {"[\"" + std::string(100, '[') + "\"]", false},
      {"[\"\\\"" + std::string(100, '{') + "\"]", false},
      {"[\"\\\\\"" + std::string(100, '[') + "]", true},  // the backslash is escaped
      // Closers beyond the openers do not make room for more.
      {"]]]]" + nested(65, '{', '}'), true},
  };
  for (const auto& c : cases) {
    // Some texts are 100,000 characters or more, so the trace shows just the first 40.
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(json_nesting_exceeds(c.text, kMaxJsonDepth), c.too_deep);
  }
}

TEST(LanRules, PhoneCommandChecks) {
  struct Case {
    json payload;
    std::optional<Text> refusal;  // nullopt: passes
  };
  // The prefix "3 play b " takes 9 bytes, which leaves 31,991 for the filler; one more "x" makes
  // the first length that is refused.
  const std::string longest(32000 - 9, 'x');
  // A command needs a numeric id and a lowercase name from the allowed set. Board sizes 4 and 19
  // pass, while 3 and 25 fail; one plus sign or leading zeros are accepted. A line break inside an
  // entry is refused because GTP is line-based and the engine would see two commands. The NUL case
  // passes its length of 7 explicitly, or the string would end before the byte under test. The
  // last two cases show that the first bad line decides the message.
  const Case cases[] = {
      {P({"1 protocol_version"}), {}},
      {P({"12 boardsize +19"}), {}},
      {P({"12 boardsize 4", "13 boardsize 019 extra"}), {}},
      {P({"  7\tkata-analyze 50  "}), {}},
      {P({"3 play b " + longest}), {}},  // exactly 32,000 bytes
      {P({"3 play b " + longest + "x"}), Text::bad_command},
      {P({"12 genmove b"}), Text::command_not_allowed},
      {P({"play b d4"}), Text::command_not_allowed},
      {P({"12"}), Text::command_not_allowed},
      {P({""}), Text::command_not_allowed},
      {P({"1a play b d4"}), Text::command_not_allowed},
      {P({"-1 play b d4"}), Text::command_not_allowed},
      {P({"1 Play b d4"}), Text::command_not_allowed},
      {P({"12 boardsize 25"}), Text::bad_board_size},
      {P({"12 boardsize 3"}), Text::bad_board_size},
      {P({"12 boardsize"}), Text::bad_board_size},
      {P({"12 boardsize -9"}), Text::bad_board_size},
      {P({"12 boardsize ++9"}), Text::bad_board_size},
      {P({"12 boardsize 99999999999999999999"}), Text::bad_board_size},
      {P({"1 play b d4\n2 genmove b"}), Text::bad_command},
      {P({"1 play b d4\r"}), Text::bad_command},
      {P({std::string("1 name\0", 7)}), Text::bad_command},
      {{{"commands", json::array({"1 name", 5})}}, Text::bad_command},
      {{{"commands", json::array()}}, Text::bad_command_count},
      {{{"commands", "1 name"}}, Text::bad_command},
      {json::object(), Text::bad_command},
      {json(nullptr), Text::bad_command},
      {P({"1 name", "2 genmove b", "3 boardsize 30"}), Text::command_not_allowed},
      {P({"1 boardsize 30", "2 genmove b"}), Text::bad_board_size},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    EXPECT_EQ(check_phone_commands(c.payload), c.refusal);
  }
}

// The ids 0 to 2004 make 2005 commands, the largest batch that passes; the next one makes 2006 and
// is refused for its count.
TEST(LanRules, CommandCountLimits) {
  json commands = json::array();
  for (int i = 0; i < 2005; ++i) commands.push_back(std::to_string(i) + " clear_cache");
  EXPECT_FALSE(check_phone_commands({{"commands", commands}}));
  commands.push_back("2005 clear_cache");
  EXPECT_EQ(check_phone_commands({{"commands", commands}}), Text::bad_command_count);
}

// Lines are weighed in order and the last stop or analyze wins. Other commands do not count, so
// the komi after the stop leaves the result at stopped, and a lone play gives none.
TEST(LanRules, LastStopOrAnalyzeDecidesTheWatchdog) {
  EXPECT_EQ(analysis_change(P({"1 play b d4"})), AnalysisChange::none);
  EXPECT_EQ(analysis_change(P({"1 stop", "2 kata-analyze 50"})), AnalysisChange::started);
  EXPECT_EQ(analysis_change(P({"2 kata-analyze 50", "3 stop", "4 komi 6.5"})),
            AnalysisChange::stopped);
}

}  // namespace
}  // namespace zelvo::lan
