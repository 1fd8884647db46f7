// The file named on the command line: what the page is handed for each kind of file, and the
// hand-over once the page is ready (the reader runs on a thread of its own).
#include <gtest/gtest.h>

#include <condition_variable>
#include <nlohmann/json.hpp>

#include "drop.h"
#include "startup_file.h"
#include "temp_dir.h"

namespace zelvo::host {
namespace {

using testing::TempDir;
using json = nlohmann::json;
using Kind = StartupOpen::Kind;

TEST(StartupFile, WhatThePageIsHandedForEachKindOfFile) {
  TempDir dir;
  std::filesystem::create_directories(dir.path / "games.sgf");
  const auto at_limit = dir.file("at limit.gib", kRecordDropLimit);
  const struct {
    std::filesystem::path path;
    Kind kind;
    std::string payload;
  } cases[] = {
      {dir.text("対局 1.SGF", "(;\xff)"), Kind::kRecord,
       R"({"bytes":[40,59,255,41],"name":"対局 1.SGF"})"},
      {dir.text("board.JPEG", "jp"), Kind::kPicture, R"({"bytes":[106,112],"name":"board.JPEG"})"},
      // Not valid UTF-8: the name keeps its extension, so the right reader is chosen.
      {dir.text("\xff\xfe.ugi", "x"), Kind::kRecord, R"({"bytes":[120],"name":"rove.ugi"})"},
      // Neither a record nor a picture: not read; the editor names the formats it reads.
      {dir.file("notes.txt", 5'000'000), Kind::kRecord, R"({"bytes":[],"name":"notes.txt"})"},
      {dir.path / "missing.sgf", Kind::kError,
       R"({"error":"読込みできません：ファイルが見つかりません（)" +
           (dir.path / "missing.sgf").string() + R"(）","x":0,"y":0})"},
      {dir.path / "games.sgf", Kind::kError,
       R"({"error":"読込みできません：棋譜ファイルを指定してください","x":0,"y":0})"},
      {dir.file("over.mgt", kRecordDropLimit + 1), Kind::kError,
       R"({"error":"読込みできません：棋譜は2MB、画像は25MB以内にしてください","x":0,"y":0})"},
  };
  for (const auto& c : cases) {
    const auto open = read_startup_file(c.path);
    EXPECT_EQ(open.kind, c.kind) << c.path;
    EXPECT_EQ(open.payload_json, c.payload) << c.path;
    EXPECT_EQ(open.failure.empty(), c.kind != Kind::kError) << c.path;
  }
  const auto whole = read_startup_file(at_limit);
  ASSERT_EQ(whole.kind, Kind::kRecord);
  EXPECT_EQ(json::parse(whole.payload_json)["bytes"].size(), kRecordDropLimit);
}

TEST(StartupFile, ScriptsCallThePageEntryPointsWithThePayloadAsData) {
  TempDir dir;
  // Quotes, a line break and markup stay text inside the payload.
  const auto path = dir.text("a\"b'\n<b>.sgf", "(;)");
  const auto open = read_startup_file(path);
  ASSERT_EQ(open.kind, Kind::kRecord);
  EXPECT_EQ(json::parse(open.payload_json)["name"], "a\"b'\n<b>.sgf");
  EXPECT_EQ(startup_script(open),
            "(()=>{const p=" + open.payload_json + ";window.Vennor?.importFile(p);})();");
  EXPECT_EQ(
      startup_script({Kind::kPicture, "{}", {}}),
      "(()=>{const p={};const i=window.RoveImageImport;if(i){i.open();i.nativeDrop(p);}})();");
  EXPECT_EQ(startup_script({Kind::kError, "{}", "why"}),
            "(()=>{const p={};window.Vennor?.nativeDrop(p);})();");
}

class ScriptShell final : public WindowShell {
 public:
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> scripts;

  int run(const ShellOptions&, ShellEvents) override { return 0; }
  void post(std::function<void()> fn) override { fn(); }
  void run_script(std::string script) override {
    std::lock_guard lock(mutex);
    scripts.push_back(std::move(script));
    changed.notify_all();
  }
  void evaluate(std::string, std::function<void(bool, std::string)>) override {}
  void request_exit() override {}
  std::optional<Size> outer_size() override { return std::nullopt; }
  std::optional<Size> inner_size() override { return std::nullopt; }
  std::optional<Size> monitor_size() override { return std::nullopt; }
  bool set_minimum_inner_size(Size) override { return false; }
  bool set_inner_size(Size) override { return false; }
  bool center() override { return false; }
  void bring_forward() override {}
  NativeDialogs* dialogs() override { return nullptr; }
  void drive_dialog(std::string, std::function<void(std::string)>) override {}

  std::vector<std::string> wait_for_script() {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return !scripts.empty(); });
    return scripts;
  }
};

TEST(StartupFile, HandsTheFileOverOnceThePageIsReadyAndOnlyOnce) {
  TempDir dir;
  const auto path = dir.text("game.sgf", "(;)");
  const std::string expected = startup_script(read_startup_file(path));
  {
    // Ready at once: the reader delivers when it is done.
    ScriptShell shell;
    StartupFile file(shell, path);
    file.page_ready();
    EXPECT_EQ(shell.wait_for_script(), std::vector{expected});
    file.page_ready();  // a reloaded page
    std::lock_guard lock(shell.mutex);
    EXPECT_EQ(shell.scripts.size(), 1u);
  }
  {
    // Never ready (the window closed first): nothing is delivered, and the reader is joined.
    ScriptShell shell;
    { StartupFile file(shell, path); }
    EXPECT_TRUE(shell.scripts.empty());
  }
}

}  // namespace
}  // namespace zelvo::host
