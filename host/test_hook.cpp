/*
 * Drives the page and its native dialogs from JSON lines read on a separate thread. run() cuts the
 * input into lines, handle() passes each request to the shell, and the shell's callbacks write the
 * answers later. Answers can therefore come in another order than the requests and are matched by
 * id.
 */
#include "test_hook.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace zelvo::host {
namespace {

using json = nlohmann::json;

std::string line_of(const json& message) {
  // Compact output escapes line breaks inside strings, so a message always fits on one line.
  return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

TestHook::TestHook(WindowShell& shell, int input_fd, Writer write)
    : shell_(shell),
      input_(input_fd),
      write_(std::move(write)),
      wake_(::eventfd(0, EFD_CLOEXEC)),
      reader_([this] { run(); }) {}

TestHook::~TestHook() {
  // The eventfd counter stays raised until read, so the reader sees it even if it was not yet
  // waiting in poll.
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
  reader_.join();
  // Closed only after the join, because the reader polls this descriptor until it ends.
  if (wake_ >= 0) ::close(wake_);
}

void TestHook::ready() {
  write_(line_of({{"event", "ready"}}));
}

// Reads lines until the input ends (then the window is asked to close) or the hook is destroyed.
void TestHook::run() {
  std::string pending;
  char buffer[65536];
  for (;;) {
    pollfd fds[2] = {{input_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, wake_ >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // With no eventfd only the first entry is polled, and revents keeps its initial 0 here.
    if (fds[1].revents & POLLIN) return;
    const ssize_t n = ::read(input_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      handle(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  // A last request without a closing newline is still handled.
  if (!pending.empty()) handle(pending);
  shell_.request_exit();
}

void TestHook::handle(const std::string& line) {
  // Malformed JSON gives a discarded value instead of an exception; it is no object, so it is
  // answered as a bad request with a null id.
  const auto request = json::parse(line, nullptr, false);
  const auto id = request.is_object() ? request.value("id", json()) : json();
  // The callbacks capture copies of the writer and the id, not the hook, since they may run after
  // it is destroyed.
  const Writer write = write_;
  if (request.is_object() && request.contains("dialog")) {
    shell_.drive_dialog(request["dialog"].dump(), [id, write](std::string result) {
      write(line_of({{"id", id}, {"ok", true}, {"value", json::parse(result, nullptr, false)}}));
    });
    return;
  }
  if (!request.is_object() || !request.contains("script") || !request["script"].is_string()) {
    write_(line_of({{"error", "bad request"}, {"id", id}, {"ok", false}}));
    return;
  }
  shell_.evaluate(request["script"].get<std::string>(), [id, write](bool ok, std::string result) {
    if (ok) {
      write(line_of({{"id", id}, {"ok", true}, {"value", json::parse(result, nullptr, false)}}));
    } else {
      write(line_of({{"error", result}, {"id", id}, {"ok", false}}));
    }
  });
}

}  // namespace zelvo::host
