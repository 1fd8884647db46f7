// Engine processes that misbehave: engines that stop reading, ignore SIGTERM or pause, see stray
// descriptors, outlive their parent, or print what cannot be delivered.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>

#include "readers.hpp"
#include "test_support.hpp"
#include "zelvo/engine/process.hpp"

extern char** environ;

namespace zelvo::engine {
namespace {

using namespace testing;
using Clock = std::chrono::steady_clock;

json fake_payload(const TempDir& dir, const std::string& mode) {
  json p = engine_payload(dir);
  p["exe"] = ZELVO_FAKE_ENGINE_PATH;
  p["extraArgs"] = {"-fake", mode};
  return p;
}

// Gone, or a zombie nobody has reaped yet (the container's init may not reap orphans).
bool process_gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close == std::string::npos || stat.substr(close + 2, 1) == "Z";
}

class ProcessTest : public ::testing::Test {
 protected:
  void TearDown() override {
    service.shutdown(slot);
    EXPECT_EQ(detail::live_readers(), 0u);  // joined by the stop
  }
  void start(const std::string& mode) {
    EngineReply r = service.call(slot, "start", fake_payload(dir, mode));
    ASSERT_TRUE(r.ok) << r.error;
  }
  // The first "gtp" line, split at spaces after its first word.
  std::vector<long> numbers_of_first_line() {
    auto events = poll_until(service, slot, [](auto& ev) { return !gtp_lines(ev).empty(); });
    std::vector<long> out;
    auto lines = gtp_lines(events);
    if (lines.empty()) return out;
    std::istringstream in(lines.front());
    std::string word;
    in >> word;
    for (long n; in >> n;) out.push_back(n);
    return out;
  }

  TempDir dir;
  EngineService service{user_texts()};
  EngineSlot slot{"/nonexistent/default_gtp.cfg"};
};

TEST_F(ProcessTest, AnEngineThatDoesNotReadBlocksNeitherSendNorStop) {
  struct Case {
    std::string mode;
    bool paused;
  };
  const json big = {{"commands", {"1 " + std::string(2'097'150, 'a')}}};  // 2,097,152 bytes
  for (const Case& c : {Case{"stuck", false}, Case{"stuck-hard", false}, Case{"stuck", true},
                        Case{"group", false}}) {
    SCOPED_TRACE(c.mode + (c.paused ? " paused" : ""));
    start(c.mode);
    auto pids = numbers_of_first_line();
    ASSERT_FALSE(pids.empty());
    if (c.paused) ::kill(static_cast<pid_t>(pids[0]), SIGSTOP);

    // Before a send could block, the engine is killed, which would end a blocked write.
    auto sends = std::async(std::launch::async, [&] {
      std::vector<EngineReply> replies;
      for (int i = 0; i < 3; ++i) replies.push_back(service.call(slot, "send", big));
      return replies;
    });
    if (sends.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ::kill(static_cast<pid_t>(pids[0]), SIGKILL);
      FAIL() << "send blocked";
    }
    auto replies = sends.get();
    EXPECT_TRUE(replies[0].ok) << replies[0].error;
    EXPECT_TRUE(replies[1].ok) << replies[1].error;
    ASSERT_FALSE(replies[2].ok);
    EXPECT_EQ(replies[2].error, "エンジンが入力を読み取っていません（未送信の命令が多すぎます）");
    EXPECT_TRUE(service.call(slot, "poll", json::object()).value["running"]);

    auto began = Clock::now();
    EngineReply stopped = service.call(slot, "stop", json::object());
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(2));
    EXPECT_TRUE(stopped.ok);
    for (long pid : pids) EXPECT_TRUE(eventually([&] { return process_gone(pid); })) << pid;
  }
}

TEST_F(ProcessTest, ChildrenGetOnlyTheThreeStandardStreams) {
  // A descriptor opened without close-on-exec, as libraries of a desktop program leave them.
  int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 3);
  start("fds");
  auto events = poll_until(service, slot, [](auto& ev) { return !gtp_lines(ev).empty(); });
  ::close(stray);
  ASSERT_FALSE(gtp_lines(events).empty());
  EXPECT_EQ(gtp_lines(events).front(), "fds 0 1 2");
}

