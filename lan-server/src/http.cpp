#include "http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whether a comma-separated header value holds `token` (e.g. Connection: keep-alive, Upgrade).
bool has_token(const std::string* value, std::string_view token) {
  if (!value) return false;
  std::string_view rest = *value;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    if (iequals(trim(rest.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

std::string_view reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 431:
      return "Request Header Fields Too Large";
    case 501:
      return "Not Implemented";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Status";
  }
}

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

std::string serialize(const Response& response, bool head_only, bool keep_alive) {
  std::string out;
  out.reserve(256 + (head_only ? 0 : response.body.size()));
  out += "HTTP/1.1 " + std::to_string(response.status) + " ";
  out += reason(response.status);
  out += "\r\nContent-Type: " + response.content_type;
  out += "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff";
  out += "\r\nReferrer-Policy: no-referrer\r\nX-Frame-Options: DENY";
  out += "\r\nContent-Length: " + std::to_string(response.body.size());
  out += keep_alive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n";
  if (!head_only) out += response.body;
  return out;
}

struct Server::Connection {
  enum class Phase { head, body, chunk_size, chunk_data, chunk_end, trailers, queued, lingering };

  std::uint64_t id = 0;
  int fd = -1;
  Phase phase = Phase::head;
  std::string in;
  std::string out;
  std::size_t out_done = 0;
  Request request;
  std::size_t remaining = 0;  // body or chunk bytes still to come
  std::size_t trailer_bytes = 0;
  bool keep_alive = true;
  bool close_after_write = false;
  bool peer_closed = false;
  bool dead = false;
  bool shut_down = false;
  Clock::time_point last_io{};
  Clock::time_point request_start{};
  Clock::time_point linger_until{};

  bool in_request() const {
    return phase != Phase::head || !in.empty();  // part of a request has arrived
  }
  bool idle() const { return phase == Phase::head && in.empty() && out.empty(); }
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
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    std::string message = std::strerror(errno);
    ::close(fd);
    return message;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return std::unique_ptr<Server>(new Server(fd, ntohs(addr.sin_port), limits));
}

Server::Server(int fd, std::uint16_t port, Limits limits) : fd_(fd), port_(port), limits_(limits) {}

Server::~Server() {
  for (auto& [id, c] : connections_) ::close(c->fd);
  ::close(fd_);
}

std::optional<Request> Server::receive(std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  std::vector<pollfd> fds;
  std::vector<std::uint64_t> ids;
  for (bool polled = false;; polled = true) {
    parse_pending();
    if (!ready_.empty()) {
      Request r = std::move(ready_.front());
      ready_.pop_front();
      return r;
    }
    const auto now = Clock::now();
    if (polled && now >= deadline) return std::nullopt;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    fds.assign(1, pollfd{fd_, POLLIN, 0});
    ids.assign(1, 0);
    for (auto& [id, c] : connections_) {
      const bool sending = c->out_done < c->out.size();
      short events = 0;
      // No reading while an answer is due or still being written: a client that pipelines
      // requests without reading the answers cannot make us buffer without bound.
      if (c->phase != Connection::Phase::queued && !c->peer_closed && !sending) events |= POLLIN;
      if (sending) events |= POLLOUT;
      fds.push_back(pollfd{c->fd, events, 0});
      ids.push_back(id);
    }
    const int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(left, 0)));
    if (n < 0 && errno != EINTR) return std::nullopt;
    if (n > 0) {
      for (std::size_t i = 1; i < fds.size(); ++i) {
        const auto it = connections_.find(ids[i]);
        if (it == connections_.end() || fds[i].revents == 0) continue;
        Connection& c = *it->second;
        if (fds[i].revents & POLLOUT) write_to(c);
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        if (fds[i].events & POLLIN) {
          read_from(c);
        } else if (fds[i].revents & (POLLHUP | POLLERR)) {
          c.peer_closed = true;
          if (c.phase != Connection::Phase::queued) c.dead = true;
        }
      }
      if (fds[0].revents & POLLIN) accept_all();
    }
    housekeeping(Clock::now());
  }
}

