// A misbehaving engine for the process tests. Started with the usual KataGo arguments plus
// "-fake MODE" among them:
//   fds             prints "fds" and its open descriptors ("fds 0 1 2"), then echoes nothing and
//                   ends at the end of its standard input
//   stuck           prints "pid N" and then never reads its standard input
//   stuck-hard      the same, and ignores SIGTERM
//   group           starts a helper process (in the engine's process group), prints "pid N M"
//                   (itself, the helper) and never reads its standard input
//   bad-utf8        prints a line that is not UTF-8, then 400 KB more on standard output, then
//                   ends with code 0 (a closed pipe would kill it with SIGPIPE first)
//   bad-utf8-stderr the same on standard error
//   long-line       the same with a 4 MiB + 1 byte line
//   escape          starts a helper that leaves the engine's process group (so it survives the
//                   engine) holding both output pipes, prints "pid N M" (itself, the helper),
//                   then the start of a line on standard output and standard error, and waits;
//                   the helper ends after 60 s
#include <signal.h>
#include <unistd.h>

#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

[[noreturn]] void sleep_forever() {
  for (;;) ::pause();
}

int flood_after(int fd, const std::string& first) {
  write_all(fd, first);
  const std::string line(99, 'x');
  for (int i = 0; i < 4000; ++i) write_all(fd, line + "\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-fake") == 0) mode = argv[i + 1];
  }
  const std::string pid = std::to_string(::getpid());
  if (mode == "fds") {
    std::string out = "fds";
    for (int fd = 0; fd < 1024; ++fd) {
      if (::fcntl(fd, F_GETFD) != -1) out += " " + std::to_string(fd);
    }
    write_all(1, out + "\n");
    char buf[256];
    while (::read(0, buf, sizeof buf) > 0) {
    }
    return 0;
  }
  if (mode == "stuck" || mode == "stuck-hard") {
    if (mode == "stuck-hard") ::signal(SIGTERM, SIG_IGN);
    write_all(1, "pid " + pid + "\n");
    sleep_forever();
  }
  if (mode == "group") {
    pid_t helper = ::fork();
    if (helper == 0) sleep_forever();
    write_all(1, "pid " + pid + " " + std::to_string(helper) + "\n");
    sleep_forever();
  }
  if (mode == "escape") {
    pid_t helper = ::fork();
    if (helper == 0) {
      ::setsid();
      ::sleep(60);
      ::_exit(0);
    }
    write_all(1, "pid " + pid + " " + std::to_string(helper) + "\n");
    write_all(1, "half a line");
    write_all(2, "half a log line");
    sleep_forever();
  }
  if (mode == "bad-utf8") return flood_after(1, "\xFF\xFE broken\n");
  if (mode == "bad-utf8-stderr") return flood_after(2, "\xC3\x28 broken\n");
  if (mode == "long-line") return flood_after(1, std::string(4'194'305, 'y') + "\n");
  if (mode == "lines-then-exit") return flood_after(1, "first\n");
  std::fprintf(stderr, "fake engine: unknown mode '%s'\n", mode.c_str());
  return 2;
}