TEST_F(ProcessTest, UndeliverableOutputIsDrainedSoThatTheEngineRunsOn) {
  struct Case {
    std::string mode;
    std::string_view notice;
  };
  for (const Case& c :
       {Case{"bad-utf8", "エンジンの出力がUTF-8ではないため、以後の解析応答を読みません"},
        Case{"bad-utf8-stderr", "エンジンのログ出力がUTF-8ではないため、以後のログを読みません"},
        Case{"long-line", "解析応答が長すぎます"}}) {
    SCOPED_TRACE(c.mode);
    start(c.mode);
    auto events = poll_until(service, slot,
                             [](auto& ev) { return !ev.empty() && ev.back()["type"] == "exit"; });
    ASSERT_FALSE(events.empty());
    // The engine wrote all of its output and ended by itself, not by SIGPIPE (141).
    EXPECT_EQ(events.back()["message"], "エンジンが終了しました（exit code: 0）");
    std::vector<std::string> logs;
    for (auto& e : events) {
      if (e["type"] == "log") logs.push_back(e["message"]);
    }
    EXPECT_EQ(logs, std::vector<std::string>{std::string(c.notice)});
    EXPECT_TRUE(gtp_lines(events).empty() || c.mode == "bad-utf8-stderr");
  }
}

TEST_F(ProcessTest, AnEngineThatPrintsAndEndsHasEveryLinePolledBeforeItsExit) {
  // 4,001 lines, more than the pipe and one poll hold: the engine has ended while most of them
  // are still in the pipe or the queue. A caller that stops at the exit must have them all.
  start("lines-then-exit");
  auto events = poll_until(service, slot,
                           [](auto& ev) { return !ev.empty() && ev.back()["type"] == "exit"; });
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["message"], "エンジンが終了しました（exit code: 0）");
  EXPECT_EQ(gtp_lines(events).size(), 4001u);
  EXPECT_EQ(service.call(slot, "poll", json::object()).value["running"], false);
}

TEST_F(ProcessTest, StopJoinsReadersInTheMiddleOfALineWhileAnotherProcessHoldsThePipes) {
  start("escape");
  auto pids = numbers_of_first_line();
  ASSERT_EQ(pids.size(), 2u);
  const pid_t helper = static_cast<pid_t>(pids[1]);
  // Both readers now wait for the rest of a line, and the engine's end will not end their
  // pipes: the helper, outside the engine's process group, holds them open.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(detail::live_readers(), 2u);
  auto stopped =
      std::async(std::launch::async, [&] { return service.call(slot, "stop", json::object()); });
  const bool returned = stopped.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  ::kill(helper, SIGKILL);  // ends the pipes, so that a stuck stop returns and the test can end
  ASSERT_TRUE(returned) << "stop waited for the pipes to end";
  EXPECT_TRUE(stopped.get().ok);
  EXPECT_EQ(detail::live_readers(), 0u);
  EXPECT_TRUE(eventually([&] { return process_gone(static_cast<pid_t>(pids[0])); }));
}

TEST(EngineLifetime, ASlotOrItsServiceGoingAwayEndsTheEngineAndJoinsItsReaders) {
  TempDir dir;
  // A slot destroyed while its engine floods it: the readers wait for room in the full queue.
  {
    EngineService service;
    EngineSlot slot("/nonexistent/default_gtp.cfg");
    ASSERT_TRUE(service.call(slot, "start", engine_payload(dir, "stdout-flood=30000")).ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(detail::live_readers(), 0u);

  // The service destroyed before its slot: the thread that started the engine ends, which kills
  // the engine; the slot, destroyed later, joins the readers.
  auto slot = std::make_unique<EngineSlot>("/nonexistent/default_gtp.cfg");
  pid_t engine = 0;
  {
    EngineService service;
    ASSERT_TRUE(service.call(*slot, "start", fake_payload(dir, "stuck")).ok);
    auto events = poll_until(service, *slot, [](auto& ev) { return !gtp_lines(ev).empty(); });
    ASSERT_FALSE(gtp_lines(events).empty());
    engine = static_cast<pid_t>(std::stol(gtp_lines(events).front().substr(4)));
  }
  EXPECT_TRUE(eventually([&] { return process_gone(engine); }));
  slot.reset();
  EXPECT_EQ(detail::live_readers(), 0u);
}

TEST(EngineParent, AnEngineDiesWithTheProgramThatStartedIt) {
  TempDir dir;
  engine_payload(dir);  // writes the model and configuration files
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string program = ZELVO_ENGINE_PARENT_PATH, engine = ZELVO_FAKE_ENGINE_PATH;
  std::string folder = dir.path.string();
  char* argv[] = {program.data(), engine.data(), folder.data(), nullptr};
  pid_t parent = 0;
  ASSERT_EQ(::posix_spawn(&parent, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);

  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  ASSERT_FALSE(line.empty()) << "the parent printed no engine pid";
  const pid_t engine_pid = static_cast<pid_t>(std::stol(line));

  // The thread that started the engine has ended: the engine must still run.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(process_gone(engine_pid));
  ::kill(parent, SIGKILL);
  int status = 0;
  ::waitpid(parent, &status, 0);
  const bool gone = eventually([&] { return process_gone(engine_pid); }, std::chrono::seconds(10));
  if (!gone) ::kill(engine_pid, SIGKILL);
  EXPECT_TRUE(gone) << "the engine outlived its parent";
}

}  // namespace
}  // namespace zelvo::engine