// Requests that arrived behind another one on the same connection are parsed once the answer
// before them has been written.
void Server::parse_pending() {
  for (auto& [id, c] : connections_) {
    if (!c->dead && c->phase == Connection::Phase::head && !c->in.empty() &&
        c->out_done >= c->out.size()) {
      parse(*c);
    }
  }
}

void Server::respond(const Request& request, const Response& response) {
  const auto it = connections_.find(request.connection);
  if (it == connections_.end()) return;
  Connection& c = *it->second;
  if (c.dead || c.phase != Connection::Phase::queued) return;
  if (c.peer_closed) c.close_after_write = true;
  const bool keep = c.keep_alive && !c.close_after_write;
  if (!keep) c.close_after_write = true;
  c.out += serialize(response, request.method == "HEAD", keep);
  c.phase = keep ? Connection::Phase::head : Connection::Phase::lingering;
  c.request_start = Clock::now();
  write_to(c);
}

void Server::accept_all() {
  for (;;) {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN, or out of descriptors: try again on the next turn
    if (connections_.size() >= limits_.max_connections) {
      // Make room by dropping the longest-idle keep-alive connection; refuse when all are busy.
      Connection* oldest = nullptr;
      for (auto& [id, c] : connections_) {
        if (c->idle() && !c->dead && (!oldest || c->last_io < oldest->last_io)) oldest = c.get();
      }
      if (!oldest) {
        ::close(fd);
        continue;
      }
      close_connection(oldest->id);
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Connection>();
    c->id = next_id_++;
    c->fd = fd;
    c->last_io = Clock::now();
    connections_.emplace(c->id, std::move(c));
  }
}

void Server::read_from(Connection& c) {
  char buffer[65536];
  std::size_t total = 0;
  while (total < 4 * sizeof buffer) {  // bounded, so one busy client cannot starve the others
    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      total += static_cast<std::size_t>(n);
      c.last_io = Clock::now();
      if (c.phase == Connection::Phase::lingering) continue;  // discarded
      if (!c.in_request()) c.request_start = c.last_io;
      c.in.append(buffer, static_cast<std::size_t>(n));
      if (c.phase == Connection::Phase::head && c.in.size() > limits_.max_head) break;
      if (c.phase != Connection::Phase::head && c.in.size() > 65536) parse(c);
      continue;
    }
    if (n == 0) {
      c.peer_closed = true;
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      c.dead = true;
      return;
    }
    break;
  }
  parse(c);
  if (c.peer_closed && c.phase != Connection::Phase::queued && c.out_done >= c.out.size()) {
    c.dead = true;  // nothing more can come, nothing left to send
  }
}

void Server::parse(Connection& c) {
  using Phase = Connection::Phase;
  for (;;) {
    if (c.phase == Phase::queued || c.phase == Phase::lingering || c.dead) return;
    if (c.phase == Phase::head) {
      if (!parse_head(c)) return;
    } else if (!parse_body(c)) {
      return;
    }
  }
}

