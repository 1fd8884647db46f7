// Host commands without a window: engine_call "defaults" and slot choice, desktop_save's checks
// with a fake dialog, and mobile_share's state with a fake server.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "commands/host_commands.h"
#include "engine_defaults.h"
#include "qr_code.h"
#include "temp_dir.h"
#include "texts.h"

namespace zelvo::host {
namespace {

using json = nlohmann::json;
using testing::TempDir;

// Drives run_host_command with JSON argument text and checks the CommandResult that comes back.
// The Commands fixture builds a CommandContext over a temporary folder, a scripted dialog and two
// callbacks, so a test steers a command through dialogs.answer, program or context.start_share and
// then reads the effects from the fixture's own members. A few tests call engine_defaults,
// parse_save_args or suggested_save_name directly. Engine folders and saved files are real files
// under TempDir, while the share server is a fake that counts its stops.
struct FakeDialogs final : NativeDialogs {
  SaveChoice answer;
  std::vector<std::string> asked;
  // Records the suggested name before answering, so an empty asked list proves that no dialog was
  // opened.
  SaveChoice choose_save_path(const std::string& name) override {
    asked.push_back(name);
    return answer;
  }
  std::optional<std::string> print() override { return std::nullopt; }
  engine::PickResult choose_engine_file(std::string_view) override { return {}; }
};

// Members initialise in declaration order: dir comes first because state and program build paths
// from it, and context last because it refers to the others. The callbacks capture this, so a
// copied fixture would still act on the original.
struct Commands {
  TempDir dir;
  HostState state{dir.path / "default_gtp.cfg"};
  engine::EngineService engines{{nullptr, nullptr, engine_texts()}};  // as the application's
  FakeDialogs dialogs;
  bool exit_requested = false;
  // Read by the callback at each request, so a test may reassign it later. The file need not
  // exist: engines are looked up beside it, here in app/engines/eigen.
  std::filesystem::path program = dir.path / "app" / "zelvo";
  // The null entry leaves start_share unset, so a share start is refused until a test assigns one.
  CommandContext context{
      state,    engines,
      &dialogs, [this] { exit_requested = true; },
      nullptr,  [this] { return std::variant<std::filesystem::path, std::string>(program); }};

