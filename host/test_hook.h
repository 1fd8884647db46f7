// The test hook of `zelvo --test-hook`, for automated tests only. It reads requests, one JSON
// text a line, from a descriptor (standard input in the program):
//   {"id":N,"script":"..."}   runs the script as the body of an async function in the page and
//                             writes {"id":N,"ok":…,"value":…} (or "error") when it has finished;
//   {"id":N,"dialog":{…}}     answers the native dialog now open (WindowShell::drive_dialog);
// anything else is answered {"error":"bad request","id":…,"ok":false}. The end of the input asks
// the window to close. ready() writes {"event":"ready"}.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "window_shell.h"

namespace zelvo::host {

class TestHook {
 public:
  // Writes one message as a line; called from any thread, one call at a time.
  using Writer = std::function<void(const std::string& line)>;

  // Starts the reader thread.
  TestHook(WindowShell& shell, int input_fd, Writer write);
  // Stops reading (also while waiting for input) and joins the reader; scripts already handed
  // to the shell still write their answers when they finish.
  ~TestHook();
  TestHook(const TestHook&) = delete;
  TestHook& operator=(const TestHook&) = delete;

  void ready();

 private:
  void run();
  void handle(const std::string& line);

  WindowShell& shell_;
  const int input_;
  const Writer write_;
  int wake_ = -1;  // eventfd raised by the destructor
  std::thread reader_;
};

}  // namespace zelvo::host
