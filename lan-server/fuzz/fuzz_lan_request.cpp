// libFuzzer target: raw bytes sent to a running LAN server over a loopback connection, as a
// phone (or anyone on the network) could send them. "@HOST@" and "@TOKEN@" in the input stand
// for the server's own Host value and share token, so inputs can reach the engine route.
// The phone's engine cannot start (its executable does not exist): nothing is spawned.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "zelvo/lan/server.hpp"

namespace {

struct Target {
  std::unique_ptr<zelvo::lan::LanServer> server;
  std::uint16_t port = 0;
  std::string host;
  std::string token;
};

Target& target() {
  static Target t = [] {
    Target made;
    zelvo::lan::LanServer::Options options;
    options.port = 0;
    // Many inputs end inside a head or a body, which the server rightly waits for until this
    // deadline; a short one keeps the run fast (whole requests are sent at once and answered
    // at once).
    options.request_deadline = std::chrono::milliseconds(250);
    nlohmann::json registration = {{"exe", "/nonexistent/zelvo-fuzz-engine"},
                                   {"model", "/nonexistent/model.bin.gz"}};
    auto started = zelvo::lan::LanServer::start("127.0.0.1", registration,
                                                "/nonexistent/fallback.cfg", options);
    if (!std::holds_alternative<std::unique_ptr<zelvo::lan::LanServer>>(started)) std::abort();
    made.server = std::move(std::get<std::unique_ptr<zelvo::lan::LanServer>>(started));
    const std::string& url = made.server->share_url();
    const auto colon = url.find(':', 7);
    made.port = static_cast<std::uint16_t>(std::stoi(url.substr(colon + 1)));
    made.host = url.substr(7, url.find('/', 7) - 7);
    made.token = url.substr(url.find("#token=") + 7);
    return made;
  }();
  return t;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

// True when the text holds one or more whole HTTP answers, each with its head and a body of the
// length its Content-Length names (an answer without one counts as whole once its head is).
bool answers_complete(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t head_end = text.find("\r\n\r\n", at);
    if (head_end == std::string::npos) return false;
    std::size_t length = 0;
    for (std::size_t line = text.find("\r\n", at); line < head_end;
         line = text.find("\r\n", line + 2)) {
      static const std::string name = "content-length:";
      if (line + 2 + name.size() > head_end) continue;
      bool match = true;
      for (std::size_t i = 0; i < name.size() && match; ++i) {
        match = std::tolower(static_cast<unsigned char>(text[line + 2 + i])) == name[i];
      }
      if (match) length = std::strtoul(text.c_str() + line + 2 + name.size(), nullptr, 10);
    }
    at = head_end + 4 + length;
    if (at > text.size()) return false;
  }
  return true;
}

// Connects to the server. libFuzzer's time-out alarm can interrupt connect(); the connection then
// goes on in the background and is waited for. Any other failure is the harness's, not the
// server's: it says why before giving up.
void connect_or_abort(int fd, std::uint16_t port) {
  if (fd < 0) {
    std::fprintf(stderr, "fuzz_lan_request: socket: %s\n", std::strerror(errno));
    std::abort();
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return;
  int error = errno;
  if (error == EINTR) {
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do ready = ::poll(&p, 1, 10000);
    while (ready < 0 && errno == EINTR);
    socklen_t length = sizeof error;
    if (ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
      return;
    }
    if (ready == 0) error = ETIMEDOUT;
  }
  std::fprintf(stderr, "fuzz_lan_request: connect: %s\n", std::strerror(error));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Target& t = target();
  std::string input(reinterpret_cast<const char*>(data), size);
  replace_all(input, "@HOST@", t.host);
  replace_all(input, "@TOKEN@", t.token);

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  connect_or_abort(fd, t.port);
  std::size_t sent = 0;
  while (sent < input.size()) {
    const ssize_t n = ::send(fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may refuse early and close
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  // Read until the server closes, or until the answers it sent are complete and nothing more
  // follows shortly (a connection the server keeps open for the next request costs no wait).
  // When a whole request head was sent, nothing at all within 10 s is a hang: the server neither
  // answered nor closed. Without one the server rightly waits for the rest of the head (until its
  // deadline), so the client gives up after a short wait, as a client that goes away would.
  const bool head_sent =
      input.find("\r\n\r\n") != std::string::npos || input.find("\n\n") != std::string::npos;
  const auto start = std::chrono::steady_clock::now();
  std::string answers;
  char buffer[65536];
  for (;;) {
    const bool whole = !answers.empty() && answers_complete(answers);
    const int wait = whole ? 20 : !answers.empty() ? 2000 : head_sent ? 10000 : 100;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, wait);
    if (ready < 0) continue;
    if (ready == 0) {
      if (!answers.empty() || !head_sent) break;  // answered, or a partial head given up
      if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(10)) std::abort();
      continue;
    }
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answers.append(buffer, static_cast<std::size_t>(n));
  }
  // Closed with a reset. The input ended with a half-close, and the server notices that only at
  // its deadline when the connection is between requests or in the middle of a head; it allows
  // 16 connections from one address, so a run of such inputs would hold every slot and the
  // inputs after them would meet nothing but refusals. A reset frees the slot at once.
  const linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);
  return 0;
}
