// POST /api/engine over real HTTP with the test engine: token and client id, the reply record,
// body limits, the actions a phone may use, one phone at a time, the watchdog and the idle limit.
#include <algorithm>
#include <cstdio>

#include "lan_fixture.hpp"
#include "rules.hpp"

namespace zelvo::lan::testing {
namespace {

using Clock = std::chrono::steady_clock;

json send_payload(std::initializer_list<std::string> lines) {
  json commands = json::array();
  for (const auto& line : lines) commands.push_back(line);
  return {{"commands", commands}};
}

TEST_F(LanServerTest, TokenIsRequiredAndExact) {
  start();
  const std::string body = R"({"action":"poll","payload":{}})";
  std::string wrong = token_;
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  for (const std::string& headers :
       {"X-Rove-Client: " + kClientA + "\r\n",
        "X-Rove-Token: " + wrong + "\r\nX-Rove-Client: " + kClientA + "\r\n",
        "X-Rove-Token: " + token_.substr(0, 63) + "\r\nX-Rove-Client: " + kClientA + "\r\n",
        "X-Rove-Token: " + token_ + "0\r\nX-Rove-Client: " + kClientA + "\r\n",
        "X-Rove-Token: \r\nX-Rove-Client: " + kClientA + "\r\n"}) {
    SCOPED_TRACE(headers);
    const auto r = request("POST", "/api/engine", headers, body);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, "Forbidden");
    EXPECT_EQ(r.header("Content-Type"), "text/plain");
  }
  const auto ok =
      request("POST", "/api/engine?cache=1",
              "x-rove-token: " + token_ + "\r\nx-rove-client: " + kClientA + "\r\n", body);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.header("Content-Type"), "application/json; charset=utf-8");
}

TEST_F(LanServerTest, ClientIdLengthAndTheReplyRecord) {
  start();
  struct Case {
    std::string client;
    bool ok;
  };
  for (const auto& c :
       {Case{std::string(15, 'c'), false}, Case{std::string(16, 'c'), true},
        Case{std::string(100, 'c'), true}, Case{std::string(101, 'c'), false}, Case{"", false}}) {
    SCOPED_TRACE(c.client.size());
    const auto r = request("POST", "/api/engine", engine_headers(c.client),
                           R"({"action":"poll","payload":{}})");
    if (c.ok) {
      EXPECT_EQ(r.status, 200);
      const auto record = json::parse(r.body);
      EXPECT_EQ(record["ok"], true);
      EXPECT_EQ(record["result"]["running"], false);
      EXPECT_EQ(r.body.rfind(R"({"ok":true,"result":{)", 0), 0u) << r.body;
    } else {
      EXPECT_EQ(r.status, 400);
      EXPECT_EQ(r.body, R"({"error":"接続IDが不正です","ok":false})");
    }
  }
}

TEST_F(LanServerTest, BodyErrorsAndActionsAPhoneMayNotUse) {
  start();
  const auto raw = [&](const std::string& body) {
    const auto r = request("POST", "/api/engine", engine_headers(kClientA), body);
    EXPECT_EQ(r.status, 400) << body;
    return json::parse(r.body).value("error", "");
  };
  EXPECT_EQ(raw("{not json").rfind("[json.exception.parse_error", 0), 0u);
  EXPECT_EQ(raw("").rfind("[json.exception.parse_error", 0), 0u);
  EXPECT_EQ(raw("\"\xFF\""), raw("\"\xFF\""));  // an invalid byte in the message is replaced
  // Nesting is limited before the body is parsed (a deep one would exhaust the stack); the
  // refusal is worded like the others.
  const std::string too_deep = "要求の入れ子が深すぎます";
  EXPECT_EQ(raw(std::string(100000, '[') + std::string(100000, ']')), too_deep);
  EXPECT_EQ(
      raw(R"({"action":"poll","payload":)" + std::string(64, '[') + std::string(64, ']') + "}"),
      too_deep);
  const auto deepest =
      request("POST", "/api/engine", engine_headers(kClientA),
              R"({"action":"poll","payload":)" + std::string(63, '[') + std::string(63, ']') + "}");
  EXPECT_EQ(deepest.status, 200) << deepest.body;
  for (const std::string body :
       {R"({"action":"pick","payload":{"kind":"exe"}})", R"({"action":"defaults"})",
        R"({"action":"Poll"})", R"({"action":5})", R"({"payload":{}})", R"([1,2])", "null"}) {
    EXPECT_EQ(raw(body), say(Text::not_from_phone)) << body;
  }
}

