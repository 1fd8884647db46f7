#include "http.hpp"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zelvo::lan::http {

namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char);
}

// Framing that a proxy in front of us could read differently from us (both Content-Length and
// Transfer-Encoding, two lengths, an encoding other than chunked) and header names that are not
// tokens are refused.
bool ambiguous(const Request& request) {
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name)) return true;
  }
  const std::size_t encodings = request.header_count("Transfer-Encoding");
  const std::size_t lengths = request.header_count("Content-Length");
  if (encodings > 1 || lengths > 1 || (encodings == 1 && lengths == 1)) return true;
  return encodings == 1 && !iequals(*request.header("Transfer-Encoding"), "chunked");
}

bool has_body(const Request& request) {
  const std::string* length = request.header("Content-Length");
  return request.header("Transfer-Encoding") ||
         (length && length->find_first_not_of('0') != std::string::npos);
}

// The declared body length (checked by the daemon: digits only, one value); 0 without one.
std::uint64_t declared_length(const Request& request) {
  std::uint64_t declared = 0;
  if (const auto* length = request.header("Content-Length")) {
    for (char c : *length) {
      if (c < '0' || c > '9') break;
      if (declared > (UINT64_MAX - 9) / 10) return UINT64_MAX;
      declared = declared * 10 + static_cast<std::uint64_t>(c - '0');
    }
  }
  return declared;
}

// A refused body is read out up to this many times the body limit; beyond, the connection is
// closed without waiting for the rest.
constexpr std::uint64_t kReadOutLimit = 2;

constexpr auto kNever = std::chrono::steady_clock::time_point::max();
constexpr std::chrono::milliseconds kScanEvery{100};

// Connections the HTTP library may hold beyond the limit: those just closed to make room, until
// the library has let them go.
constexpr unsigned kSpareConnections = 16;

// The memory of one connection (the HTTP library's pool), as a multiple of the longest head: the
// head itself, a record for each of its lines, and the answer's head must all fit.
constexpr std::size_t kConnectionMemoryPerHead = 2;

// The answer to a head whose lines left the connection's memory no room for the answer's own
// head; written to the socket directly, as the library would rather close in silence.
constexpr std::string_view kHeadTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain\r\n"
    "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\nX-Frame-Options: DENY\r\nConnection: close\r\n"
    "Content-Length: 0\r\n\r\n";

}  // namespace

const std::string* Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return &value;
  }
  return nullptr;
}

std::size_t Request::header_count(std::string_view name) const {
  return static_cast<std::size_t>(std::count_if(
      headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); }));
}

// One connection, from its opening to its closing.
struct Server::Peer {
  MHD_Connection* connection = nullptr;
  int fd = -1;
  Clock::time_point deadline = kNever;  // closed when still open then
  bool cut = false;                     // its socket was shut down (deadline, or to make room)
  // Waiting for a request head (or the rest of one) since its opening or its last answer;
  // nullopt from a complete head to its answer.
  std::optional<Clock::time_point> waiting_since;
  bool proven = false;  // a request on it passed the screen (a phone's token)
};

// One request on a connection, from its request line until its answer has gone out.
struct Server::Exchange {
  MHD_Connection* connection = nullptr;
  Peer* peer = nullptr;
  Request request;
  bool head_seen = false;
  bool slot = false;               // holds a work slot
  bool passed = false;             // handed to receive()
  bool answered = false;           // an answer was queued
  std::optional<Response> early;   // an answer due once the request is complete
  std::uint64_t dropped = 0;       // body bytes read out and dropped before it
  std::optional<Response> answer;  // from respond(); guarded by the server's mutex
};

struct Callbacks {
  static Server::Peer* peer_of(MHD_Connection* connection) {
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Server::Peer*>(info->socket_context) : nullptr;
  }

  // The request line has arrived: a new exchange, with the target exactly as sent.
  static void* on_uri(void* cls, const char* uri, MHD_Connection* connection) {
    auto* server = static_cast<Server*>(cls);
    auto* exchange = new Server::Exchange();
    exchange->connection = connection;
    exchange->peer = peer_of(connection);
    exchange->request.target = uri ? uri : "";
    // The request itself (head and body) must now arrive within the deadline.
    if (exchange->peer) exchange->peer->deadline = Server::Clock::now() + server->limits_.deadline;
    return exchange;
  }

