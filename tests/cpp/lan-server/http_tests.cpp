// The LAN server over real HTTP: Host and Origin checks, routes and documents, response headers,
// connection handling, the loop's stop and lifetime, and start failures.
#include <sys/socket.h>

#include <chrono>

#include "lan_fixture.hpp"
#include "zelvo/documents/documents.hpp"

namespace zelvo::lan::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The desktop's built-in copy of a web/ document: the server must send the same bytes.
std::string desktop_document(const std::string& path) {
  // The documents are looked up by absolute path, so "app.js" is loaded as "/app.js". An unknown
  // path gives an empty string, which callers must rule out before they compare.
  const auto document = documents::load_document("/" + path);
  return document ? document->body : std::string();
}
// Ends with the closing tag itself, because the index test puts this text in place of "</head>"
// and the page still has to close its head.
constexpr const char* kMarker = "<meta name=\"rove-remote\" content=\"1\"></head>";

// The token sits in the URL fragment, which browsers keep to themselves and leave out of the
// request they send.
TEST_F(LanServerTest, ShareUrlCarriesTheTokenAfterTheHash) {
  start();
  EXPECT_EQ(server_->share_url(), "http://" + host_ + "/#token=" + token_);
  EXPECT_EQ(token_.size(), 64u);
}

TEST_F(LanServerTest, HostAndOriginChecks) {
  start();
  struct Case {
    std::string headers;
    // False leaves out the usual Host line, so that a case can bring its own, bring two or have
    // none.
    bool with_host;
    int status;
  };
  // The Origin is compared as a whole: a trailing slash is enough for 403, while an empty value
  // passes like a missing one. A Host must have the right address and port, and two equal Host
  // lines are refused too. Header names match in any case.
  const Case cases[] = {
      {"", true, 200},
      {"Origin: http://" + host_ + "\r\n", true, 200},
      {"Origin: \r\n", true, 200},
      {"Origin: http://evil.example\r\n", true, 403},
      {"Origin: http://" + host_ + "/\r\n", true, 403},
      {"Origin: null\r\n", true, 403},
      {"Host: phone-pc.local:" + std::to_string(port_) + "\r\n", false, 403},
      {"Host: localhost:" + std::to_string(port_) + "\r\n", false, 403},
      {"Host: 127.0.0.1\r\n", false, 403},
      {"Host: 127.0.0.1:1\r\n", false, 403},
      {"", false, 400},  // no Host at all: refused by the HTTP library's strict parsing
      {"Host: " + host_ + "\r\nHost: " + host_ + "\r\n", false, 403},
      {"hOsT: " + host_ + "\r\n", false, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    // The index and a plain document are both tried, so the checks have to cover both.
    for (const char* target : {"/", "/app.js"}) {
      const auto r = request("GET", target, c.headers, "", c.with_host);
      EXPECT_EQ(r.status, c.status);
      if (c.status == 403) {
        EXPECT_EQ(r.body, "Forbidden");
        EXPECT_EQ(r.header("Content-Type"), "text/plain");
      }
    }
  }
  // Engine requests are refused by the same checks before the token is looked at.
  const auto r =
      request("POST", "/api/engine", engine_headers(kClientA) + "Origin: http://evil.example\r\n",
              R"({"action":"poll"})");
  // The headers are those of an engine client and only the foreign Origin is added, so the refusal
  // comes from the Origin check.
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body, "Forbidden");
}

TEST_F(LanServerTest, RoutesStatusesAndContentTypes) {
  start();
  struct Case {
    std::string method, target;
    int status;
    std::string content_type;
    std::string body;  // "=FILE": the desktop's built-in document
  };
  // A query string and a doubled leading slash do not change which document is found, but "//"
  // alone is not the index. GET on the engine's path ends as 404 like an unknown document, whereas
  // PUT and OPTIONS there get 405 with an empty body.
  const Case cases[] = {
      {"GET", "/app.js", 200, "application/javascript; charset=utf-8", "=app.js"},
      {"GET", "/app.js?v=66", 200, "application/javascript; charset=utf-8", "=app.js"},
      {"GET", "//app.js", 200, "application/javascript; charset=utf-8", "=app.js"},
      {"GET", "/core/rules.js?v=66&x=1", 200, "application/javascript; charset=utf-8",
       "=core/rules.js"},
      {"GET", "/app.css", 200, "text/css; charset=utf-8", "=app.css"},
      {"GET", "/icons/icon.svg", 200, "application/octet-stream", "=icons/icon.svg"},
      {"GET", "/icons", 404, "text/plain", "Not found"},
      {"GET", "/icons/", 404, "text/plain", "Not found"},
      {"GET", "/missing.js", 404, "text/plain", "Not found"},
      {"GET", "//", 404, "text/plain", "Not found"},
      {"GET", "/../CMakeLists.txt", 404, "text/plain", "Not found"},
      {"GET", "/api/engine", 404, "text/plain", "Not found"},
      {"HEAD", "/", 405, "text/plain", ""},
      {"POST", "/", 405, "text/plain", ""},
      {"PUT", "/api/engine", 405, "text/plain", ""},
      {"OPTIONS", "/api/engine", 405, "text/plain", ""},
      {"DELETE", "/app.js", 405, "text/plain", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    const auto r = request(c.method, c.target);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header("Content-Type"), c.content_type);
    // rfind with position 0 can match at the very start only, so this asks whether the text begins
    // with '='. For "=app.js" the sign is dropped and the document app.js is loaded.
    const std::string expected =
        c.body.rfind('=', 0) == 0 ? desktop_document(c.body.substr(1)) : c.body;
    if (c.body.rfind('=', 0) == 0) {
      // Without this, a document missing from the desktop's copy would turn into an expected empty
      // body.
      ASSERT_FALSE(expected.empty());
    }
    EXPECT_EQ(r.body, expected);
    // The client takes a missing Content-Length as 0 and reads an empty body. This comparison
    // still notices it, since the absent header reads as "" and not "0".
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
  }
}