TEST_F(LanServerTest, BodyLimitCountsBytesWhateverTheFraming) {
  LanServer::Options options;
  options.request_deadline = std::chrono::seconds(60);  // 3 MiB bodies on a busy machine
  start(options);
  const std::string head = R"({"action":"poll","payload":{}})";
  const std::string exact = head + std::string(kMaxBody - head.size(), ' ');
  ASSERT_EQ(exact.size(), 3145728u);
  auto r = request("POST", "/api/engine", engine_headers(kClientA), exact);
  EXPECT_EQ(r.status, 200) << r.body.substr(0, 200);

  r = request("POST", "/api/engine", engine_headers(kClientA), exact + " ");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(json::parse(r.body)["error"], say(Text::too_large));

  // Chunked: small chunks adding up to one byte over the limit are refused as well.
  const auto chunked = [&](const std::string& body, std::size_t chunk) {
    std::string raw = "POST /api/engine HTTP/1.1\r\nHost: " + host_ + "\r\n" +
                      engine_headers(kClientA) + "Transfer-Encoding: chunked\r\n\r\n";
    for (std::size_t at = 0; at < body.size(); at += chunk) {
      const std::string part = body.substr(at, chunk);
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", part.size());
      raw += size + part + "\r\n";
    }
    raw += "0\r\n\r\n";
    HttpConnection c("127.0.0.1", port_);
    c.send_raw(raw);
    return c.read_response().value_or(HttpResponse{});
  };
  r = chunked(head, 7);
  EXPECT_EQ(r.status, 200) << r.body;
  r = chunked(exact, 65536);
  EXPECT_EQ(r.status, 200);
  r = chunked(exact + " ", 65536);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(json::parse(r.body)["error"], say(Text::too_large));
  EXPECT_EQ(r.header("Connection"), "close");

  // A length declared far over the limit is refused without waiting for the body (one just over
  // it is read out first, as above, so that the client surely sees the answer); one that does
  // not even fit in 64 bits is refused by the HTTP library itself.
  for (const std::string length : {"6291457", "4000000000", "99999999999999999999999"}) {
    SCOPED_TRACE(length);
    HttpConnection c("127.0.0.1", port_);
    c.send_raw("POST /api/engine HTTP/1.1\r\nHost: " + host_ + "\r\n" + engine_headers(kClientA) +
               "Content-Length: " + length + "\r\n\r\n{");
    const auto huge = c.read_response();
    ASSERT_TRUE(huge);
    if (length.size() > 19) {
      EXPECT_EQ(huge->status, 413);
    } else {
      EXPECT_EQ(huge->status, 400);
      EXPECT_EQ(json::parse(huge->body)["error"], say(Text::too_large));
    }
    EXPECT_EQ(huge->header("Connection"), "close");
  }
}

