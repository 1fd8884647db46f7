// The LAN server's HTTP layer, on libmicrohttpd. An I/O thread of its own reads and writes every
// connection; the request rules sit on top of it in two steps:
//
//  - the screen (on the I/O thread) sees each request as soon as its head has arrived and either
//    answers it at once (documents, refusals) or lets its body be read, which takes one of a few
//    work slots;
//  - a request let through is handed, body and all, to the thread that calls receive(), one after
//    another in the order they were completed, and its answer comes back through respond().
//
// A connection that has not sent its whole request within the deadline (from its opening or its
// previous answer) is closed, as is one that does not take its answer within the deadline; the
// connections from one address and in total are limited, and so is the size of a head: a longer
// one gets 431, as does one whose lines take more memory than a connection has (whatever the
// library itself would do then, never a silent close).
// Bodies are counted while they arrive, for Content-Length and chunked transfer alike: a body
// over the limit is not kept (the request arrives with `body_too_large`).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

namespace zelvo::lan::http {

struct Request {
  std::uint64_t exchange = 0;  // identifies the request towards respond()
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
  const std::string* shared_body = nullptr;  // sent instead of `body`; must outlive the server
  bool close = false;                        // close the connection after this answer
};

struct Limits {
  std::size_t max_body = 3145728;
  // All connections at once; when all are taken, a new one makes room (see Server::make_room).
  unsigned max_connections = 512;
  unsigned max_per_address = 16;  // connections from one peer address
  std::size_t max_head = 16384;   // request line and headers, in bytes; a longer head gets 431
  std::chrono::milliseconds deadline{10000};  // whole request, whole answer, keep-alive idle
  std::size_t work_slots = 8;  // requests let through, from their head to their answer
};

// Decides on a request whose head has arrived (the body is empty): an answer to send at once, or
// nullopt to read the body and pass the request on to receive(). A head that arrives with
// `body_too_large` (its declared length is over the limit) must be answered.
using Screen = std::function<std::optional<Response>(const Request& head)>;

class Server {
 public:
  // Binds to exactly `address`:`port` (port 0: any free port) and listens; the system's message
  // text on failure. Connections wait until start().
  static std::variant<std::unique_ptr<Server>, std::string> open(
      const std::array<std::uint8_t, 4>& address, std::uint16_t port, Limits limits = {});

  // Starts serving with these rules; a message text when the HTTP library cannot start.
  std::optional<std::string> start(Screen screen);
  // Answers requests still waiting with 503, then closes every connection and the listener.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const { return port_; }

  // Waits at most `wait` for a request that was let through; the oldest one, or nullopt.
  std::optional<Request> receive(std::chrono::milliseconds wait);

  // Sends the answer to a request from receive() (dropped when its connection is gone).
  void respond(const Request& request, Response response);

  struct Exchange;
  struct Peer;

 private:
  using Clock = std::chrono::steady_clock;

  Server(int listen_fd, std::uint16_t port, Limits limits);
  void run_io();
  void enforce_deadlines(Clock::time_point now);
  void make_room();
  void cut(Peer& peer);  // shuts the connection's socket down; the library then closes it
  void wake();

  friend struct Callbacks;  // libmicrohttpd's callbacks, on the I/O thread
  int handle(MHD_Connection* connection, Exchange& exchange, const char* upload_data,
             std::size_t* upload_data_size);
  int head_arrived(MHD_Connection* connection, Exchange& exchange);
  bool send(MHD_Connection* connection, Exchange& exchange, Response response);

  MHD_Daemon* daemon_ = nullptr;
  int listen_fd_ = -1;  // owned by the daemon once it runs
  std::uint16_t port_ = 0;
  Screen screen_;
  const Limits limits_;
  int wake_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread io_;

  // I/O thread only.
  std::map<Peer*, std::unique_ptr<Peer>> peers_;
  std::size_t work_in_use_ = 0;
  Clock::time_point next_scan_{};

  // Shared with the receiving thread.
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Request> ready_;
  std::map<std::uint64_t, Exchange*> waiting_;  // let through, not yet answered
  std::uint64_t next_exchange_ = 1;
};

}  // namespace zelvo::lan::http