  static MHD_Result on_request(void* cls, MHD_Connection* connection, const char* /*url*/,
                               const char* method, const char* /*version*/, const char* upload_data,
                               std::size_t* upload_data_size, void** request_state) {
    auto* server = static_cast<Server*>(cls);
    auto* exchange = static_cast<Server::Exchange*>(*request_state);
    if (!exchange) {  // only when the request line could not be logged
      exchange = new Server::Exchange();
      exchange->connection = connection;
      exchange->peer = peer_of(connection);
      *request_state = exchange;
    }
    if (!exchange->head_seen) exchange->request.method = method ? method : "";
    return server->handle(connection, *exchange, upload_data, upload_data_size) ? MHD_YES : MHD_NO;
  }

  static void on_completed(void* cls, MHD_Connection* /*connection*/, void** request_state,
                           MHD_RequestTerminationCode code) {
    auto* server = static_cast<Server*>(cls);
    auto* exchange = static_cast<Server::Exchange*>(*request_state);
    if (!exchange) return;
    *request_state = nullptr;
    // An answer queued, then a failure on a sound connection: the library had no memory left
    // for the answer's head. The socket is still open here.
    if (code == MHD_REQUEST_TERMINATED_WITH_ERROR && exchange->answered && exchange->peer &&
        !exchange->peer->cut && exchange->peer->fd >= 0) {
      [[maybe_unused]] const auto n = ::send(exchange->peer->fd, kHeadTooLarge.data(),
                                             kHeadTooLarge.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    if (exchange->slot) --server->work_in_use_;
    // Keep-alive: the next request must begin within the deadline.
    if (exchange->peer) {
      const auto now = Server::Clock::now();
      exchange->peer->deadline = now + server->limits_.deadline;
      exchange->peer->waiting_since = now;
    }
    delete exchange;
  }

  static void on_connection(void* cls, MHD_Connection* connection, void** socket_state,
                            MHD_ConnectionNotificationCode code) {
    auto* server = static_cast<Server*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto peer = std::make_unique<Server::Peer>();
      peer->connection = connection;
      const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      peer->fd = info ? info->connect_fd : -1;
      const auto now = Server::Clock::now();
      peer->deadline = now + server->limits_.deadline;
      peer->waiting_since = now;
      *socket_state = peer.get();
      server->peers_.emplace(peer.get(), std::move(peer));
      server->make_room();
    } else if (auto* peer = static_cast<Server::Peer*>(*socket_state)) {
      server->peers_.erase(peer);
      *socket_state = nullptr;
    }
  }

  static MHD_Result add_header(void* cls, MHD_ValueKind /*kind*/, const char* key,
                               const char* value) {
    auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
    headers->emplace_back(key ? key : "", value ? value : "");
    return MHD_YES;
  }

  static void free_body(void* body) { delete static_cast<std::string*>(body); }
};

std::variant<std::unique_ptr<Server>, std::string> Server::open(
    const std::array<std::uint8_t, 4>& address, std::uint16_t port, Limits limits) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string(std::strerror(errno));
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  std::memcpy(&addr.sin_addr.s_addr, address.data(), 4);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1024) != 0) {
    std::string message = std::strerror(errno);
    ::close(fd);
    return message;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return std::unique_ptr<Server>(new Server(fd, ntohs(addr.sin_port), limits));
}

Server::Server(int listen_fd, std::uint16_t port, Limits limits)
    : listen_fd_(listen_fd), port_(port), limits_(limits) {}

std::optional<std::string> Server::start(Screen screen) {
  if (daemon_) return std::nullopt;
  screen_ = std::move(screen);
  wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) return std::string(std::strerror(errno));
  const auto timeout_seconds =
      static_cast<unsigned>(std::chrono::ceil<std::chrono::seconds>(limits_.deadline).count() + 1);
  // The daemon runs on our own I/O thread (no thread of its own), so that the deadlines are
  // kept on the thread that owns the connections.
  daemon_ = MHD_start_daemon(
      MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_SUPPRESS_DATE_NO_CLOCK, 0, nullptr,
      nullptr, &Callbacks::on_request, this, MHD_OPTION_LISTEN_SOCKET, listen_fd_,
      MHD_OPTION_CONNECTION_LIMIT, limits_.max_connections + kSpareConnections,
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits_.max_per_address,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.max_head * kConnectionMemoryPerHead,
      MHD_OPTION_CONNECTION_TIMEOUT, timeout_seconds, MHD_OPTION_STRICT_FOR_CLIENT, 1,
      MHD_OPTION_URI_LOG_CALLBACK, &Callbacks::on_uri, this, MHD_OPTION_NOTIFY_COMPLETED,
      &Callbacks::on_completed, this, MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::on_connection, this,
      MHD_OPTION_END);
  if (!daemon_) return std::string("the HTTP server could not be started");
  listen_fd_ = -1;
  io_ = std::thread([this] { run_io(); });
  return std::nullopt;
}