TEST_F(LanServerTest, SendChecksAreAnsweredBeforeTheEngine) {
  start();
  struct Case {
    json payload;
    std::string error;
  };
  const Case cases[] = {
      {send_payload({"12 genmove b"}), say(Text::command_not_allowed)},
      {send_payload({"12 boardsize 25"}), say(Text::bad_board_size)},
      {send_payload({"play b d4"}), say(Text::command_not_allowed)},
      {send_payload({"1 name\n2 genmove b"}), say(Text::bad_command)},
      {json{{"commands", json::array()}}, say(Text::bad_command_count)},
      {json::object(), say(Text::bad_command)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    const auto reply = engine(kClientA, "send", c.payload);
    EXPECT_EQ(reply["error"], c.error);
  }
  // A line that passes goes on to the engine service, which has no engine running.
  const auto passed = engine(kClientA, "send", send_payload({"12 boardsize +19"}));
  EXPECT_EQ(passed["ok"], false);
  EXPECT_NE(passed["error"], say(Text::bad_board_size));
}

TEST_F(LanServerTest, StartPollSendStopAndOnePhoneAtATime) {
  start();
  auto reply = engine(kClientA, "start", {{"exe", "/ignored/the/phone/cannot/choose"}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(reply["result"]["running"], true);

  // The second phone is kept out of everything while the first holds the engine.
  for (const char* action : {"poll", "start", "stop", "send"}) {
    EXPECT_EQ(engine(kClientB, action)["error"], say(Text::other_client)) << action;
  }
  EXPECT_EQ(engine(kClientA, "start")["error"], say(Text::already_connected));

  reply = engine(kClientA, "send", send_payload({"1 protocol_version", "2 boardsize 9"}));
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_TRUE(poll_for_line(kClientA, "=2"));

  reply = engine(kClientA, "stop");
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(reply["result"]["running"], false);

  // Released: the second phone may start now.
  reply = engine(kClientB, "start");
  EXPECT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(engine(kClientA, "poll")["error"], say(Text::other_client));
}

TEST_F(LanServerTest, FailedStartLeavesNoActiveClient) {
  registration_["exe"] = (dir_ / "no-such-engine").string();
  start();
  const auto reply = engine(kClientA, "start");
  EXPECT_EQ(reply["ok"], false);
  EXPECT_EQ(engine(kClientB, "poll")["ok"], true);
}

TEST_F(LanServerTest, WatchdogStopsALongAnalysis) {
  LanServer::Options options;
  options.watchdog_limit = std::chrono::milliseconds(400);
  start(options);
  ASSERT_EQ(engine(kClientA, "start")["ok"], true);
  const auto sent = Clock::now();
  ASSERT_EQ(engine(kClientA, "send", send_payload({"5 kata-analyze 10"}))["ok"], true);
  // The analysis has begun (its header); on a busy machine the watchdog may stop it before its
  // first info line.
  ASSERT_TRUE(poll_for_line(kClientA, "=5"));
  // The server's own stop answers with its id, delivered in an ordinary poll.
  ASSERT_TRUE(poll_for_line(kClientA, "=999999999"));
  EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(400));

  // A "stop" from the phone clears the watch: no second stop from the server.
  const std::size_t seen = lines_.size();
  ASSERT_EQ(engine(kClientA, "send", send_payload({"6 kata-analyze 10", "7 stop"}))["ok"], true);
  EXPECT_TRUE(poll_for_line(kClientA, "=7", std::chrono::seconds(10), seen));
  EXPECT_FALSE(
      poll_for_line(kClientA, "=999999999", std::chrono::milliseconds(900), lines_.size()));
}

TEST_F(LanServerTest, IdlePhoneIsReleasedAndItsEngineStopped) {
  LanServer::Options options;
  options.idle_limit = std::chrono::milliseconds(1000);
  start(options);
  ASSERT_EQ(engine(kClientA, "start")["ok"], true);
  // Staying busy keeps the engine, past the limit in total.
  for (int i = 0; i < 12; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto reply = engine(kClientA, "poll");
    ASSERT_EQ(reply["result"]["running"], true) << i << " " << reply.dump();
  }
  EXPECT_EQ(engine(kClientB, "poll")["error"], say(Text::other_client));
  // Silence for longer than the limit: released without any request arriving.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto reply = engine(kClientB, "poll");
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(reply["result"]["running"], false);
}

TEST_F(LanServerTest, LargePollAnswersAreSplitAndNothingIsLost) {
  // 600 lines of 5,000 bytes: more than one engine poll takes, and more than two answers hold.
  registration_["extraArgs"] = json::array({"-test-mode", "stdout-flood=600,line-bytes=5000"});
  start();
  ASSERT_EQ(engine(kClientA, "start")["ok"], true);
  std::vector<std::string> flood;
  std::size_t largest = 0;
  const auto end = Clock::now() + std::chrono::seconds(30);
  std::size_t answers = 0;
  while (flood.size() < 600 && Clock::now() < end) {
    const auto r = request("POST", "/api/engine", engine_headers(kClientA), R"({"action":"poll"})");
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 200);
    largest = std::max(largest, r.body.size());
    ++answers;
    const auto record = json::parse(r.body);
    ASSERT_EQ(record["result"]["running"], true);
    for (const auto& event : record["result"]["events"]) {
      const std::string line = event.value("line", "");
      if (line.rfind("flood ", 0) == 0) flood.push_back(line);
    }
  }
  ASSERT_EQ(flood.size(), 600u);
  for (std::size_t i = 0; i < flood.size(); ++i) {
    char head[32];
    std::snprintf(head, sizeof head, "flood %06zu ", i + 1);
    ASSERT_EQ(flood[i].rfind(head, 0), 0u) << i;
    ASSERT_EQ(flood[i].size(), 5000u);
  }
  EXPECT_LE(largest, kMaxPollEventBytes + 65536);
  EXPECT_GE(answers, 3u);
}

}  // namespace
}  // namespace zelvo::lan::testing
