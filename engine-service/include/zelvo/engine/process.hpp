// Child processes behind a small interface, so the slot logic does not depend on the platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zelvo/engine/texts.hpp"

namespace zelvo::engine {

// The reading end of one of the child's output pipes, read by one reader thread.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // Blocks until some bytes are available; returns their count, 0 at the end of the stream, or -1
  // on a read error (which the readers treat like the end).
  virtual std::ptrdiff_t read(char* buffer, std::size_t size) = 0;
  // Any thread: a read blocked now, and every later read, returns 0 at once, so that its reader
  // can be joined even while some other process still holds the pipe open.
  virtual void cancel() = 0;
};

// The outcome of a non-blocking "has it ended?" question.
struct ExitCheck {
  bool ended = false;
  std::uint32_t code = 0;  // meaningful when ended
  std::string error;       // non-empty when the question itself failed
};

// A running child with three piped standard streams.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;  // a live child is killed and reaped
  // Hands all bytes to the child's standard input without ever blocking: what the pipe does not
  // take now is kept, in order, and written by later calls (flush_stdin). Fails with the system's
  // error (system_error), or with input_backlog_full when the bytes kept back would pass their
  // limit; then nothing of `bytes` is written.
  virtual std::optional<Failure> write_stdin(std::string_view bytes) = 0;
  // Writes as much of the kept-back input as the pipe takes now, without blocking.
  virtual void flush_stdin() {}
  virtual void close_stdin() = 0;
  // Hands over the output pipes (each may be taken once).
  virtual std::unique_ptr<InputStream> take_stdout() = 0;
  virtual std::unique_ptr<InputStream> take_stderr() = 0;
  // Non-blocking: has the process ended? Reaps it when it has.
  virtual ExitCheck try_wait() = 0;
  // Ends the process and its process group: SIGTERM, then SIGKILL when it has not ended within a
  // short grace, so that it returns within two seconds whatever the process does (a paused or
  // stuck process included). A process that has already ended is not an error.
  virtual void terminate() = 0;
  // Blocks until the process has ended and reaps it.
  virtual void wait() = 0;
};

struct SpawnRequest {
  std::filesystem::path program;
  std::vector<std::string> args;  // argv[1..]
  std::filesystem::path workdir;
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts the program (never through a shell). Returns the child or the system's error text.
  virtual std::variant<std::unique_ptr<ChildProcess>, std::string> spawn(
      const SpawnRequest& request) = 0;
};

// Real child processes. Each child:
// - has only the three pipes as file descriptors 0-2; every other descriptor is closed;
// - leads a process group of its own, which is ended as a whole;
// - dies with this process (PR_SET_PDEATHSIG). The signal follows the thread that started the
//   child, so every child of a launcher is started by one thread the launcher owns: it lives as
//   long as the launcher, and the launcher's destructor ends and joins it, which also ends the
//   children still running;
// - starts with no blocked signals and SIGPIPE, SIGINT, SIGTERM, SIGHUP and SIGQUIT at default.
// Writes to its standard input never block (see write_stdin). An exit status is the exit code, or
// 128 + the signal number for a child ended by a signal.
std::shared_ptr<ProcessLauncher> posix_launcher();

// Most bytes of standard input kept back for an engine that does not read them.
inline constexpr std::size_t kMaxPendingInput = 4'194'304;

}  // namespace zelvo::engine
