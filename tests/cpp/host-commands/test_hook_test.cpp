// The test hook's reader thread: requests from a pipe, answers as lines, the end of its input,
// and being stopped while it waits for input.
#include "test_hook.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "fake_shell.h"

namespace zelvo::host {
namespace {

using json = nlohmann::json;

struct Pipe {
  int read_end = -1, write_end = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    close_write();
    ::close(read_end);
  }
  void write(const std::string& text) const {
    EXPECT_EQ(::write(write_end, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void close_write() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
};

// The lines the hook wrote, parsed, guarded by the shell's lock (so that the shell's wait_until
// sees them).
struct Output {
  FakeShell& shell;
  std::vector<json> lines;
  TestHook::Writer writer() {
    return [this](const std::string& line) {
      std::lock_guard lock(shell.mutex);
      lines.push_back(json::parse(line));
      shell.changed.notify_all();
    };
  }
};

TEST(TestHook, AnswersEachRequestLineAndAsksToCloseAtTheEndOfItsInput) {
  FakeShell shell;
  shell.evaluate_answer = {true, R"({"x":1})"};
  Output out{shell, {}};
  Pipe input;
  TestHook hook(shell, input.read_end, out.writer());
  hook.ready();
  // Requests split across writes, a bad one, a dialog, and a last line without its end.
  input.write(R"({"id":1,"scr)");
  input.write("ipt\":\"return 1\"}\n{\"id\":2}\nnot json\n");
  input.write(R"({"id":3,"dialog":{"action":"query"}})"
              "\n"
              R"({"id":4,"script":"last"})");
  input.close_write();
  ASSERT_TRUE(shell.wait_until([&] { return shell.exits == 1 && out.lines.size() == 6; }));
  std::lock_guard lock(shell.mutex);
  EXPECT_EQ(shell.evaluated, (std::vector<std::string>{"return 1", "last"}));
  EXPECT_EQ(shell.dialogs_driven, std::vector<std::string>{R"({"action":"query"})"});
  EXPECT_EQ(out.lines, (std::vector<json>{
                           {{"event", "ready"}},
                           {{"id", 1}, {"ok", true}, {"value", {{"x", 1}}}},
                           {{"error", "bad request"}, {"id", 2}, {"ok", false}},
                           {{"error", "bad request"}, {"id", nullptr}, {"ok", false}},
                           {{"id", 3}, {"ok", true}, {"value", {{"open", false}}}},
                           {{"id", 4}, {"ok", true}, {"value", {{"x", 1}}}},
                       }));
}

TEST(TestHook, StoppingItWhileItWaitsForInputJoinsItsThread) {
  FakeShell shell;
  Output out{shell, {}};
  Pipe input;  // stays open: the hook waits for input until it is stopped
  auto hook = std::make_unique<TestHook>(shell, input.read_end, out.writer());
  input.write(R"({"id":1,"script":"x"})"
              "\n");
  ASSERT_TRUE(shell.wait_until([&] { return out.lines.size() == 1; }));
  const auto began = std::chrono::steady_clock::now();
  hook.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  EXPECT_EQ(shell.exits, 0);  // a stop is not the end of the input
}

}  // namespace
}  // namespace zelvo::host