// Returns true when it made progress (the head was complete).
bool Server::parse_head(Connection& c) {
  std::size_t skip = 0;  // stray empty lines between requests are allowed
  while (skip + 1 < c.in.size() && c.in[skip] == '\r' && c.in[skip + 1] == '\n') skip += 2;
  if (skip) c.in.erase(0, skip);
  const auto end = c.in.find("\r\n\r\n");
  if (end == std::string::npos) {
    if (c.in.size() > limits_.max_head) fail(c, 431);
    return false;
  }
  if (end + 4 > limits_.max_head) {
    fail(c, 431);
    return false;
  }
  const std::string head = c.in.substr(0, end + 2);
  c.in.erase(0, end + 4);

  Request& r = c.request;
  r = Request{};
  std::size_t pos = head.find("\r\n");
  const std::string_view line(head.data(), pos);
  const auto sp1 = line.find(' ');
  const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
    fail(c, 400);
    return false;
  }
  r.method = line.substr(0, sp1);
  r.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  const bool bad_target =
      r.target.empty() || std::any_of(r.target.begin(), r.target.end(), [](char ch) {
        return static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7F;
      });
  if (!is_token(r.method) || bad_target) {
    fail(c, 400);
    return false;
  }
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    fail(c, version.substr(0, 5) == "HTTP/" ? 505 : 400);
    return false;
  }
  pos += 2;
  while (pos < head.size()) {
    const auto eol = head.find("\r\n", pos);
    const std::string_view field(head.data() + pos, eol - pos);
    pos = eol + 2;
    const auto colon = field.find(':');
    if (colon == std::string_view::npos || !is_token(field.substr(0, colon)) ||
        r.headers.size() >= limits_.max_headers) {
      fail(c, r.headers.size() >= limits_.max_headers ? 431 : 400);
      return false;
    }
    r.headers.emplace_back(field.substr(0, colon), trim(field.substr(colon + 1)));
  }

  const auto* connection = r.header("Connection");
  c.keep_alive =
      version == "HTTP/1.1" ? !has_token(connection, "close") : has_token(connection, "keep-alive");

  // Body framing. Both framings at once, or an unknown one, could be read differently by a proxy
  // in front of us: refused.
  const std::size_t te_count = r.header_count("Transfer-Encoding");
  const std::size_t cl_count = r.header_count("Content-Length");
  bool chunked = false;
  std::size_t length = 0;
  bool too_large = false;
  if (te_count > 0) {
    if (te_count > 1 || cl_count > 0) {
      fail(c, 400);
      return false;
    }
    if (!iequals(*r.header("Transfer-Encoding"), "chunked")) {
      fail(c, 501);
      return false;
    }
    chunked = true;
  } else if (cl_count > 0) {
    std::string_view first;
    for (const auto& [name, value] : r.headers) {
      if (!iequals(name, "Content-Length")) continue;
      if (first.empty()) first = value;
      if (value != first || value.empty() || !std::all_of(value.begin(), value.end(), [](char ch) {
            return ch >= '0' && ch <= '9';
          })) {
        fail(c, 400);
        return false;
      }
    }
    for (char ch : first) {
      length = length * 10 + static_cast<std::size_t>(ch - '0');
      if (length > limits_.max_body) {
        too_large = true;
        break;
      }
    }
  }
  if (too_large) {
    r.body_too_large = true;
    c.close_after_write = true;
    finish_request(c);
    return true;
  }
  const bool has_body = chunked || length > 0;
  const auto* expect = r.header("Expect");
  if (has_body && expect && iequals(*expect, "100-continue")) {
    c.out += "HTTP/1.1 100 Continue\r\n\r\n";
    write_to(c);
  }
  if (chunked) {
    c.phase = Connection::Phase::chunk_size;
  } else if (length > 0) {
    c.remaining = length;
    c.phase = Connection::Phase::body;
  } else {
    finish_request(c);
  }
  return true;
}

