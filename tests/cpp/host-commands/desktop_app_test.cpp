// The application against a fake window shell: start-up steps, the close protocol, drag phases
// and drop readers (threads), engine requests through the commands and the clean-up at exit.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include <zelvo/engine/launch_config.hpp>

#include "desktop_app.h"
#include "drop.h"
#include "readers.hpp"
#include "temp_dir.h"

namespace zelvo::host {
namespace {

using json = nlohmann::json;
using testing::TempDir;

class FakeShell final : public WindowShell {
 public:
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> scripts;
  int exits = 0, forwards = 0, evaluations = 0;
  std::pair<bool, std::string> evaluate_answer{true, "true"};
  bool page_stuck = false;  // evaluations never answer

  int run(const ShellOptions&, ShellEvents) override { return 0; }
  void post(std::function<void()> fn) override { fn(); }
  void run_script(std::string script) override {
    std::lock_guard lock(mutex);
    scripts.push_back(std::move(script));
    changed.notify_all();
  }
  void evaluate(std::string, std::function<void(bool, std::string)> done) override {
    ++evaluations;
    if (!page_stuck) done(evaluate_answer.first, evaluate_answer.second);
  }
  void request_exit() override { ++exits; }
  std::optional<Size> outer_size() override { return std::nullopt; }
  std::optional<Size> inner_size() override { return std::nullopt; }
  std::optional<Size> monitor_size() override { return std::nullopt; }
  bool set_minimum_inner_size(Size) override { return false; }
  bool set_inner_size(Size) override { return false; }
  bool center() override { return false; }
  void bring_forward() override { ++forwards; }
  NativeDialogs* dialogs() override { return nullptr; }
  void drive_dialog(std::string, std::function<void(std::string)>) override {}

  std::string wait_for_script(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return scripts.size() >= count; });
    return scripts.size() >= count ? scripts[count - 1] : "";
  }
};

struct App {
  TempDir dir;
  FakeShell shell;
  std::unique_ptr<DesktopApp> app;
  explicit App(bool with_folder = true) {
    DesktopApp::Options options;
    if (with_folder) options.data_folder = dir.path / "config" / "app.zelvo.desktop";
    options.cache_folder = dir.path / "cache";
    app = std::make_unique<DesktopApp>(shell, std::move(options));
  }
  json call(const json& args) {
    const auto r = app->command("engine_call", args.dump());
    EXPECT_TRUE(r.ok) << r.error;
    return r.ok ? json::parse(r.value_json) : json();
  }
};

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
  EXPECT_EQ(a.app->state()->black.fallback_config(), config);
  EXPECT_EQ(a.app->state()->analysis.fallback_config(), config);

  std::ofstream(config) << "# edited by the user\n";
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
  options.data_folder = blocked.dir.path / "file" / "app.zelvo.desktop";
  options.cache_folder = blocked.dir.path / "cache";
  DesktopApp app(blocked.shell, std::move(options));
  EXPECT_FALSE(app.start());
}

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
  EXPECT_EQ(stuck.shell.evaluations, 1);

  App broken;
  ASSERT_TRUE(broken.app->start());
  broken.shell.evaluate_answer = {true, "false"};  // no RoveDialogs.requestClose
  broken.app->close_requested();
  EXPECT_EQ(broken.shell.exits, 1);
  App failing;
  ASSERT_TRUE(failing.app->start());
  failing.shell.evaluate_answer = {false, "ReferenceError"};
  failing.app->close_requested();
  EXPECT_EQ(failing.shell.exits, 1);
}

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
  EXPECT_EQ(a.shell.wait_for_script(4), drop_script(read_drop(one, 40, 50)));

  // Two files: refused, and the window is not brought forward.
  a.app->drag(DragPhase::kDrop, {file.string(), file.string()}, 1, 2);
  a.shell.wait_for_script(6);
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
  const auto running = [&](const json& session) {
    json payload = json::object();
    if (!session.is_null()) payload["session"] = session;
    return a.call({{"action", "poll"}, {"payload", payload}})["running"];
  };
  EXPECT_EQ(running("black"), true);
  EXPECT_EQ(running(nullptr), false);
  EXPECT_EQ(running(2), false);
  EXPECT_EQ(running("white"), false);

  json analysis = start;
  analysis.erase("session");
  EXPECT_EQ(a.call({{"action", "start"}, {"payload", analysis}})["running"], true);
  EXPECT_EQ(running(nullptr), true);

  a.app->exiting();
  EXPECT_EQ(running("black"), false);
  EXPECT_EQ(running(nullptr), false);
  // The engines' reader threads are detached and finish on their own; let them end before the
  // test process does (they signal a condition variable that static destruction removes).
  EXPECT_TRUE(engine::detail::wait_for_readers(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace zelvo::host
