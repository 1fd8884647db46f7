// Start and stop of the LAN server, and the server thread's loop with its time limits.
#include "zelvo/lan/server.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "http.hpp"
#include "loop.hpp"
#include "zelvo/documents/documents.hpp"

namespace zelvo::lan {

std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view text) {
  std::array<std::uint8_t, 4> out{};
  std::size_t i = 0;
  for (std::size_t part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
    const std::size_t start = i;
    unsigned value = 0;
    // Up to four digits are read so that "1921" is seen as too long; value stays at 9999 or less
    // and cannot overflow.
    while (i < text.size() && i - start < 4 && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    const std::size_t digits = i - start;
    // A leading zero is refused because some parsers read "010" as octal 8; "0" alone is accepted.
    if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[start] == '0')) {
      return std::nullopt;
    }
    out[part] = static_cast<std::uint8_t>(value);
  }
  if (i != text.size()) return std::nullopt;
  return out;
}

bool is_home_address(const std::array<std::uint8_t, 4>& a) {
  return a[0] == 10 || a[0] == 127 || (a[0] == 172 && a[1] >= 16 && a[1] <= 31) ||
         (a[0] == 192 && a[1] == 168);
}

std::string make_share_token() {
  unsigned char bytes[32];
  std::size_t got = 0;
  // getrandom may be interrupted or fill less than asked, so the loop goes on until all 32 bytes
  // are there. Other errors throw, and start() turns them into its message text.
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::strerror(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(64);
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

std::variant<std::unique_ptr<LanServer>, std::string> LanServer::start(
    std::string_view address, nlohmann::json registration, std::filesystem::path fallback_config) {
  return start(address, std::move(registration), std::move(fallback_config), Options{});
}

std::variant<std::unique_ptr<LanServer>, std::string> LanServer::start(
    std::string_view address, nlohmann::json registration, std::filesystem::path fallback_config,
    const Options& options) {
  const auto texts = options.texts ? options.texts : english_texts();
  const auto ip = parse_ipv4(address);
  if (!ip) return texts->say(Text::no_address);
  if (!is_home_address(*ip)) return texts->say(Text::not_private);
  try {
    const documents::DocumentMap& documents = documents::unpacked_documents();
    http::Limits limits;
    limits.deadline = options.request_deadline;
    limits.max_connections = options.max_connections;
    auto opened = http::Server::open(*ip, options.port, limits);
    if (auto* message = std::get_if<std::string>(&opened)) return std::move(*message);
    auto listener = std::move(std::get<std::unique_ptr<http::Server>>(opened));

    // The text is rebuilt from the parsed numbers and the port really bound, which differs from
    // options.port when that is 0. Gate compares it with the Host header, and the share address
    // uses it too.
    const std::string host = std::to_string((*ip)[0]) + "." + std::to_string((*ip)[1]) + "." +
                             std::to_string((*ip)[2]) + "." + std::to_string((*ip)[3]) + ":" +
                             std::to_string(listener->port());
    const std::string token = make_share_token();
    auto gate = std::make_shared<Gate>(host, token, documents, texts);
    // The callback holds its own share of the gate, since it runs on the I/O thread for as long as
    // the listener serves.
    if (auto failure =
            listener->start([gate](const http::Request& head) { return gate->screen(head); })) {
      return std::move(*failure);
    }

    std::unique_ptr<LanServer> server(new LanServer());
    // The token stands in the fragment, which browsers do not send with a request.
    server->share_url_ = "http://" + host + "/#token=" + token;
    server->stop_flag_ = std::make_shared<std::atomic<bool>>(false);
    auto loop =
        std::make_unique<Loop>(std::move(listener), std::move(gate), std::move(registration),
                               std::move(fallback_config), options, server->stop_flag_);
    // The thread writes to running_ through a plain pointer, so the LanServer must outlive it; the
    // join in stop(), which the destructor calls, sees to that.
    server->thread_ = std::thread([loop = std::move(loop), running = &server->running_] {
      loop->run();
      running->store(false);
    });
    return server;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

LanServer::~LanServer() {
  stop();
}

void LanServer::stop() {
  // The loop notices the flag at its next round, so the join can last one receive_wait plus the
  // request under way and the engine's shutdown. A second call finds nothing to join.
  if (stop_flag_) stop_flag_->store(true);
  if (thread_.joinable()) thread_.join();
}

}  // namespace zelvo::lan
