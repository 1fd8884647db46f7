// A small HTTP/1.1 server for one thread: it listens on one IPv4 address, keeps any number of
// keep-alive connections (up to a cap) in one poll() set, and hands out complete requests one at a
// time in the order they were completed. Responses are written without blocking, so an idle or
// slow client never holds the thread that answers requests.
//
// Bodies are counted while they arrive, for Content-Length and chunked transfer alike: a body over
// the limit is not kept (the request arrives with `body_too_large`), and the connection is closed
// once its answer has been written.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zelvo::lan::http {

struct Request {
  std::uint64_t connection = 0;
  std::string method;
  std::string target;                                        // as sent, query included
  std::vector<std::pair<std::string, std::string>> headers;  // in order, values trimmed
  std::string body;
  bool body_too_large = false;

  // The first header of that name (compared without regard to case), nullptr when absent.
  const std::string* header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::string content_type;
  std::string body;
};

struct Limits {
  std::size_t max_body = 3145728;
  std::size_t max_head = 16384;  // request line and headers
  std::size_t max_headers = 100;
  std::size_t max_connections = 32;
  std::chrono::milliseconds keep_alive{10000};    // idle connection closed after this
  std::chrono::milliseconds request_time{30000};  // a request must be complete by then
  std::chrono::milliseconds linger{2000};         // reading out after a refused body
};

// Writes the status line, the fixed headers in their order (Content-Type, Cache-Control,
// X-Content-Type-Options, Referrer-Policy, X-Frame-Options), Content-Length and Connection.
std::string serialize(const Response& response, bool head_only, bool keep_alive);

class Server {
 public:
  // Binds to exactly `address`:`port` (port 0: any free port) and listens; the system's message
  // text on failure.
  static std::variant<std::unique_ptr<Server>, std::string> open(
      const std::array<std::uint8_t, 4>& address, std::uint16_t port, Limits limits = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const { return port_; }

  // Waits at most `wait` for a complete request, doing the connections' reading and writing
  // meanwhile. The oldest complete request, or nullopt when none arrived in time.
  std::optional<Request> receive(std::chrono::milliseconds wait);

  // Queues the answer to `request` on its connection (dropped when the connection is gone).
  void respond(const Request& request, const Response& response);

 private:
  struct Connection;
  using Clock = std::chrono::steady_clock;

  Server(int fd, std::uint16_t port, Limits limits);
  void accept_all();
  void parse_pending();
  void read_from(Connection& c);
  void parse(Connection& c);
  bool parse_head(Connection& c);
  bool parse_body(Connection& c);
  void finish_request(Connection& c);
  void fail(Connection& c, int status);
  void write_to(Connection& c);
  void housekeeping(Clock::time_point now);
  void close_connection(std::uint64_t id);

  int fd_ = -1;
  std::uint16_t port_ = 0;
  Limits limits_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;
  std::deque<Request> ready_;
};

}  // namespace zelvo::lan::http