TEST_F(LanServerTest, IndexGetsTheRemoteMarker) {
  start();
  const std::string original = desktop_document("index.html");
  // replace() below throws when it is given npos, so the tag has to be there first.
  ASSERT_NE(original.find("</head>"), std::string::npos);
  std::string expected = original;
  // 7 is the length of "</head>". Only the first occurrence is replaced, and everything else must
  // stay byte for byte the same.
  expected.replace(expected.find("</head>"), 7, kMarker);
  for (const char* target : {"/", "/index.html", "//index.html", "/?x=1", "/index.html?v=66"}) {
    SCOPED_TRACE(target);
    const auto r = request("GET", target);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r.body, expected);
  }
}

// The requests span a served page, an unknown path, a refused method, a foreign Origin and two
// engine calls with bad headers. Statuses are left to the other tests.
TEST_F(LanServerTest, EveryResponseHasTheFiveHeadersInOrder) {
  start();
  for (const auto& [method, target, headers] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"GET", "/", ""},
           {"GET", "/nothing", ""},
           {"HEAD", "/", ""},
           {"GET", "/", "Origin: http://evil.example\r\n"},
           {"POST", "/api/engine", "X-Rove-Token: wrong\r\n"},
           {"POST", "/api/engine", engine_headers("short")}}) {
    SCOPED_TRACE(method + " " + target + " " + headers);
    const auto response = request(method, target, headers);
    // The framing headers the HTTP library adds itself may stand anywhere.
    std::vector<std::pair<std::string, std::string>> ours;
    for (const auto& header : response.headers) {
      if (header.first != "Connection" && header.first != "Content-Length") ours.push_back(header);
    }
    // Stops the test here on a wrong count, because the lines below index up to ours[4]. It also
    // catches a header that is sent twice.
    ASSERT_EQ(ours.size(), 5u);
    const std::vector<std::string> names = {"Content-Type", "Cache-Control",
                                            "X-Content-Type-Options", "Referrer-Policy",
                                            "X-Frame-Options"};
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(ours[i].first, names[i]);
    EXPECT_EQ(ours[1].second, "no-store");
    EXPECT_EQ(ours[2].second, "nosniff");
    EXPECT_EQ(ours[3].second, "no-referrer");
    EXPECT_EQ(ours[4].second, "DENY");
  }
}

TEST_F(LanServerTest, KeepAliveAndPipelinedRequestsAreAnsweredInOrder) {
  start();
  HttpConnection c("127.0.0.1", port_);
  // All three requests go out before any answer is read. The client keeps surplus bytes in its
  // buffer, so answers that arrive together are still split correctly, and the 404 in the middle
  // must not end the connection.
  ASSERT_TRUE(c.send_raw(build("GET", "/app.js", "", "") + build("GET", "/missing", "", "") +
                         build("GET", "/app.css", "", "")));
  const int expected[] = {200, 404, 200};
  for (int status : expected) {
    const auto r = c.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, status);
    EXPECT_NE(r->header("Connection"), "close");  // HTTP/1.1 keeps the connection by default
  }
  // Connection: close is honoured.
  ASSERT_TRUE(c.send_raw(build("GET", "/app.js", "Connection: close\r\n", "")));
  const auto last = c.read_response();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->header("Connection"), "close");
  // True only for an orderly end of stream with no bytes left over; a reset or a timeout would
  // fail here.
  EXPECT_TRUE(c.closed_by_peer());
}

TEST_F(LanServerTest, IdleOrHalfSentClientsDoNotHoldTheServer) {
  start();
  HttpConnection idle("127.0.0.1", port_);  // connected, sends nothing
  HttpConnection partial("127.0.0.1", port_);
  ASSERT_TRUE(partial.send_raw("GET /app.js HTTP/1.1\r\nHost: " + host_ + "\r\n"));  // no end
  HttpConnection slow_body("127.0.0.1", port_);
  // The head announces 100 body bytes but only the 9 of {"action" follow, so the server is left
  // waiting for the other 91.
  ASSERT_TRUE(slow_body.send_raw(
      build("POST", "/api/engine", engine_headers(kClientA) + "Content-Length: 100\r\n", "") +
      "{\"action\""));
  const auto t0 = Clock::now();
  const auto r = request("GET", "/app.js");
  EXPECT_EQ(r.status, 200);
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(2000));  // not the keep-alive time
}