// Returns true when it made progress.
bool Server::parse_body(Connection& c) {
  using Phase = Connection::Phase;
  Request& r = c.request;
  switch (c.phase) {
    case Phase::body:
    case Phase::chunk_data: {
      if (c.in.empty()) return false;
      const std::size_t take = std::min(c.remaining, c.in.size());
      r.body.append(c.in, 0, take);
      c.in.erase(0, take);
      c.remaining -= take;
      if (c.remaining == 0) {
        if (c.phase == Phase::body) {
          finish_request(c);
        } else {
          c.phase = Phase::chunk_end;
        }
      }
      return true;
    }
    case Phase::chunk_size: {
      const auto eol = c.in.find("\r\n");
      if (eol == std::string::npos) {
        if (c.in.size() > 1024) fail(c, 400);
        return false;
      }
      std::string_view digits = std::string_view(c.in).substr(0, eol);
      digits = trim(digits.substr(0, digits.find(';')));
      if (digits.empty() || digits.size() > 15 ||
          !std::all_of(digits.begin(), digits.end(),
                       [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); })) {
        fail(c, 400);
        return false;
      }
      const std::size_t size = std::stoull(std::string(digits), nullptr, 16);
      c.in.erase(0, eol + 2);
      if (size == 0) {
        c.trailer_bytes = 0;
        c.phase = Phase::trailers;
      } else if (size > limits_.max_body - r.body.size()) {
        // Counted, not trusted: the limit holds whatever the chunk sizes add up to.
        r.body.clear();
        r.body_too_large = true;
        c.close_after_write = true;
        finish_request(c);
      } else {
        c.remaining = size;
        c.phase = Phase::chunk_data;
      }
      return true;
    }
    case Phase::chunk_end:
      if (c.in.size() < 2) return false;
      if (c.in.compare(0, 2, "\r\n") != 0) {
        fail(c, 400);
        return false;
      }
      c.in.erase(0, 2);
      c.phase = Phase::chunk_size;
      return true;
    case Phase::trailers: {
      const auto eol = c.in.find("\r\n");
      if (eol == std::string::npos) {
        if (c.trailer_bytes + c.in.size() > limits_.max_head) fail(c, 431);
        return false;
      }
      c.trailer_bytes += eol + 2;
      c.in.erase(0, eol + 2);
      if (eol == 0) {
        finish_request(c);
      } else if (c.trailer_bytes > limits_.max_head) {
        fail(c, 431);
        return false;
      }
      return true;
    }
    default:
      return false;
  }
}

void Server::finish_request(Connection& c) {
  c.request.connection = c.id;
  ready_.push_back(std::move(c.request));
  c.request = Request{};
  c.phase = Connection::Phase::queued;
  if (c.close_after_write) c.in.clear();  // the rest of a refused body is read out and dropped
}

// A request that cannot be parsed is answered at once, and the connection closed after it.
void Server::fail(Connection& c, int status) {
  c.close_after_write = true;
  c.phase = Connection::Phase::lingering;
  c.in.clear();
  c.out += serialize(Response{status, "text/plain", {}}, false, false);
  write_to(c);
}

void Server::write_to(Connection& c) {
  while (c.out_done < c.out.size()) {
    const ssize_t n = ::send(c.fd, c.out.data() + c.out_done, c.out.size() - c.out_done,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      c.out_done += static_cast<std::size_t>(n);
      c.last_io = Clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    c.dead = true;  // the peer went away; nothing to report
    return;
  }
  c.out.clear();
  c.out_done = 0;
  if (c.close_after_write && c.phase == Connection::Phase::lingering && !c.shut_down) {
    // Half-close and read out what the client still sends, so that it sees our answer rather
    // than a reset.
    ::shutdown(c.fd, SHUT_WR);
    c.shut_down = true;
    c.linger_until = Clock::now() + limits_.linger;
  }
}

void Server::housekeeping(Clock::time_point now) {
  std::vector<std::uint64_t> closing;
  for (auto& [id, c] : connections_) {
    const bool sending = c->out_done < c->out.size();
    if (c->dead) {
      closing.push_back(id);
    } else if (c->phase == Connection::Phase::lingering) {
      if (c->shut_down && (c->peer_closed || now >= c->linger_until)) closing.push_back(id);
      if (sending && now - c->last_io > limits_.request_time) closing.push_back(id);
    } else if (c->phase == Connection::Phase::queued) {
      continue;  // waits for its answer
    } else if (sending) {
      if (now - c->last_io > limits_.request_time) closing.push_back(id);
    } else if (c->in_request()) {
      if (now - c->request_start > limits_.request_time) closing.push_back(id);
    } else if (c->peer_closed || now - c->last_io > limits_.keep_alive) {
      closing.push_back(id);
    }
  }
  for (auto id : closing) close_connection(id);
}

void Server::close_connection(std::uint64_t id) {
  const auto it = connections_.find(id);
  if (it == connections_.end()) return;
  ::close(it->second->fd);
  connections_.erase(it);
}

}  // namespace zelvo::lan::http