  CommandResult run(std::string_view command, const json& args) {
    return run_host_command(context, command, args.dump());
  }
  // Takes raw text for what a json value cannot hold, such as cut-off input or a repeated key.
  CommandResult run_text(std::string_view command, std::string_view args) {
    return run_host_command(context, command, args);
  }
};

// The session "red", which poll refuses, does not matter here: defaults answers without choosing a
// slot.
TEST(EngineCall, DefaultsReportTheEngineFolderAndWhatIsMissing) {
  Commands c;
  const auto folder = c.dir.path / "app" / "engines" / "eigen";
  // With nothing there every file is missing; the paths are still given.
  auto r = c.run("engine_call", {{"action", "defaults"}, {"payload", {{"session", "red"}}}});
  ASSERT_TRUE(r.ok) << r.error;
  // Compared as text, so member order, the order of the missing list and the spacing are all part
  // of the check.
  EXPECT_EQ(r.value_json, json({{"config", (folder / "default_gtp.cfg").string()},
                                {"exe", (folder / "katago").string()},
                                {"missing", {"katago", "model.bin.gz", "default_gtp.cfg"}},
                                {"model", (folder / "model.bin.gz").string()},
                                {"name", "KataGo Eigen（CPU）"},
                                {"ships", false}})
                              .dump());
  // Computed afresh on every request; a folder named like a required file does not count.
  c.dir.text("app/engines/eigen/default_gtp.cfg", "x");
  std::filesystem::create_directories(folder / "katago");
  r = c.run("engine_call", {{"action", "defaults"}, {"payload", nullptr}});
  EXPECT_EQ(json::parse(r.value_json)["missing"], json({"katago", "model.bin.gz"}));
  EXPECT_EQ(json::parse(r.value_json)["ships"], false);
  c.dir.file("app/engines/eigen/model.bin.gz", 10);
  // The folder has to go before a file can take the same name.
  std::filesystem::remove(folder / "katago");
  c.dir.text("app/engines/eigen/katago", "#!/bin/sh\n");
  r = c.run("engine_call", {{"action", "defaults"}, {"payload", nullptr}});
  EXPECT_EQ(json::parse(r.value_json)["missing"], json::array());
  EXPECT_EQ(json::parse(r.value_json)["ships"], true);
}

// The engine is offered if either condition holds. A model file alone is not enough: {false,
// "model.bin.gz"} gives false, while {false, "katago"} gives true.
TEST(EngineCall, DefaultsOfferTheEngineWhenTheBuildShipsOneOrAnExecutableIsThere) {
  TempDir dir;
  const auto program = dir.path / "zelvo";
  struct Case {
    bool ships_engine;
    const char* placed;  // a file put into the engine folder first, or null
    bool offered;
  };
  for (const Case& k : {Case{false, nullptr, false}, Case{false, "model.bin.gz", false},
                        Case{true, nullptr, true}, Case{false, "katago", true}}) {
    // Clears the previous case's file, which could otherwise decide this one.
    std::filesystem::remove_all(dir.path / "engines");
    if (k.placed) dir.text(std::string("engines/eigen/") + k.placed, "x");
    const auto reply = engine_defaults(program, k.ships_engine);
    ASSERT_TRUE(std::holds_alternative<json>(reply));
    EXPECT_EQ(std::get<json>(reply)["ships"], k.offered)
        << k.ships_engine << " " << (k.placed ? k.placed : "-");
  }
}

TEST(EngineCall, DefaultsFailWithoutAProgramFolder) {
  Commands c;
  // A bare file name has an empty parent path, so there is no folder to look for engines in.
  c.program = "zelvo";
  auto r = c.run("engine_call", {{"action", "defaults"}, {"payload", nullptr}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "実行場所を取得できません");
  // Here the lookup itself fails, and its text becomes the command's error unchanged.
  c.context.program_path = [] {
    return std::variant<std::filesystem::path, std::string>(std::string("No such file"));
  };
  EXPECT_EQ(c.run("engine_call", {{"action", "defaults"}, {"payload", nullptr}}).error,
            "No such file");
}

// An unknown text is refused, and case matters: "Black" fails where "black" works. A session that
// is not text, or no payload object at all, is still accepted.
TEST(EngineCall, SessionPicksTheSlotOrFails) {
  Commands c;
  EXPECT_EQ(c.run("engine_call", {{"action", "poll"}, {"payload", {{"session", "red"}}}}).error,
            "対局セッションが不正です");
  EXPECT_EQ(c.run("engine_call", {{"action", "poll"}, {"payload", {{"session", "Black"}}}}).error,
            "対局セッションが不正です");
  // Slot requests reach the engine service; its own failures come back unchanged.
  for (const json& payload : {json{{"session", 2}}, json{{"session", nullptr}}, json(nullptr),
                              json{{"session", "black"}}, json{{"session", "white"}}}) {
    const auto r = c.run("engine_call", {{"action", "poll"}, {"payload", payload}});
    ASSERT_TRUE(r.ok) << payload << r.error;
    EXPECT_EQ(json::parse(r.value_json)["running"], false);
    EXPECT_EQ(c.run("engine_call", {{"action", "bogus"}, {"payload", payload}}).error,
              "操作が不正です");
  }
}

// Bytes must be whole numbers from 0 to 255 in an array, so 256, -1, 1.5, a nested array and a
// string all fail. A payload must be present, although other tests show that it may be null.
TEST(HostCommands, ArgumentsOfTheWrongShapeFailBeforeAnything) {
  Commands c;
  const struct {
    std::string_view command;
    std::string_view args;
  } cases[] = {
      {"engine_call", R"({"payload":{}})"},
      {"engine_call", R"({"action":3,"payload":{}})"},
      {"engine_call", R"({"action":"defaults"})"},
      {"engine_call", "[]"},
      {"mobile_share", R"({"action":"stop"})"},
      {"desktop_save", R"({"bytes":[1]})"},
      {"desktop_save", R"({"name":"a.sgf"})"},
      {"desktop_save", R"({"name":"a.sgf","bytes":[256]})"},
      {"desktop_save", R"({"name":"a.sgf","bytes":[-1]})"},
      {"desktop_save", R"({"name":"a.sgf","bytes":[1.5]})"},
      {"desktop_save", R"({"name":"a.sgf","bytes":[[1]]})"},
      {"desktop_save", R"({"name":"a.sgf","bytes":"AAEC"})"},
      {"desktop_save", R"({"name":7,"bytes":[]})"},
      {"desktop_save", R"({"name":"a.sgf","bytes":[1,)"},
  };
  for (const auto& k : cases) {
    const auto r = c.run_text(k.command, k.args);
    EXPECT_FALSE(r.ok) << k.args;
    // Matches just the word these messages share, leaving the rest of the wording free.
    EXPECT_NE(r.error.find("引数"), std::string::npos) << k.args << " " << r.error;
  }
  // Nesting deeper than 64 levels (the arguments' own object counts) is refused, however deep.
  const auto args = [](std::size_t levels) {
    // The outer object is one level, so levels - 1 arrays go inside it: args(64) nests 63. The
    // members satisfy all three commands, which leaves depth as the sole reason to refuse.
    return R"({"action":"poll","name":"a","bytes":[],"payload":)" + std::string(levels - 1, '[') +
           std::string(levels - 1, ']') + "}";
  };
  EXPECT_TRUE(c.run_text("engine_call", args(64)).ok) << c.run_text("engine_call", args(64)).error;
  for (std::string_view command : {"engine_call", "desktop_save", "mobile_share"}) {
    // 65 is the first depth over the limit; 100,000 would exhaust the stack of a parser that
    // recursed without a bound.
    for (std::size_t levels : {65, 100'000}) {
      const auto r = c.run_text(command, args(levels));
      EXPECT_NE(r.error.find("引数"), std::string::npos) << command << " " << levels;
    }
  }
  EXPECT_TRUE(c.dialogs.asked.empty());
  EXPECT_EQ(c.run("no_such_command", json::object()).error,
            "未対応のコマンドです：no_such_command");
}

// Key order and spaces do not matter, escapes are decoded, and a "bytes" nested inside another
// member is ignored. When a key repeats, the last one wins, so "x" then "y" gives "y". The first
// case passes an explicit length of 3 because its data starts with a zero byte.
TEST(DesktopSave, ArgumentsReadTheSameInAnyValidLayout) {
  const struct {
    std::string_view text, name, bytes;
  } cases[] = {
      {R"({"name":"a.sgf","bytes":[0,40,255]})", "a.sgf", std::string_view("\0(\xff", 3)},
      {R"({"bytes":[],"name":"q\"\\\u00e9.sgf"})", "q\"\\\u00e9.sgf", ""},
      {R"({ "name" : "a", "bytes" : [ 1 , 2 ] })", "a", "\1\2"},
      {R"({"name":"a","bytes":[7],"extra":{"bytes":[999]}})", "a", "\7"},
      {R"({"name":"x","bytes":[1],"name":"y"})", "y", "\1"},
  };
  for (const auto& k : cases) {
    const auto parsed = parse_save_args(k.text);
    ASSERT_TRUE(std::holds_alternative<SaveArgs>(parsed)) << k.text;
    const auto& args = std::get<SaveArgs>(parsed);
    EXPECT_EQ(args.name, k.name) << k.text;
    EXPECT_EQ(args.bytes, k.bytes) << k.text;
    EXPECT_EQ(args.count, k.bytes.size()) << k.text;
  }
  // In turn: a leading zero, a trailing comma, a value over 255 and text after the closing brace.
  for (std::string_view bad : {R"({"name":"a","bytes":[01]})", R"({"name":"a","bytes":[1,]})",
                               R"({"name":"a","bytes":[1000]})", R"({"name":"a","bytes":[1],})"}) {
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_save_args(bad))) << bad;
  }
}

