// Clients that stall, dribble or hold engine work: each costs one connection for a short time,
// the connections of one address are limited, and none of them locks another client out.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "lan_fixture.hpp"
#include "rules.hpp"

namespace zelvo::lan::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A GET head of exactly `size` bytes (request line, headers and the blank line) with `headers`
// header lines, Host included; the last one pads the head to its size.
std::string head_of_size(const std::string& target, const std::string& host, std::size_t size,
                         std::size_t headers) {
  std::string head = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  for (std::size_t i = 2; i < headers; ++i) head += "X-H" + std::to_string(i) + ": v\r\n";
  const std::size_t rest = head.size() + std::string_view("X-Pad: \r\n\r\n").size();
  if (size < rest) return {};
  return head + "X-Pad: " + std::string(size - rest, 'a') + "\r\n\r\n";
}

TEST_F(LanServerTest, AHeadUpTo16KiBIsServedAndEveryLongerOneGets431) {
  start();
  const auto answer = [&](const std::string& target, std::size_t size, std::size_t headers) {
    HttpConnection c("127.0.0.1", port_);
    c.send_raw(head_of_size(target, host_, size, headers));
    return c.read_response().value_or(HttpResponse{});  // status 0: closed without an answer
  };
  struct Case {
    const char* target;
    std::size_t size;
    int status;
  };
  for (const Case& c :
       {Case{"/", 16000, 200}, Case{"/app.js", 16200, 200}, Case{"/", 16384, 200},
        Case{"/app.js", 16384, 200}, Case{"/", 16385, 431}, Case{"/app.js", 20000, 431}}) {
    SCOPED_TRACE(std::string(c.target) + " " + std::to_string(c.size));
    const auto r = answer(c.target, c.size, 2);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 431) {
      EXPECT_EQ(r.header("Connection"), "close");
    }
  }
  // Whatever the head's size and its number of lines (each line costs the server memory of its
  // own), it gets an answer: never a connection closed in silence.
  for (std::size_t headers : {2, 60, 250}) {
    for (std::size_t size = 15500; size <= 34000; size += 61) {
      const auto r = answer("/app.js", size, headers);
      ASSERT_TRUE(r.status == 200 || r.status == 431)
          << size << " bytes, " << headers << " lines: " << r.status;
      if (size > 16384) {
        ASSERT_EQ(r.status, 431) << size << " bytes, " << headers << " lines";
      } else if (headers <= 60) {
        ASSERT_EQ(r.status, 200) << size << " bytes, " << headers << " lines";
      }
    }
  }
}

TEST_F(LanServerTest, StalledClientsCostOneSlotEachForAShortTime) {
  LanServer::Options options;
  options.request_deadline = milliseconds(1500);
  start(options);
  // 32 clients of one address send half a request and stall.
  std::vector<std::unique_ptr<HttpConnection>> stalled;
  for (int i = 0; i < 32; ++i) {
    stalled.push_back(std::make_unique<HttpConnection>("127.0.0.1", port_, "127.0.1.1"));
    ASSERT_TRUE(stalled.back()->connected());
    stalled.back()->send_raw(half_request(host_));
  }
  const auto sent = Clock::now();
  // Everyone else is served at once: documents and the engine alike.
  EXPECT_EQ(request("GET", "/app.js").status, 200);
  EXPECT_EQ(engine(kClientA, "poll")["ok"], true);

  // All are closed by the deadline (those beyond the limit of one address at once).
  for (auto& c : stalled) EXPECT_TRUE(c->ended_within(milliseconds(6000)));
  const auto all_ended = Clock::now() - sent;
  EXPECT_GE(all_ended, milliseconds(1400));
  EXPECT_LT(all_ended, milliseconds(6000));

  // The deadline holds for the whole request: dribbling a byte now and then does not extend it.
  HttpConnection dribbler("127.0.0.1", port_, "127.0.1.2");
  const std::string raw = "GET /app.js HTTP/1.1\r\nX-Slow: " + std::string(200, 'z');
  const auto t0 = Clock::now();
  bool cut = false;
  for (std::size_t i = 0; i < raw.size() && !cut; ++i) {
    cut = !dribbler.send_raw(raw.substr(i, 1)) || dribbler.ended_within(milliseconds(100));
  }
  EXPECT_TRUE(cut);
  EXPECT_GE(Clock::now() - t0, milliseconds(1400));
  EXPECT_LT(Clock::now() - t0, milliseconds(6000));
}

