// A window shell without a window for the host tests: it records scripts, evaluations, exit
// requests and window operations, and answers evaluations at once (or never). Safe to call from
// any thread; the wait_ helpers wait for what another thread does.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "window_shell.h"

namespace zelvo::host {

class FakeShell final : public WindowShell {
 public:
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> scripts;    // run_script, in order (guarded by mutex)
  std::vector<std::string> evaluated;  // evaluate's bodies, in order (guarded by mutex)
  std::vector<std::string> dialogs_driven;
  std::atomic<int> exits = 0, forwards = 0, evaluations = 0;
  std::pair<bool, std::string> evaluate_answer{true, "true"};
  bool page_stuck = false;  // evaluations never answer

  int run(const ShellOptions&, ShellEvents) override { return 0; }
  void post(std::function<void()> fn) override { fn(); }
  void run_script(std::string script) override {
    std::lock_guard lock(mutex);
    scripts.push_back(std::move(script));
    changed.notify_all();
  }
  void evaluate(std::string body, std::function<void(bool, std::string)> done) override {
    {
      std::lock_guard lock(mutex);
      evaluated.push_back(std::move(body));
      ++evaluations;
      changed.notify_all();
    }
    if (!page_stuck) done(evaluate_answer.first, evaluate_answer.second);
  }
  void request_exit() override {
    std::lock_guard lock(mutex);
    ++exits;
    changed.notify_all();
  }
  std::optional<Size> outer_size() override { return std::nullopt; }
  std::optional<Size> inner_size() override { return std::nullopt; }
  std::optional<Size> monitor_size() override { return std::nullopt; }
  bool set_minimum_inner_size(Size) override { return false; }
  bool set_inner_size(Size) override { return false; }
  bool center() override { return false; }
  void bring_forward() override { ++forwards; }
  NativeDialogs* dialogs() override { return nullptr; }
  void drive_dialog(std::string request, std::function<void(std::string)> done) override {
    {
      std::lock_guard lock(mutex);
      dialogs_driven.push_back(std::move(request));
      changed.notify_all();
    }
    done(R"({"open":false})");
  }

  std::string wait_for_script(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return scripts.size() >= count; });
    return scripts.size() >= count ? scripts[count - 1] : "";
  }
  // Waits until `done()` holds (checked under the lock); false after 20 s.
  template <class Done>
  bool wait_until(Done done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), done);
  }
};

}  // namespace zelvo::host