Server::~Server() {
  // Requests still waiting for the receiving thread get an answer, so that their connections
  // are resumed and can be closed.
  std::vector<MHD_Connection*> resume;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, exchange] : waiting_) {
      exchange->answer = Response{503, "text/plain", "Service Unavailable", nullptr, true};
      resume.push_back(exchange->connection);
    }
    waiting_.clear();
    ready_.clear();
  }
  for (auto* connection : resume) MHD_resume_connection(connection);
  stopping_.store(true);
  wake();
  if (io_.joinable()) io_.join();
  if (daemon_) MHD_stop_daemon(daemon_);  // closes the listener and every connection
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void Server::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(wake_fd_, &one, sizeof one);
}

void Server::run_io() {
  const auto* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
  const int epoll_fd = info ? info->epoll_fd : -1;
  while (!stopping_.load()) {
    int wait = static_cast<int>(kScanEvery.count());
    MHD_UNSIGNED_LONG_LONG timeout = 0;
    if (MHD_get_timeout(daemon_, &timeout) == MHD_YES) {
      wait = static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(timeout, wait));
    }
    pollfd fds[2] = {{epoll_fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    ::poll(fds, 2, wait);
    if (fds[1].revents & POLLIN) {
      std::uint64_t count;
      [[maybe_unused]] const auto n = ::read(wake_fd_, &count, sizeof count);
    }
    MHD_run(daemon_);
    enforce_deadlines(Clock::now());
  }
}

// A connection past its deadline is shut down; the daemon then sees it end and closes it. Done
// on the I/O thread, so the descriptor cannot have been closed and reused meanwhile.
void Server::enforce_deadlines(Clock::time_point now) {
  if (now < next_scan_) return;
  next_scan_ = now + kScanEvery;
  for (auto& [key, peer] : peers_) {
    if (!peer->cut && peer->deadline <= now) cut(*peer);
  }
}

void Server::cut(Peer& peer) {
  if (peer.fd >= 0) ::shutdown(peer.fd, SHUT_RDWR);
  peer.cut = true;
}

// Called when a connection has opened: beyond the limit, the connection that has waited longest
// for a request head is closed, one of a phone that proved its token only when no other waits.
// A connection whose head is complete is never closed here, so that a client that sends its
// request in time is served; when every other connection has one, the new one is closed.
void Server::make_room() {
  std::size_t open = 0;
  Peer* longest = nullptr;
  for (auto& [key, peer] : peers_) {
    if (peer->cut) continue;
    ++open;
    if (!peer->waiting_since) continue;
    if (!longest || std::pair(peer->proven, *peer->waiting_since) <
                        std::pair(longest->proven, *longest->waiting_since)) {
      longest = peer.get();
    }
  }
  if (open > limits_.max_connections && longest) cut(*longest);
}

// The request's head is complete: it is refused at once, refused once its body has been read
// out, or let through with a work slot.
int Server::head_arrived(MHD_Connection* connection, Exchange& exchange) {
  Request& request = exchange.request;
  exchange.head_seen = true;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &Callbacks::add_header, &request.headers);
  if (exchange.peer) exchange.peer->waiting_since.reset();
  const std::uint64_t declared = declared_length(request);
  request.body_too_large = declared > limits_.max_body;
  const auto* head_size =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
  std::optional<Response> answer;
  if (ambiguous(request)) {
    answer = Response{400, "text/plain", "", nullptr, true};
  } else if (head_size && head_size->header_size > limits_.max_head) {
    answer = Response{431, "text/plain", "", nullptr, true};
  } else {
    answer = screen_(request);
    if (!answer && exchange.peer) exchange.peer->proven = true;
  }
  if (!answer && request.body_too_large) answer = Response{413, "text/plain", "", nullptr, true};
  if (!answer && work_in_use_ >= limits_.work_slots) {
    answer = Response{503, "text/plain", "Busy", nullptr, true};
  }
  // Ambiguous framing: the body cannot even be read out.
  if (ambiguous(request)) return send(connection, exchange, std::move(*answer));
  if (!answer) {
    ++work_in_use_;
    exchange.slot = true;
    return true;
  }
  // The answer goes out once the request is complete: that keeps the connection open for the
  // next request, and a refused body is read out (and dropped) first, so that the client sees
  // the answer rather than a reset. A body declared far over the limit is not waited for.
  if (has_body(request)) {
    answer->close = true;
    if (request.body_too_large && declared > kReadOutLimit * limits_.max_body) {
      return send(connection, exchange, std::move(*answer));
    }
  }
  exchange.early = std::move(answer);
  return true;
}

