// Real child processes on Linux.
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "zelvo/engine/process.hpp"

extern char** environ;

namespace zelvo::engine {

namespace {

constexpr auto kTermGrace = std::chrono::milliseconds(1000);

std::string error_text(int err) {
  return std::system_category().message(err);
}

Failure system_failure(int err) {
  return {Text::system_error, error_text(err)};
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

// A pipe's reading end, read without blocking and waited on together with an eventfd that
// cancel() raises. While bytes keep coming no extra call is made; the flag is looked at before
// every read, so an endless stream cannot keep a cancelled reader going either.
class FdStream final : public InputStream {
 public:
  explicit FdStream(Fd fd) : fd_(std::move(fd)), wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    ::fcntl(fd_.get(), F_SETFL, ::fcntl(fd_.get(), F_GETFL) | O_NONBLOCK);
  }

  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    for (;;) {
      if (cancelled_.load(std::memory_order_acquire)) return 0;
      ssize_t n = ::read(fd_.get(), buffer, size);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
      // Without an eventfd (it could not be made) the flag is looked at ten times a second.
      const bool wakes = wake_.get() >= 0;
      if (::poll(fds, wakes ? 2 : 1, wakes ? -1 : 100) < 0 && errno != EINTR) return -1;
    }
  }

  void cancel() override {
    cancelled_.store(true, std::memory_order_release);
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof one);
  }

 private:
  Fd fd_;
  Fd wake_;
  std::atomic<bool> cancelled_{false};
};

