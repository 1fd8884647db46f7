// Output streams of a real child: line splitting, limits, the bounded queue and its back-pressure.
#include <gtest/gtest.h>

#include <algorithm>

#include "readers.hpp"
#include "test_support.hpp"

namespace zelvo::engine {
namespace {

using namespace testing;

// Starts a child engine in modes that print too much, too long or malformed output, and checks
// what comes out of the polls. Each running engine has two readers, one for standard output and
// one for standard error, and both feed the slot's bounded queue. Only polling makes room in it,
// so when a test polls, and when it deliberately waits, decides what it proves. Fetched events are
// gone from the queue, so tests that need them all collect them across polls.
constexpr int kStartupLogLines = 7;  // the test engine's standard error lines at start

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(test_engine().empty()) << "test engine not found"; }
  void TearDown() override {
    service.shutdown(slot);
    EXPECT_EQ(detail::live_readers(), 0u);  // joined by the stop
  }
  json poll() {
    EngineReply r = service.call(slot, "poll", json::object());
    EXPECT_TRUE(r.ok) << r.error;
    return r.value;
  }
  json poll_events() { return poll()["events"]; }  // a value: safe in a range-for
  void start(const std::string& mode) {
    EngineReply r = service.call(slot, "start", engine_payload(dir, mode));
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(r.ok) << r.error;
  }

  TempDir dir;
  EngineService service{user_texts()};
  EngineSlot slot{"/nonexistent/default_gtp.cfg"};
};

TEST_F(StreamTest, CrLfAndEmptyLines) {
  start("crlf");
  ASSERT_TRUE(service.call(slot, "send", json{{"commands", {"1 protocol_version"}}}).ok);
  auto events = poll_until(service, slot, [](auto& ev) { return gtp_lines(ev).size() >= 2; });
  // The carriage return is removed with the line feed, so the blank line arrives as an empty
  // string and not as "\r".
  EXPECT_EQ(gtp_lines(events), (std::vector<std::string>{"=1 2", ""}));
}

