// The application against a fake window shell: start-up steps, the close protocol, drag phases
// and drop readers (threads), engine requests through the commands and the clean-up at exit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include <zelvo/engine/launch_config.hpp>

#include "desktop_app.h"
#include "drop.h"
#include "fake_shell.h"
#include "http_client.hpp"
#include "lan_share.h"
#include "readers.hpp"
#include "temp_dir.h"

namespace zelvo::host {
namespace {

using json = nlohmann::json;
using testing::TempDir;

// Runs a whole DesktopApp against FakeShell, which counts exits, window forwards and script
// evaluations in place of a real window. A test calls start() first, because commands are refused
// before it, then drives the application through command, drag, close_requested and exiting.
// Results are read from the shell's counters, from state() and from files on disk; scripts that
// other threads may send are awaited with wait_for_script. App declares app last so that it is
// destroyed before the shell and the folders it uses.
struct App {
  TempDir dir;
  FakeShell shell;
  std::unique_ptr<DesktopApp> app;
  explicit App(bool with_folder = true) {
    DesktopApp::Options options;
    if (with_folder) options.data_folder = dir.path / "config" / "app.zelvo.desktop";
    options.cache_folder = dir.path / "cache";
    // The LAN server of mobile_share, on any free port.
    options.start_share = [](const std::string& ip, int, const json& config,
                             const std::filesystem::path& fallback) {
      // Port 0 lets the system choose, so the real port has to be read from the URL in the reply.
      return lan_share_starter()(ip, 0, config, fallback);
    };
    app = std::make_unique<DesktopApp>(shell, std::move(options));
  }
  // On failure returns a null json; indexing that by key gives null again, so the caller's
  // comparison fails instead of throwing.
  json call(const json& args) {
    const auto r = app->command("engine_call", args.dump());
    EXPECT_TRUE(r.ok) << r.error;
    return r.ok ? json::parse(r.value_json) : json();
  }
};

// A file that cannot be opened reads as empty text.
std::string read_text(const std::filesystem::path& path) {
  std::stringstream s;
  s << std::ifstream(path, std::ios::binary).rdbuf();
  return s.str();
}

TEST(DesktopStart, WritesTheFallbackConfigurationOnlyWhenAbsent) {
  App a;
  const auto config = a.dir.path / "config" / "app.zelvo.desktop" / "default_gtp.cfg";
  ASSERT_TRUE(a.app->start());
  EXPECT_EQ(read_text(config), engine::builtin_gtp_config());
  ASSERT_NE(a.app->state(), nullptr);
  EXPECT_EQ(a.app->state()->fallback_config, config);
  // The path must also reach the engine slots, which hold their own copy of the setting.
  EXPECT_EQ(a.app->state()->black.fallback_config(), config);
  EXPECT_EQ(a.app->state()->analysis.fallback_config(), config);

  // The temporary stream closes at the end of this statement, so the edit is on disk before the
  // second application starts.
  std::ofstream(config) << "# edited by the user\n";
  // Supplies just a second shell; its own app is not started. The application under test is
  // second, which shares the first one's data folder.
  App again;
  DesktopApp::Options options;
  options.data_folder = config.parent_path();
  options.cache_folder = a.dir.path / "cache";
  DesktopApp second(again.shell, std::move(options));
  ASSERT_TRUE(second.start());
  EXPECT_EQ(read_text(config), "# edited by the user\n");
}

TEST(DesktopStart, FailsWithoutAUsableDataFolder) {
  App none(false);
  EXPECT_FALSE(none.app->start());
  EXPECT_FALSE(none.app->command("desktop_close", "{}").ok);  // no command before start-up

  App blocked(false);
  blocked.dir.text("file", "x");
  DesktopApp::Options options;
  // The parent is a regular file, so this folder cannot be created and start() has to report
  // failure.
  options.data_folder = blocked.dir.path / "file" / "app.zelvo.desktop";
  options.cache_folder = blocked.dir.path / "cache";
  DesktopApp app(blocked.shell, std::move(options));
  EXPECT_FALSE(app.start());
}

// A page that answers keeps control however often it is asked. The window closes by itself in
// three cases: an earlier request is still unanswered, the script returns false, or the script
// fails.
TEST(DesktopClose, AsksThePageAndClosesOnlyWhenItCannotAnswer) {
  App a;
  ASSERT_TRUE(a.app->start());
  a.app->close_requested();  // the page has RoveDialogs: it decides, every time it is asked
  a.app->close_requested();
  EXPECT_EQ(a.shell.exits, 0);
  EXPECT_EQ(a.shell.evaluations, 2);

  App stuck;
  ASSERT_TRUE(stuck.app->start());
  stuck.shell.page_stuck = true;
  stuck.app->close_requested();
  EXPECT_EQ(stuck.shell.exits, 0);
  stuck.app->close_requested();  // asked again within three seconds, still unanswered: closes
  EXPECT_EQ(stuck.shell.exits, 1);
  // The second request closed the window without running the script again.
  EXPECT_EQ(stuck.shell.evaluations, 1);

  App broken;
  ASSERT_TRUE(broken.app->start());
  // The pair is whether the script ran and what it returned. Here it ran but found nothing to
  // call, so the first request closes at once.
  broken.shell.evaluate_answer = {true, "false"};  // no RoveDialogs.requestClose
  broken.app->close_requested();
  EXPECT_EQ(broken.shell.exits, 1);
  App failing;
  ASSERT_TRUE(failing.app->start());
  failing.shell.evaluate_answer = {false, "ReferenceError"};
  failing.app->close_requested();
  EXPECT_EQ(failing.shell.exits, 1);
}

// Entering with one supported file brings the window forward, leaving does not, and a valid drop
// does so again, which gives the forward counts 1, 1 and 2. A drop sends two scripts: the phase
// script first, then the payload once the file has been read.
TEST(DesktopDrop, PhasesRunTheDragScriptAndADropIsReadOnItsOwnThread) {
  App a;
  ASSERT_TRUE(a.app->start());
  const auto file = a.dir.text("game.sgf", "(;GM[1])");
  const std::vector<std::string> one{file.string()};
  a.app->drag(DragPhase::kEnter, one, 0, 0);
  EXPECT_EQ(a.shell.wait_for_script(1), drag_script(DragPhase::kEnter));
  EXPECT_EQ(a.shell.forwards, 1);
  a.app->drag(DragPhase::kLeave, {}, 0, 0);
  EXPECT_EQ(a.shell.wait_for_script(2), drag_script(DragPhase::kLeave));
  EXPECT_EQ(a.shell.forwards, 1);

  a.app->drag(DragPhase::kDrop, one, 40, 50);
  EXPECT_EQ(a.shell.wait_for_script(3), drag_script(DragPhase::kDrop));
  EXPECT_EQ(a.shell.forwards, 2);
  // The expected text comes from calling read_drop directly with the same path and position.
  EXPECT_EQ(a.shell.wait_for_script(4), drop_script(read_drop(one, 40, 50)));

  // Two files: refused, and the window is not brought forward.
  a.app->drag(DragPhase::kDrop, {file.string(), file.string()}, 1, 2);
  // Waits for two more scripts: the fifth is the phase script and the sixth, at index 5, carries
  // the refusal.
  a.shell.wait_for_script(6);
  // The made-up names "a" and "b" give the same payload, because the count alone decides the
  // refusal and its text names no file.
  EXPECT_EQ(a.shell.scripts[5], drop_script(read_drop({"a", "b"}, 1, 2)));
  EXPECT_EQ(a.shell.forwards, 2);
}

TEST(DesktopEngines, RequestsReachTheSlotNamedByTheSessionAndExitStopsThemAll) {
  App a;
  ASSERT_TRUE(a.app->start());
  const auto model = a.dir.text("model.bin.gz", "model");
  const auto config = a.dir.text("engine.cfg", "maxVisits = 10\n");
  const json start = {{"exe", ZELVO_TEST_ENGINE_PATH},
                      {"model", model.string()},
                      {"config", config.string()},
                      {"session", "black"}};
  EXPECT_EQ(a.call({{"action", "start"}, {"payload", start}})["running"], true);
  // A null session leaves the member out of the payload, which selects the slot used for analysis.
  const auto running = [&](const json& session) {
    json payload = json::object();
    if (!session.is_null()) payload["session"] = session;
    return a.call({{"action", "poll"}, {"payload", payload}})["running"];
  };
  EXPECT_EQ(running("black"), true);
  // The engine started as "black" must not show up in any other slot.
  EXPECT_EQ(running(nullptr), false);
  EXPECT_EQ(running(2), false);
  EXPECT_EQ(running("white"), false);

  json analysis = start;
  // Without a session the same request starts a second engine, beside the black one.
  analysis.erase("session");
  EXPECT_EQ(a.call({{"action", "start"}, {"payload", analysis}})["running"], true);
  EXPECT_EQ(running(nullptr), true);

  a.app->exiting();
  EXPECT_EQ(engine::detail::live_readers(), 0u);  // joined when their engines were stopped
  // Polling still answers after exiting(), now with nothing running.
  EXPECT_EQ(running("black"), false);
  EXPECT_EQ(running(nullptr), false);
}

TEST(DesktopExit, StopsEnginesAndTheLanServerWhileAPhoneKeepsPolling) {
  App a;
  ASSERT_TRUE(a.app->start());
  const json engine = {{"exe", ZELVO_TEST_ENGINE_PATH},
                       {"model", a.dir.text("model.bin.gz", "model").string()},
                       {"config", a.dir.text("engine.cfg", "maxVisits = 10\n").string()}};
  EXPECT_EQ(a.call({{"action", "start"}, {"payload", engine}})["running"], true);
  const auto shared = a.app->command(
      "mobile_share",
      json{{"action", "start"}, {"payload", {{"ip", "127.0.0.1"}, {"config", engine}}}}.dump());
  ASSERT_TRUE(shared.ok) << shared.error;
  const std::string url = json::parse(shared.value_json)["url"];  // http://127.0.0.1:PORT/#token=
  const std::string host = url.substr(7, url.find('/', 7) - 7);
  const auto port = static_cast<std::uint16_t>(std::stoi(host.substr(host.find(':') + 1)));
  const std::string token = url.substr(url.find("#token=") + 7);

  // A phone starts the server's engine and polls it, one connection a request, until the server
  // is gone; its requests are in flight while the application exits. A reply record answered
  // with 200, or null.
  const auto phone = [&](const std::string& action) {
    lan::testing::HttpConnection c("127.0.0.1", port);
    if (!c.connected()) return json();
    const std::string body = json{{"action", action}, {"payload", json::object()}}.dump();
    c.send_raw("POST /api/engine HTTP/1.1\r\nHost: " + host + "\r\nX-Rove-Token: " + token +
               "\r\nX-Rove-Client: phone-0123456789abcdef\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body);
    const auto r = c.read_response();
    return r && r->status == 200 ? json::parse(r->body) : json();
  };
  // The phone's engine must be running before the polling starts.
  ASSERT_EQ(phone("start")["ok"], true);
  std::atomic<int> polls = 0;
  std::thread poller([&] {
    while (phone("poll").is_object()) ++polls;  // answered with 200
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Three answered polls show that the phone is really active before the exit begins. The deadline
  // keeps a server that stops answering from hanging the test.
  while (polls < 3 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Has to be EXPECT: a failed ASSERT would return past the join, and destroying a joinable thread
  // ends the process.
  EXPECT_GE(polls, 3);

  a.app->exiting();
  // Every engine (the desktop's and the phone's) was stopped and its readers joined.
  EXPECT_EQ(engine::detail::live_readers(), 0u);
  // exiting() cleans up but does not itself ask the shell to exit.
  EXPECT_EQ(a.shell.exits, 0);
  poller.join();  // its next request finds no server
  EXPECT_FALSE(phone("poll").is_object());
  // The share state has its own lock, which is held while the server pointer is read.
  std::lock_guard lock(a.app->state()->share.lock);
  EXPECT_EQ(a.app->state()->share.server, nullptr);
}

}  // namespace
}  // namespace zelvo::host