// Writes what a non-blocking pipe takes now, with SIGPIPE blocked in this thread so that a
// vanished reader gives EPIPE instead of ending the host (a SIGPIPE raised meanwhile is consumed
// before the mask is restored). Returns the bytes written, or -errno.
std::ptrdiff_t write_some(int fd, std::string_view bytes) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  std::size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) err = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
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
  if (err != 0) return -err;
  return static_cast<std::ptrdiff_t>(done);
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

  std::optional<Failure> write_stdin(std::string_view bytes) override {
    const Failure backlog_full{Text::input_backlog_full, {}};
    if (in_.get() < 0) return system_failure(EPIPE);
    flush_stdin();
    if (in_.get() < 0) return system_failure(EPIPE);
    if (!pending_.empty()) {
      if (pending_.size() + bytes.size() > kMaxPendingInput) return backlog_full;
      pending_.append(bytes);
      flush_stdin();
      return std::nullopt;
    }
    if (bytes.size() > kMaxPendingInput) return backlog_full;
    std::ptrdiff_t n = write_some(in_.get(), bytes);
    if (n < 0) return system_failure(static_cast<int>(-n));
    pending_.assign(bytes.substr(static_cast<std::size_t>(n)));
    return std::nullopt;
  }

  void flush_stdin() override {
    if (pending_.empty() || in_.get() < 0) return;
    std::ptrdiff_t n = write_some(in_.get(), pending_);
    if (n < 0) {
      pending_.clear();  // the engine is gone; the next send reports the error
      return;
    }
    pending_.erase(0, static_cast<std::size_t>(n));
  }

  void close_stdin() override {
    pending_.clear();
    in_.reset();
  }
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
    // The child leads its own process group: signal the group so that helpers it started go too.
    // Until it is reaped its pid (and so its group id) cannot be reused.
    signal_group(SIGTERM);
    signal_group(SIGCONT);  // a paused engine could not act on SIGTERM
    const auto deadline = std::chrono::steady_clock::now() + kTermGrace;
    auto pause = std::chrono::milliseconds(1);
    while (!has_exited() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    signal_group(SIGKILL);  // the rest of the group, or the leader itself after the grace
    wait();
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
  void signal_group(int sig) {
    if (::kill(-pid_, sig) != 0) ::kill(pid_, sig);
  }

  // Has the child ended? Leaves it unreaped, so that its group can still be signalled safely.
  bool has_exited() {
    siginfo_t info{};
    int r;
    do {
      r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    return r < 0 || info.si_pid == pid_;
  }

  void reap(int status) {
    reaped_ = true;
    code_ = status_code(status);
  }

  pid_t pid_;
  Fd in_, out_, err_;
  std::string pending_;  // standard input the pipe has not taken yet
  bool reaped_ = false;
  std::uint32_t code_ = 0;
};

// The thread that starts every child of one launcher: PR_SET_PDEATHSIG fires when the thread
// that forked the child ends, so a short-lived worker must not fork it. It lives as long as its
// launcher; the destructor ends and joins it (the children it started then get SIGKILL).
class SpawnThread {
 public:
  SpawnThread() : thread_([this] { loop(); }) {}
  ~SpawnThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  SpawnThread(const SpawnThread&) = delete;
  SpawnThread& operator=(const SpawnThread&) = delete;

  // Runs `job` on the spawning thread and waits for it.
  void run(const std::function<void()>& job) {
    bool done = false;
    std::unique_lock lock(mutex_);
    queue_.push_back([&] {
      job();
      std::lock_guard relock(mutex_);
      done = true;
      finished_.notify_all();
    });
    changed_.notify_one();
    finished_.wait(lock, [&] { return done; });
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, with no job left
      auto job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_, finished_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once everything it uses exists
};

// Everything the child needs, prepared before fork: between fork and exec the child may only make
// async-signal-safe calls (the parent has other threads).
struct ChildPlan {
  const char* program;
  char* const* argv;
  const char* workdir;  // null: keep the current folder
  pid_t parent;
  int stdio[3];  // the child's ends of the three pipes
  int report;    // close-on-exec pipe that carries errno when the start fails
  int max_fd;    // highest descriptor to close when close_range is not available
};

[[noreturn]] void child_fail(int report, int err) {
  ssize_t ignored = ::write(report, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

[[noreturn]] void child_start(const ChildPlan& plan) {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fail(plan.report, errno);
  // The parent may have died before the line above: then no signal will ever come.
  if (::getppid() != plan.parent) ::_exit(127);
  ::setpgid(0, 0);

  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  // Move the pipe ends above 2 first, so that none is overwritten before it has been placed.
  int high[3];
  for (int i = 0; i < 3; ++i) {
    high[i] = ::fcntl(plan.stdio[i], F_DUPFD_CLOEXEC, 3);
    if (high[i] < 0) child_fail(plan.report, errno);
  }
  for (int i = 0; i < 3; ++i) {
    if (::dup2(high[i], i) < 0) child_fail(plan.report, errno);  // the copy is not close-on-exec
  }
  if (plan.workdir && ::chdir(plan.workdir) != 0) child_fail(plan.report, errno);

  // Only 0-2 survive the exec. The report pipe must stay open until then, so the others are
  // marked close-on-exec rather than closed.
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd <= plan.max_fd; ++fd) {
      if (fd != plan.report) ::close(fd);
    }
  }
  ::execve(plan.program, plan.argv, environ);
  child_fail(plan.report, errno);
}

class PosixLauncher final : public ProcessLauncher {
 public:
  std::variant<std::unique_ptr<ChildProcess>, std::string> spawn(
      const SpawnRequest& request) override {
    std::variant<std::unique_ptr<ChildProcess>, std::string> result;
    spawner_.run([&] { result = start(request); });
    return result;
  }

 private:
  SpawnThread spawner_;

  static std::variant<std::unique_ptr<ChildProcess>, std::string> start(
      const SpawnRequest& request) {
    int in[2], out[2], err[2], report[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return error_text(errno);
    Fd in_r(in[0]), in_w(in[1]);
    if (::pipe2(out, O_CLOEXEC) != 0) return error_text(errno);
    Fd out_r(out[0]), out_w(out[1]);
    if (::pipe2(err, O_CLOEXEC) != 0) return error_text(errno);
    Fd err_r(err[0]), err_w(err[1]);
    if (::pipe2(report, O_CLOEXEC) != 0) return error_text(errno);
    Fd report_r(report[0]), report_w(report[1]);

    std::string program = request.program.string();
    std::string workdir = request.workdir.string();
    std::vector<std::string> args = request.args;
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    rlimit limit{};
    int max_fd = 65535;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      max_fd = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536) - 1);
    }
    const ChildPlan plan{program.c_str(),
                         argv.data(),
                         workdir.empty() ? nullptr : workdir.c_str(),
                         ::getpid(),
                         {in_r.get(), out_w.get(), err_w.get()},
                         report_w.get(),
                         max_fd};

    pid_t pid = ::fork();
    if (pid < 0) return error_text(errno);
    if (pid == 0) child_start(plan);

    ::setpgid(pid, pid);  // also from here, so that the group exists before anyone signals it
    report_w.reset();
    in_r.reset();
    out_w.reset();
    err_w.reset();

    int child_errno = 0;
    ssize_t n;
    do {
      n = ::read(report_r.get(), &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof child_errno)) {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return error_text(child_errno);
    }
    ::fcntl(in_w.get(), F_SETFL, ::fcntl(in_w.get(), F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<ChildProcess>(
        std::make_unique<PosixChild>(pid, std::move(in_w), std::move(out_r), std::move(err_r)));
  }
};

}  // namespace

std::shared_ptr<ProcessLauncher> posix_launcher() {
  return std::make_shared<PosixLauncher>();
}

}  // namespace zelvo::engine