TEST_F(LanServerTest, MalformedRequestsGet400AndAClosedConnection) {
  start();
  for (const std::string& raw : {
           // The explicit std::string gives the list elements one common type, which the loop over
           // a braced list needs.
           std::string("GET /\r\n\r\n"),
           std::string("GET / HTTP/1.1 extra\r\n\r\n"),
           "GET / HTTP/1.1\r\nHost: " + host_ + "\r\n folded: x\r\n\r\n",
           "GET / HTTP/1.1\r\nHost: " + host_ + "\r\nBad Name: x\r\n\r\n",
           "POST /api/engine HTTP/1.1\r\nHost: " + host_ +
               "\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n",
           "POST /api/engine HTTP/1.1\r\nHost: " + host_ +
               "\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
           "GET / HTTP/1.1\r\nHost: " + host_ + "\r\nX-Long: " + std::string(20000, 'a') +
               "\r\n\r\n",
       }) {
    // Cut to 80 characters to keep the 20000-byte header out of the failure message.
    SCOPED_TRACE(raw.substr(0, 80));
    HttpConnection c("127.0.0.1", port_);
    ASSERT_TRUE(c.send_raw(raw));
    const auto r = c.read_response();
    ASSERT_TRUE(r);
    // A lower bound, since the exact status depends on the fault: a head over 16 KiB gets 431, for
    // example.
    EXPECT_GE(r->status, 400);
    // A 403 would mean that the request had passed parsing and reached the Host check.
    EXPECT_NE(r->status, 403);
    EXPECT_EQ(r->header("Connection"), "close");
  }
  EXPECT_EQ(request("GET", "/").status, 200);  // still serving
}

TEST_F(LanServerTest, StopReturnsWithinOneReceiveWait) {
  start();
  HttpConnection idle("127.0.0.1", port_);
  // An answered request shows that the loop is running before its stop is timed.
  ASSERT_EQ(request("GET", "/app.js").status, 200);
  const auto t0 = Clock::now();
  server_->stop();
  // The idle client is still connected at this point, so stop() must not wait for it to leave.
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(750));
  EXPECT_FALSE(server_->running());
  EXPECT_TRUE(idle.closed_by_peer());
  HttpConnection after("127.0.0.1", port_);
  EXPECT_FALSE(after.connected());  // the listener is closed
  server_->stop();                  // a second stop does nothing
}

TEST_F(LanServerTest, LifetimeEndsTheLoopAndClosesTheListener) {
  LanServer::Options options;
  options.lifetime = std::chrono::seconds(0);  // ends once one whole second has passed
  start(options);
  EXPECT_EQ(request("GET", "/app.js").status, 200);
  const auto t0 = Clock::now();
  // The limit of 5 seconds makes a loop that does not end fail the test instead of hanging it.
  while (server_->running() && Clock::now() - t0 < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(server_->running());
  // The clock started after the server did, with a request in between, so part of its one second
  // may already be gone: 800 ms leaves room for that.
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(800));
  HttpConnection after("127.0.0.1", port_);
  EXPECT_FALSE(after.connected());
}

TEST_F(LanServerTest, StartFailuresLeaveNothingRunning) {
  start();
  // The port is taken by the first server: the system's message.
  LanServer::Options same_port;
  same_port.port = port_;
  auto second = LanServer::start("127.0.0.1", registration_, dir_ / "fallback.cfg", same_port);
  // An error comes back as the string alternative. The assertion has to stop the test otherwise,
  // as std::get would throw on the other one.
  ASSERT_TRUE(std::holds_alternative<std::string>(second));
  EXPECT_EQ(std::get<std::string>(second), "Address already in use");
  // A private address that is not this machine's cannot be listened on (it passes the checks).
  auto foreign =
      LanServer::start("10.255.254.253", registration_, dir_ / "fallback.cfg", same_port);
  ASSERT_TRUE(std::holds_alternative<std::string>(foreign));
  EXPECT_EQ(std::get<std::string>(foreign), "Cannot assign requested address");
}

TEST_F(LanServerTest, ListensOnExactlyTheGivenAddress) {
  start();
  // The same port on another loopback address is not ours.
  HttpConnection other("127.0.0.2", port_);
  EXPECT_FALSE(other.connected());
}

TEST_F(LanServerTest, EachStartMakesANewToken) {
  start();
  // A copy, because token_ holds the new server's token after the second start().
  const std::string first = token_;
  server_->stop();
  start();
  EXPECT_NE(token_, first);
}

}  // namespace
}  // namespace zelvo::lan::testing