TEST_F(LanServerTest, OneAddressGetsAtMostSixteenConnections) {
  start();
  std::vector<std::unique_ptr<HttpConnection>> clients;
  for (int i = 0; i < 20; ++i) {
    clients.push_back(std::make_unique<HttpConnection>("127.0.0.1", port_, "127.0.1.3"));
    clients.back()->send_raw(half_request(host_));
  }
  // The four beyond the limit are closed; the sixteen stay open (until the deadline).
  std::size_t ended = 0;
  for (auto& c : clients) ended += c->ended_within(milliseconds(300)) ? 1 : 0;
  EXPECT_EQ(ended, 4u);
}

TEST_F(LanServerTest, FiveHundredStalledConnectionsLeaveAPollFast) {
  allow_descriptors(4096);
  start();
  // 500 connections from 50 addresses, each served once (so it surely is open on the server's
  // side), then stalled in the middle of its next request.
  std::vector<std::unique_ptr<HttpConnection>> stalled;
  for (int a = 1; a <= 50; ++a) {
    const std::string source = "127.0.2." + std::to_string(a);
    for (int i = 0; i < 10; ++i) {
      auto c = std::make_unique<HttpConnection>("127.0.0.1", port_, source);
      ASSERT_TRUE(c->connected());
      ASSERT_TRUE(c->send_raw(build("GET", "/app.js", "", "")));
      const auto r = c->read_response();
      ASSERT_TRUE(r) << source << " #" << i;
      ASSERT_EQ(r->status, 200);
      c->send_raw(half_request(host_));
      stalled.push_back(std::move(c));
    }
  }
  ASSERT_EQ(engine(kClientA, "start")["ok"], true);
  std::vector<Clock::duration> times;
  for (int i = 0; i < 9; ++i) {
    const auto t0 = Clock::now();
    const auto reply = engine(kClientA, "poll");  // a fresh connection each time
    times.push_back(Clock::now() - t0);
    ASSERT_EQ(reply["ok"], true);
  }
  std::sort(times.begin(), times.end());
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  std::printf("poll beside 500 stalled connections: median %.2f ms, slowest %.2f ms\n",
              ms(times[times.size() / 2]), ms(times.back()));
  EXPECT_LT(times[times.size() / 2], milliseconds(100));
  EXPECT_EQ(engine(kClientA, "stop")["ok"], true);
}

TEST_F(LanServerTest, StalledUploadsHoldAtMostTheWorkSlots) {
  LanServer::Options options;
  options.request_deadline = milliseconds(1500);
  start(options);
  // Eight engine requests with the token send their head and part of the body, then stall.
  std::vector<std::unique_ptr<HttpConnection>> uploads;
  for (int i = 0; i < 8; ++i) {
    uploads.push_back(std::make_unique<HttpConnection>("127.0.0.1", port_, "127.0.1.4"));
    uploads.back()->send_raw(
        build("POST", "/api/engine", engine_headers(kClientA) + "Content-Length: 100\r\n", "") +
        R"({"action")");
  }
  // One more is refused at once, while documents are still served.
  const auto wait_for = [&](int status) {
    const auto end = Clock::now() + std::chrono::seconds(6);
    for (;;) {
      const auto r =
          request("POST", "/api/engine", engine_headers(kClientA), R"({"action":"poll"})");
      if (r.status == status || Clock::now() >= end) return r;
      std::this_thread::sleep_for(milliseconds(50));
    }
  };
  auto busy = wait_for(503);
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.header("Cache-Control"), "no-store");
  EXPECT_EQ(request("GET", "/app.js").status, 200);
  // The stalled uploads end at the deadline and free their slots.
  for (auto& c : uploads) EXPECT_TRUE(c->ended_within(milliseconds(6000)));
  EXPECT_EQ(wait_for(200).status, 200);
}

}  // namespace
}  // namespace zelvo::lan::testing
