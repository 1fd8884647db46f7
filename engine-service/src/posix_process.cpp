// Real child processes on POSIX systems.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>
#include <utility>

#include "zelvo/engine/process.hpp"

extern char** environ;

namespace zelvo::engine {

namespace {

std::string error_text(int err) {
  return std::system_category().message(err);
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) reset(std::exchange(o.fd_, -1));
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

class FdStream final : public InputStream {
 public:
  explicit FdStream(Fd fd) : fd_(std::move(fd)) {}
  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    for (;;) {
      ssize_t n = ::read(fd_.get(), buffer, size);
      if (n >= 0) return n;
      if (errno != EINTR) return -1;
    }
  }

 private:
  Fd fd_;
};

// Writes with SIGPIPE blocked in this thread, so a vanished reader gives EPIPE instead of ending
// the host; a SIGPIPE raised meanwhile is consumed before the mask is restored.
std::optional<std::string> write_all(int fd, std::string_view bytes) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  int err = 0;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (err == EPIPE) {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE)) {
      timespec zero{0, 0};
      while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  if (err != 0) return error_text(err);
  return std::nullopt;
}

std::uint32_t status_code(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return 1;
}

class PosixChild final : public ChildProcess {
 public:
  PosixChild(pid_t pid, Fd in, Fd out, Fd err)
      : pid_(pid), in_(std::move(in)), out_(std::move(out)), err_(std::move(err)) {}
  ~PosixChild() override {
    if (!reaped_) {
      terminate();
      wait();
    }
  }

  std::optional<std::string> write_stdin(std::string_view bytes) override {
    if (in_.get() < 0) return error_text(EPIPE);
    return write_all(in_.get(), bytes);
  }
  void close_stdin() override { in_.reset(); }
  std::unique_ptr<InputStream> take_stdout() override {
    return std::make_unique<FdStream>(std::move(out_));
  }
  std::unique_ptr<InputStream> take_stderr() override {
    return std::make_unique<FdStream>(std::move(err_));
  }

  ExitCheck try_wait() override {
    ExitCheck check;
    if (reaped_) {
      check.ended = true;
      check.code = code_;
      return check;
    }
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
      check.error = error_text(errno);
    } else if (r == pid_) {
      reap(status);
      check.ended = true;
      check.code = code_;
    }
    return check;
  }

  void terminate() override {
    if (reaped_) return;
    // The child leads its own process group; kill the group so helpers it started go too.
    if (::kill(-pid_, SIGKILL) != 0) ::kill(pid_, SIGKILL);
  }

  void wait() override {
    if (reaped_) return;
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    reap(r == pid_ ? status : 0);
  }

 private:
  void reap(int status) {
    reaped_ = true;
    code_ = status_code(status);
  }

  pid_t pid_;
  Fd in_, out_, err_;
  bool reaped_ = false;
  std::uint32_t code_ = 0;
};

class PosixLauncher final : public ProcessLauncher {
 public:
  std::variant<std::unique_ptr<ChildProcess>, std::string> spawn(
      const SpawnRequest& request) override {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return error_text(errno);
    Fd in_r(in[0]), in_w(in[1]);
    if (::pipe2(out, O_CLOEXEC) != 0) return error_text(errno);
    Fd out_r(out[0]), out_w(out[1]);
    if (::pipe2(err, O_CLOEXEC) != 0) return error_text(errno);
    Fd err_r(err[0]), err_w(err[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto 0-2 clears close-on-exec for the child's copies only.
    posix_spawn_file_actions_adddup2(&actions, in_r.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, out_w.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, err_w.get(), 2);
    std::string workdir = request.workdir.string();
    if (!workdir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workdir.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string program = request.program.string();
    std::vector<char*> argv;
    argv.push_back(program.data());
    std::vector<std::string> args = request.args;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return error_text(rc);
    return std::unique_ptr<ChildProcess>(
        std::make_unique<PosixChild>(pid, std::move(in_w), std::move(out_r), std::move(err_r)));
  }
};

}  // namespace

std::shared_ptr<ProcessLauncher> posix_launcher() {
  return std::make_shared<PosixLauncher>();
}

}  // namespace zelvo::engine
