// libFuzzer target: raw bytes sent to a running LAN server over a loopback connection, as a
// phone (or anyone on the network) could send them. "@HOST@" and "@TOKEN@" in the input stand
// for the server's own Host value and share token, so inputs can reach the engine route.
// The phone's engine cannot start (its executable does not exist): nothing is spawned.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
    options.request_deadline = std::chrono::milliseconds(2000);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Target& t = target();
  std::string input(reinterpret_cast<const char*>(data), size);
  replace_all(input, "@HOST@", t.host);
  replace_all(input, "@TOKEN@", t.token);

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(t.port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
  std::size_t sent = 0;
  while (sent < input.size()) {
    const ssize_t n = ::send(fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may refuse early and close
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  // Read every answer until the server closes; it must do so (the deadline is the backstop).
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buffer[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) std::abort();  // the server held a finished client: a hang
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    if (::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
  }
  ::close(fd);
  return 0;
}