int Server::handle(MHD_Connection* connection, Exchange& exchange, const char* upload_data,
                   std::size_t* upload_data_size) {
  Request& request = exchange.request;
  if (!exchange.head_seen) return head_arrived(connection, exchange);

  if (*upload_data_size > 0) {
    if (exchange.early) {  // refused: dropped, up to a bound
      exchange.dropped += *upload_data_size;
      *upload_data_size = 0;
      return exchange.dropped <= kReadOutLimit * limits_.max_body;
    }
    // Counted, not trusted: the limit holds whatever the framing says.
    if (!request.body_too_large) {
      if (*upload_data_size > limits_.max_body - request.body.size()) {
        request.body_too_large = true;
        std::string().swap(request.body);
      } else {
        request.body.append(upload_data, *upload_data_size);
      }
    }
    *upload_data_size = 0;
    return true;
  }

  if (exchange.early) {
    Response answer = std::move(*exchange.early);
    exchange.early.reset();
    return send(connection, exchange, std::move(answer));
  }
  if (!exchange.passed) {
    // The whole request is here: hand it on and wait for its answer.
    exchange.passed = true;
    if (exchange.peer) exchange.peer->deadline = kNever;
    {
      std::lock_guard lock(mutex_);
      request.exchange = next_exchange_++;
      waiting_.emplace(request.exchange, &exchange);
      ready_.push_back(std::move(request));
      MHD_suspend_connection(connection);
    }
    arrived_.notify_one();
    return true;
  }

  std::optional<Response> answer;
  {
    std::lock_guard lock(mutex_);
    answer = std::move(exchange.answer);
  }
  if (!answer) return true;  // resumed without an answer: wait on
  return send(connection, exchange, std::move(*answer));
}

bool Server::send(MHD_Connection* connection, Exchange& exchange, Response response) {
  MHD_Response* reply;
  if (response.shared_body) {
    reply = MHD_create_response_from_buffer(response.shared_body->size(),
                                            const_cast<char*>(response.shared_body->data()),
                                            MHD_RESPMEM_PERSISTENT);
  } else {
    auto* body = new std::string(std::move(response.body));
    reply = MHD_create_response_from_buffer_with_free_callback_cls(body->size(), body->data(),
                                                                   &Callbacks::free_body, body);
    if (!reply) delete body;
  }
  if (!reply) return false;
  MHD_add_response_header(reply, "Content-Type", response.content_type.c_str());
  MHD_add_response_header(reply, "Cache-Control", "no-store");
  MHD_add_response_header(reply, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(reply, "Referrer-Policy", "no-referrer");
  MHD_add_response_header(reply, "X-Frame-Options", "DENY");
  if (response.close) MHD_add_response_header(reply, "Connection", "close");
  const bool queued =
      MHD_queue_response(connection, static_cast<unsigned>(response.status), reply) == MHD_YES;
  MHD_destroy_response(reply);
  exchange.answered = queued;
  // The answer must be taken within the deadline.
  if (exchange.peer) exchange.peer->deadline = Clock::now() + limits_.deadline;
  return queued;
}

std::optional<Request> Server::receive(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_for(lock, wait, [&] { return !ready_.empty(); })) return std::nullopt;
  Request request = std::move(ready_.front());
  ready_.pop_front();
  return request;
}

void Server::respond(const Request& request, Response response) {
  MHD_Connection* connection = nullptr;
  {
    std::lock_guard lock(mutex_);
    const auto it = waiting_.find(request.exchange);
    if (it == waiting_.end()) return;
    it->second->answer = std::move(response);
    connection = it->second->connection;
    waiting_.erase(it);
  }
  MHD_resume_connection(connection);
  wake();  // the I/O thread waits on the daemon's sockets and on this
}

}  // namespace zelvo::lan::http