TEST_F(StreamTest, TwelveHundredEventsComeOutAs512And512And176) {
  fs::path done = dir.path / "done";
  // Short lines: the whole flood fits in the pipe, so once the engine has written it the readers
  // only need a moment to queue it.
  start("stdout-flood=" + std::to_string(1200 - kStartupLogLines) +
        ",line-bytes=20,flood-done=" + done.string());
  ASSERT_TRUE(eventually([&] { return fs::exists(done); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  // No poll may come before this point, as it would take events away and shift the sizes.
  std::vector<std::size_t> sizes;
  for (int i = 0; i < 4; ++i) sizes.push_back(poll()["events"].size());
  // 1193 flood lines and 7 log lines make 1200 events. A poll hands out at most 512, which leaves
  // 1200 - 1024 = 176 for the third and nothing for the fourth.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{512, 512, 176, 0}));
}

TEST_F(StreamTest, AFullQueueSlowsTheEngineWithoutLosingALine) {
  fs::path done = dir.path / "done";
  const int lines = 12000;  // 2.4 MB: more than the queue and the pipe hold together
  start("stdout-flood=" + std::to_string(lines) + ",flood-done=" + done.string());
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // The engine creates this file once its flood is written. Nothing has polled yet, so the engine
  // must still be stuck in a write.
  EXPECT_FALSE(fs::exists(done)) << "the engine was not held back";

  std::vector<std::string> got;
  ASSERT_TRUE(eventually([&] {
    for (auto& e : poll_events()) {
      if (e["type"] == "gtp") got.push_back(e["line"]);
    }
    return static_cast<int>(got.size()) >= lines;
  }));
  // The loop above stops at 12000 or more, so this equality also catches duplicated lines. The
  // numbers checked below then prove the order.
  ASSERT_EQ(static_cast<int>(got.size()), lines);
  for (int i = 0; i < lines; ++i) {
    char head[32];
    std::snprintf(head, sizeof head, "flood %06d ", i + 1);
    ASSERT_TRUE(got[i].starts_with(head)) << i << ": " << got[i].substr(0, 20);
    ASSERT_EQ(got[i].size(), 200u);
  }
  EXPECT_TRUE(eventually([&] { return fs::exists(done); }));
}

TEST_F(StreamTest, RestartWhileReadersAreBlockedEndsTheOldReaders) {
  start("stdout-flood=30000");
  EXPECT_EQ(detail::live_readers(), 2u);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // queue full, readers waiting
  // The old readers are waiting for room that no poll will make, so the restart has to wake them
  // before it can join them; otherwise it would hang here.
  start("");
  EXPECT_EQ(detail::live_readers(), 2u);  // the old pair was joined by the restart
  ASSERT_TRUE(service.call(slot, "send", json{{"commands", {"1 name"}}}).ok);
  auto events = poll_until(service, slot, [](auto& ev) { return has_gtp(ev, "=1 KataGo"); });
  for (auto& l : gtp_lines(events)) EXPECT_FALSE(l.starts_with("flood")) << l.substr(0, 20);
}

TEST_F(StreamTest, OverlongStdoutLineEndsStdoutReadingOnly) {
  struct Case {
    long bytes;
    bool delivered;
  };
  // 4,194,304 bytes is 4 × 1024 × 1024, the longest line still delivered, not counting its line
  // end. One byte more ends the reading. The second case restarts the engine in the same slot.
  for (Case c : {Case{4'194'304, true}, Case{4'194'305, false}}) {
    start("long-line=" + std::to_string(c.bytes));
    ASSERT_TRUE(service.call(slot, "send", json{{"commands", {"1 name"}}}).ok);
    // Either outcome ends the wait: the notice for the overlong line, or the answer to the
    // command. Waiting for the answer alone would run into the timeout in the second case.
    auto events = poll_until(service, slot, [](auto& ev) {
      for (auto& e : ev) {
        if (e["type"] == "log" && e["message"] == "解析応答が長すぎます") return true;
      }
      return has_gtp(ev, "=1 KataGo");
    });
    auto lines = gtp_lines(events);
    if (c.delivered) {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.front(), std::string(4'194'304, 'x'));
    } else {
      EXPECT_TRUE(lines.empty());
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      for (auto& e : poll_events()) EXPECT_NE(e["type"], "gtp");  // stdout is no longer read
    }
  }
}

TEST_F(StreamTest, InvalidUtf8EndsTheReadingOfThatStream) {
  start("bad-utf8,bad-utf8-stderr");
  ASSERT_TRUE(service.call(slot, "send", json{{"commands", {"1 name"}}}).ok);
  std::vector<std::string> logs;
  std::vector<json> gtp;
  auto collect = [&] {
    for (auto& e : poll_events()) {
      if (e["type"] == "log") logs.push_back(e["message"]);
      if (e["type"] == "gtp") gtp.push_back(e);
    }
  };
  // Each stream ends with a notice of why it is no longer read.
  ASSERT_TRUE(eventually([&] { return collect(), logs.size() >= 4; }));
  // Gives lines that wrongly follow the notices time to show up before the final collection.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  collect();
  EXPECT_TRUE(gtp.empty());
  // The two streams are read independently, so the order in which their notices arrive is not
  // fixed.
  std::sort(logs.begin(), logs.end());
  std::vector<std::string> expected{
      "KataGo v1.17.2 (test engine)",
      "Using TrompTaylor rules initially, unless GTP/GUI overrides this",
      "エンジンの出力がUTF-8ではないため、以後の解析応答を読みません",
      "エンジンのログ出力がUTF-8ではないため、以後のログを読みません"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(logs, expected);
}

TEST_F(StreamTest, StderrFloodArrivesWholeAndLongStderrLinesAreCut) {
  start("stderr-flood=6000,stderr-line=5000");
  std::vector<std::string> logs;
  ASSERT_TRUE(eventually([&] {
    for (auto& e : poll_events()) logs.push_back(e["message"]);
    return !logs.empty() && logs.back() == "GTP ready, beginning main protocol loop";
  }));
  // 6000 flood lines, 7 startup lines and the one long line make 6008.
  ASSERT_EQ(logs.size(), 6000u + kStartupLogLines + 1);
  for (int i = 1; i <= 6000; ++i) {
    ASSERT_TRUE(logs[i + 1].starts_with("Tuning " + std::to_string(i) + "/6000 ")) << logs[i + 1];
  }
  std::string cut;
  // The limit counts characters and not bytes: 4000 characters of three bytes each remain, 12,000
  // bytes in all.
  for (int i = 0; i < 4000; ++i) cut += "\xE3\x81\x82";
  EXPECT_EQ(logs[6002], cut);
}

}  // namespace
}  // namespace zelvo::engine
