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

namespace zelvo::engine {

// The reading end of one of the child's output pipes. Owned by one reader thread.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // Blocks until some bytes are available; returns their count, 0 at the end of the stream, or -1
  // on a read error (which the readers treat like the end).
  virtual std::ptrdiff_t read(char* buffer, std::size_t size) = 0;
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
  // Writes all bytes to the child's standard input. Returns the system's error text on failure.
  virtual std::optional<std::string> write_stdin(std::string_view bytes) = 0;
  virtual void close_stdin() = 0;
  // Hands over the output pipes (each may be taken once).
  virtual std::unique_ptr<InputStream> take_stdout() = 0;
  virtual std::unique_ptr<InputStream> take_stderr() = 0;
  // Non-blocking: has the process ended? Reaps it when it has.
  virtual ExitCheck try_wait() = 0;
  // Kills the process (and its process group); a process that has already ended is not an error.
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

// Real child processes: posix_spawn with close-on-exec pipes, each child in a process group of its
// own (killed as a group), SIGPIPE restored to its default and no blocked signals in the child.
// An exit status is the exit code, or 128 + the signal number for a child ended by a signal.
std::shared_ptr<ProcessLauncher> posix_launcher();

}  // namespace zelvo::engine
