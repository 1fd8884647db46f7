// The LAN server's rules that need no socket: addresses, the token, content types, the remote
// marker, text repair, and the checks of a phone's GTP commands.
#include <gtest/gtest.h>

#include <set>

#include "rules.hpp"
#include "zelvo/lan/server.hpp"

namespace zelvo::lan {
namespace {

using nlohmann::json;

// A "send" payload with these command lines.
json P(std::initializer_list<std::string> lines) {
  json commands = json::array();
  for (const auto& line : lines) commands.push_back(line);
  return {{"commands", commands}};
}

TEST(LanAddress, StartRefusesAddressesOutsideTheHomeRanges) {
  struct Case {
    const char* text;
    std::string_view message;  // empty: accepted by the checks
  };
  const Case cases[] = {
      {"192.168.1.10", ""},
      {"10.0.0.1", ""},
      {"172.16.0.1", ""},
      {"172.31.255.254", ""},
      {"127.0.0.1", ""},
      {"127.200.3.4", ""},
      {"172.32.0.5", kNotPrivate},
      {"172.15.0.1", kNotPrivate},
      {"8.8.8.8", kNotPrivate},
      {"169.254.1.1", kNotPrivate},
      {"192.169.0.1", kNotPrivate},
      {"0.0.0.0", kNotPrivate},
      {"abc", kNoAddress},
      {"", kNoAddress},
      {"192.168.1", kNoAddress},
      {"192.168.1.256", kNoAddress},
      {"192.168.01.1", kNoAddress},
      {" 192.168.1.1", kNoAddress},
      {"192.168.1.1.", kNoAddress},
      {"192.168.1.1:80", kNoAddress},
      {"1.2.3.4.5", kNoAddress},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_ipv4(c.text);
    if (c.message == kNoAddress) {
      EXPECT_FALSE(parsed);
    } else {
      ASSERT_TRUE(parsed);
      EXPECT_EQ(is_home_address(*parsed), c.message.empty());
    }
    if (!c.message.empty()) {
      // Refused before anything listens.
      auto started = LanServer::start(c.text, json::object(), "/nonexistent.cfg");
      ASSERT_TRUE(std::holds_alternative<std::string>(started));
      EXPECT_EQ(std::get<std::string>(started), c.message);
    }
  }
}

TEST(LanToken, SixtyFourLowercaseHexDigitsAndFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const auto token = make_share_token();
    ASSERT_EQ(token.size(), 64u);
    for (char c : token) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST(LanRules, ContentTypeByEndOfPath) {
  EXPECT_EQ(content_type_of("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_of("core/rules.js"), "application/javascript; charset=utf-8");
  EXPECT_EQ(content_type_of("app.css"), "text/css; charset=utf-8");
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
  EXPECT_EQ(insert_remote_marker("</HEAD> no head"), "</HEAD> no head");
}

TEST(LanRules, InvalidUtf8IsReplaced) {
  EXPECT_EQ(to_valid_utf8("碁 ok"), "碁 ok");
  EXPECT_EQ(to_valid_utf8("a\xFF"
                          "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(to_valid_utf8("\xE7\xA2"), "\xEF\xBF\xBD");              // cut short at the end
  EXPECT_EQ(to_valid_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong form
  EXPECT_EQ(to_valid_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

TEST(LanRules, ConstantTimeEqual) {
  EXPECT_TRUE(constant_time_equal("abc", "abc"));
  EXPECT_FALSE(constant_time_equal("abc", "abd"));
  EXPECT_FALSE(constant_time_equal("abc", "abcd"));
  EXPECT_FALSE(constant_time_equal("", "a"));
}

TEST(LanRules, JsonNestingLimit) {
  const auto nested = [](std::size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  struct Case {
    std::string text;
    bool too_deep;
  };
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
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(json_nesting_exceeds(c.text, kMaxJsonDepth), c.too_deep);
  }
}

TEST(LanRules, PhoneCommandChecks) {
  struct Case {
    json payload;
    std::string_view message;  // empty: passes
  };
  const std::string longest(32000 - 9, 'x');
  const Case cases[] = {
      {P({"1 protocol_version"}), ""},
      {P({"12 boardsize +19"}), ""},
      {P({"12 boardsize 4", "13 boardsize 019 extra"}), ""},
      {P({"  7\tkata-analyze 50  "}), ""},
      {P({"3 play b " + longest}), ""},  // exactly 32,000 bytes
      {P({"3 play b " + longest + "x"}), kBadCommand},
      {P({"12 genmove b"}), kCommandNotAllowed},
      {P({"play b d4"}), kCommandNotAllowed},
      {P({"12"}), kCommandNotAllowed},
      {P({""}), kCommandNotAllowed},
      {P({"1a play b d4"}), kCommandNotAllowed},
      {P({"-1 play b d4"}), kCommandNotAllowed},
      {P({"1 Play b d4"}), kCommandNotAllowed},
      {P({"12 boardsize 25"}), kBadBoardSize},
      {P({"12 boardsize 3"}), kBadBoardSize},
      {P({"12 boardsize"}), kBadBoardSize},
      {P({"12 boardsize -9"}), kBadBoardSize},
      {P({"12 boardsize ++9"}), kBadBoardSize},
      {P({"12 boardsize 99999999999999999999"}), kBadBoardSize},
      {P({"1 play b d4\n2 genmove b"}), kBadCommand},
      {P({"1 play b d4\r"}), kBadCommand},
      {P({std::string("1 name\0", 7)}), kBadCommand},
      {{{"commands", json::array({"1 name", 5})}}, kBadCommand},
      {{{"commands", json::array()}}, kBadCommandCount},
      {{{"commands", "1 name"}}, kBadCommand},
      {json::object(), kBadCommand},
      {json(nullptr), kBadCommand},
      {P({"1 name", "2 genmove b", "3 boardsize 30"}), kCommandNotAllowed},
      {P({"1 boardsize 30", "2 genmove b"}), kBadBoardSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    const auto failure = check_phone_commands(c.payload);
    if (c.message.empty()) {
      EXPECT_FALSE(failure) << *failure;
    } else {
      ASSERT_TRUE(failure);
      EXPECT_EQ(*failure, c.message);
    }
  }
}

TEST(LanRules, CommandCountLimits) {
  json commands = json::array();
  for (int i = 0; i < 2005; ++i) commands.push_back(std::to_string(i) + " clear_cache");
  EXPECT_FALSE(check_phone_commands({{"commands", commands}}));
  commands.push_back("2005 clear_cache");
  EXPECT_EQ(check_phone_commands({{"commands", commands}}), kBadCommandCount);
}

TEST(LanRules, LastStopOrAnalyzeDecidesTheWatchdog) {
  EXPECT_EQ(analysis_change(P({"1 play b d4"})), AnalysisChange::none);
  EXPECT_EQ(analysis_change(P({"1 stop", "2 kata-analyze 50"})), AnalysisChange::started);
  EXPECT_EQ(analysis_change(P({"2 kata-analyze 50", "3 stop", "4 komi 6.5"})),
            AnalysisChange::stopped);
}

}  // namespace
}  // namespace zelvo::lan
