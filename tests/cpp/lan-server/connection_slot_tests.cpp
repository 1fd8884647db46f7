// Connection slots under a flood of stalled clients: when every slot is taken, the connection that
// has waited longest for its request head makes room, and a phone that proved its token keeps its
// connection while unproven ones are there to close.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "lan_fixture.hpp"

namespace zelvo::lan::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class SlotTest : public LanServerTest {
 protected:
  // A phone's keep-alive connection that has proved the token with one poll.
  std::unique_ptr<HttpConnection> proven_phone(const std::string& source) {
    auto phone = std::make_unique<HttpConnection>("127.0.0.1", port_, source);
    EXPECT_TRUE(phone->connected());
    EXPECT_EQ(poll_on(*phone), 200);
    return phone;
  }
  // One poll on an open connection; its status, or 0 when the connection was closed.
  int poll_on(HttpConnection& c) {
    if (!c.send_raw(build("POST", "/api/engine", engine_headers(kClientA),
                          R"({"action":"poll","payload":{}})"))) {
      return 0;
    }
    const auto r = c.read_response();
    return r ? r->status : 0;
  }
};

TEST_F(SlotTest, AThousandStalledConnectionsLeaveAGoodClientAndThePhoneServedBeforeTheirDeadline) {
  allow_descriptors(4096);
  start();
  auto phone = proven_phone("127.0.6.1");
  // 1,000 connections from 64 addresses (at most 16 each) send half a head and stall: more than
  // the server's 512 slots.
  std::vector<std::unique_ptr<HttpConnection>> stalled;
  for (int i = 0; i < 1000; ++i) {
    stalled.push_back(std::make_unique<HttpConnection>("127.0.0.1", port_,
                                                       "127.0.4." + std::to_string(1 + i % 64)));
    ASSERT_TRUE(stalled.back()->connected()) << i;
    stalled.back()->send_raw(half_request(host_));
  }
  // Without room made, the good client would wait for the stalled heads' 10 s deadline. An
  // optimised build answers within a second; the bound leaves room for sanitizer builds on a busy
  // machine and still tells the two apart. The times are printed for the record.
  auto t0 = Clock::now();
  EXPECT_EQ(request("GET", "/app.js").status, 200);
  const auto client_wait = Clock::now() - t0;
  EXPECT_LT(client_wait, milliseconds(5000));
  // The phone's connection, the oldest of all, was kept.
  t0 = Clock::now();
  EXPECT_EQ(poll_on(*phone), 200);
  const auto phone_wait = Clock::now() - t0;
  EXPECT_LT(phone_wait, milliseconds(5000));
  std::printf("good client answered in %lld ms, phone in %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<milliseconds>(client_wait).count()),
              static_cast<long long>(std::chrono::duration_cast<milliseconds>(phone_wait).count()));
}

TEST_F(SlotTest, TheLongestWaitingUnprovenConnectionMakesRoom) {
  LanServer::Options options;
  options.max_connections = 8;
  start(options);
  auto phone = proven_phone("127.0.6.2");
  // Twelve connections, each served once (so that the server has surely taken it, in this
  // order), then stalled in the middle of their next head. The phone and the first seven fill
  // the eight slots; each later one closes the unproven connection that has waited longest.
  std::vector<std::unique_ptr<HttpConnection>> stalled;
  for (int i = 0; i < 12; ++i) {
    auto c = std::make_unique<HttpConnection>("127.0.0.1", port_,
                                              "127.0.5." + std::to_string(1 + i % 3));
    ASSERT_TRUE(c->send_raw(build("GET", "/app.js", "", "")));
    const auto r = c->read_response();
    ASSERT_TRUE(r) << i;
    ASSERT_EQ(r->status, 200);
    c->send_raw(half_request(host_));
    stalled.push_back(std::move(c));
  }
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(stalled[i]->ended_within(milliseconds(5000))) << i;
  for (int i = 5; i < 12; ++i) EXPECT_FALSE(stalled[i]->ended_within(milliseconds(200))) << i;
  EXPECT_EQ(poll_on(*phone), 200);
  // A good client takes the slot of the next one in line.
  EXPECT_EQ(request("GET", "/app.js").status, 200);
  EXPECT_TRUE(stalled[5]->ended_within(milliseconds(5000)));
  EXPECT_FALSE(stalled[6]->ended_within(milliseconds(200)));
}

}  // namespace
}  // namespace zelvo::lan::testing