// Both slash and backslash separate components. The fallback name is used when the last component
// is empty, is "..", or is not valid UTF-8.
TEST(DesktopSave, SuggestsTheLastComponentOfTheName) {
  const struct {
    std::string_view name, suggested;
  } cases[] = {{"game.sgf", "game.sgf"},     {"sub\\game.sgf", "game.sgf"},
               {"a/b/棋譜.sgf", "棋譜.sgf"}, {"", "rove.sgf"},
               {"folder/", "rove.sgf"},      {"..", "rove.sgf"},
               {"x/\xff.sgf", "rove.sgf"}};
  for (const auto& k : cases) EXPECT_EQ(suggested_save_name(k.name), k.suggested) << k.name;
}

TEST(DesktopSave, WritesTheChosenFileOrReportsCancelAndFailure) {
  Commands c;
  // The old content is longer than the new three bytes, so a write that did not truncate would
  // leave a tail behind "(;)".
  const auto target = c.dir.text("out.sgf", "old content that is longer");
  c.dialogs.answer = {SaveChoice::Status::chosen, target, {}};
  auto r = c.run("desktop_save", {{"name", "sub\\game.sgf"}, {"bytes", {40, 59, 41}}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value_json, R"({"saved":true})");
  EXPECT_EQ(c.dialogs.asked, std::vector<std::string>{"game.sgf"});
  std::stringstream written;
  written << std::ifstream(target, std::ios::binary).rdbuf();
  EXPECT_EQ(written.str(), "(;)");

  // Cancelling is a successful reply with saved false, not an error.
  c.dialogs.answer = {SaveChoice::Status::cancelled, {}, {}};
  EXPECT_EQ(c.run("desktop_save", {{"name", ""}, {"bytes", json::array()}}).value_json,
            R"({"saved":false})");
  EXPECT_EQ(c.dialogs.asked.back(), "rove.sgf");

  // The parent folder is not created for the user; the system's own message is returned.
  c.dialogs.answer = {SaveChoice::Status::chosen, c.dir.path / "no-such-folder" / "x.sgf", {}};
  r = c.run("desktop_save", {{"name", "x.sgf"}, {"bytes", {1}}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "No such file or directory");
}

TEST(DesktopSave, SizeLimitIsCheckedBeforeAnyDialog) {
  Commands c;
  c.dialogs.answer = {SaveChoice::Status::chosen, c.dir.path / "big.gif", {}};
  // Each number after the first adds two characters (",7"), hence the reserve of count * 2.
  // Building text avoids a json tree with one node per byte.
  const auto args = [](std::uint64_t count) {
    std::string text = R"({"name":"big.gif","bytes":[)";
    text.reserve(count * 2 + 64);
    for (std::uint64_t i = 0; i < count; ++i) text += i ? ",7" : "7";
    return text + "]}";
  };
  auto r = c.run_text("desktop_save", args(kSaveLimit + 1));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "保存ファイルは64MB以内にしてください");
  // The scripted answer would have accepted the save, so the empty list shows that the size check
  // came first.
  EXPECT_TRUE(c.dialogs.asked.empty());

  r = c.run_text("desktop_save", args(kSaveLimit));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(std::filesystem::file_size(c.dir.path / "big.gif"), kSaveLimit);
}

// The counter lives in the test, so it can still be read after the server is destroyed. stops must
// be set before the server is handed over, because stop() dereferences it.
struct FakeServer final : ShareServer {
  std::string address;
  int* stops;
  std::string url() const override { return "http://" + address + ":47832/?token=t"; }
  void stop() override { ++*stops; }
};

TEST(MobileShare, StartStopAndRefusals) {
  Commands c;
  const auto share = [&](const json& args) { return c.run("mobile_share", args); };
  // Stopping with nothing running succeeds, so callers need not check first.
  EXPECT_EQ(share({{"action", "stop"}, {"payload", nullptr}}).value_json, R"({"stopped":true})");
  EXPECT_EQ(share({{"action", "Start"}, {"payload", nullptr}}).error, "操作が不正です");
  EXPECT_EQ(share({{"action", "start"}, {"payload", nullptr}}).error, kShareUnavailable);

  int starts = 0, stops = 0;
  json seen_config;
  c.context.start_share = [&](const std::string& ip, int port, const json& config,
                              const std::filesystem::path& fallback)
      -> std::variant<std::unique_ptr<ShareServer>, std::string> {
    EXPECT_EQ(port, 47832);
    EXPECT_EQ(fallback, c.state.fallback_config);
    seen_config = config;
    // Returns before the count, so starts holds successful starts and nothing else.
    if (ip == "bad") return std::string("IPアドレスが不正です");
    ++starts;
    auto server = std::make_unique<FakeServer>();
    server->address = ip;
    server->stops = &stops;
    return server;
  };
  EXPECT_EQ(share({{"action", "start"}, {"payload", {{"ip", "bad"}}}}).error,
            "IPアドレスが不正です");
  EXPECT_EQ(seen_config, nullptr);
  // A failed start leaves the slot empty, which is what lets the next start go ahead.
  EXPECT_FALSE(c.state.share.server);

  auto r =
      share({{"action", "start"}, {"payload", {{"ip", "192.168.1.5"}, {"config", {{"a", 1}}}}}});
  ASSERT_TRUE(r.ok) << r.error;
  const auto reply = json::parse(r.value_json);
  EXPECT_EQ(reply["url"], "http://192.168.1.5:47832/?token=t");
  EXPECT_EQ(reply["qr"], *qr_svg("http://192.168.1.5:47832/?token=t"));
  EXPECT_EQ(seen_config, json({{"a", 1}}));
  EXPECT_EQ(share({{"action", "start"}, {"payload", {{"ip", "10.0.0.1"}}}}).error,
            "すでにスマホ接続を開始しています");
  // The second start was refused without calling the starter, and the running server was not
  // stopped.
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(stops, 0);
  EXPECT_EQ(share({{"action", "stop"}, {"payload", {}}}).value_json, R"({"stopped":true})");
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(c.state.share.server);
  // A non-text ip counts as the empty text.
  EXPECT_TRUE(share({{"action", "start"}, {"payload", {{"ip", 5}}}}).ok);
  // Locals die in reverse order, so stops goes before c. This last stop keeps c.state from holding
  // a server that points at a dead counter.
  EXPECT_EQ(json::parse(share({{"action", "stop"}, {"payload", {}}}).value_json)["stopped"], true);
}

// The command just calls the exit callback and replies with JSON null; ending the program is left
// to the shell.
TEST(DesktopClose, AsksTheShellToExit) {
  Commands c;
  const auto r = c.run("desktop_close", json::object());
  EXPECT_EQ(r.value_json, "null");
  EXPECT_TRUE(c.exit_requested);
}

}  // namespace
}  // namespace zelvo::host
