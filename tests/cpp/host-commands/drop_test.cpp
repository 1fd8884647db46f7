// The drop reader against real files: every check, limit and message, and the payload's exact text.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "drop.h"
#include "temp_dir.h"

namespace zelvo::host {
namespace {

using testing::TempDir;
using json = nlohmann::json;

// Checks the JSON text that read_drop builds for dropped paths, the rule for bringing the window
// forward, and the scripts that carry both to the page. The reader tests create files in a TempDir
// and pass their paths in. error_of parses a refusal, expects exactly three members (error, x and
// y) and returns the message, or empty text if there is none. The forward and script tests need no
// files.
std::string error_of(const std::string& payload) {
  const auto p = json::parse(payload);
  EXPECT_EQ(p.size(), 3u) << payload;
  return p.value("error", "");
}

// Positions are written as floating-point numbers, so 12 becomes 12.0. File bytes become numbers,
// with \xff as 255. An empty list gets the same message as two files.
TEST(DropReader, PayloadTextHasMembersInNameOrder) {
  TempDir dir;
  const auto file = dir.text("棋譜 1.sgf", "ab\xff");
  EXPECT_EQ(read_drop({file.string()}, 12, 34.5),
            R"({"bytes":[97,98,255],"name":"棋譜 1.sgf","x":12.0,"y":34.5})");
  EXPECT_EQ(read_drop({file.string(), file.string()}, 1, 2),
            R"({"error":"ファイルは１つずつ読み込んでください","x":1.0,"y":2.0})");
  EXPECT_EQ(read_drop({}, 1, 2),
            R"({"error":"ファイルは１つずつ読み込んでください","x":1.0,"y":2.0})");
}

// games.sgf has a supported extension but is a folder. ".sgf" counts as a name without an
// extension, and for "game.sgf.bak" the last extension decides.
TEST(DropReader, RefusesWhatIsNotOneSupportedRegularFile) {
  TempDir dir;
  std::filesystem::create_directories(dir.path / "games.sgf");
  const struct {
    std::string path;
    std::string_view error;
  } cases[] = {
      {(dir.path / "games.sgf").string(), kDropNotAFile},
      {(dir.path / "missing.SGF").string(), kDropNotAFile},
      {dir.text("notes.txt", "x").string(), kDropUnsupported},
      {dir.text("README", "x").string(), kDropUnsupported},
      {dir.text(".sgf", "x").string(), kDropUnsupported},
      {dir.text("game.sgf.bak", "x").string(), kDropUnsupported},
      {dir.text("bad.\xE9gf", "x").string(), kDropUnsupported},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(read_drop({c.path}, 0, 0)), c.error) << c.path;
}

// The limit depends on the kind: 3,000,000 bytes are refused as .gib but accepted as .PNG.
// Extensions match in any letter case, and a file of exactly the limit is accepted.
TEST(DropReader, LimitsByKindAtAndOverTheBoundary) {
  TempDir dir;
  const auto at_record = dir.file("GAME.SGF", kRecordDropLimit);
  const auto over_record = dir.file("over.Ngf", kRecordDropLimit + 1);
  const auto big_record = dir.file("big.gib", 3'000'000);
  const auto big_image = dir.file("board.PNG", 3'000'000);
  const auto at_image = dir.file("photo.JPEG", kImageDropLimit);
  const auto over_image = dir.file("over.webp", kImageDropLimit + 1);

  const auto record = json::parse(read_drop({at_record.string()}, 5, 6));
  EXPECT_EQ(record["name"], "GAME.SGF");
  ASSERT_EQ(record["bytes"].size(), kRecordDropLimit);
  EXPECT_EQ(record["bytes"][250], 250);
  EXPECT_EQ(record["bytes"][251], 0);

  EXPECT_EQ(error_of(read_drop({over_record.string()}, 0, 0)), kDropTooLarge);
  EXPECT_EQ(error_of(read_drop({big_record.string()}, 0, 0)), kDropTooLarge);
  EXPECT_EQ(error_of(read_drop({over_image.string()}, 0, 0)), kDropTooLarge);
  EXPECT_EQ(json::parse(read_drop({big_image.string()}, 0, 0))["bytes"].size(), 3'000'000u);

  // 25 MiB as a tree would take gigabytes: check the text's shape and count the numbers instead.
  const std::string image = read_drop({at_image.string()}, 1, 2);
  EXPECT_TRUE(image.starts_with(R"({"bytes":[0,1,2,)"));
  EXPECT_TRUE(image.ends_with(R"(],"name":"photo.JPEG","x":1.0,"y":2.0})"));
  // N numbers need N - 1 commas, and the four members need 3 more; three bytes would give 2 + 3 =
  // 5.
  EXPECT_EQ(std::count(image.begin(), image.end(), ','), kImageDropLimit - 1 + 3);
}

// The extension is still readable, so the file is accepted and just its name is replaced.
TEST(DropReader, NameThatIsNotUnicodeBecomesRoveSgf) {
  TempDir dir;
  const auto file = dir.text("\xff\xfe.sgf", "(;)");
  EXPECT_EQ(json::parse(read_drop({file.string()}, 0, 0))["name"], "rove.sgf");
}

TEST(DropReader, OnlyOneSupportedPathBringsTheWindowForward) {
  EXPECT_TRUE(drop_brings_forward({"/x/a.SGF"}));
  EXPECT_TRUE(drop_brings_forward({"/x/photo.jpeg"}));
  EXPECT_TRUE(drop_brings_forward({"/no/such/folder/x.mgt"}));  // checked only by extension
  EXPECT_FALSE(drop_brings_forward({"/x/a.sgf", "/x/b.sgf"}));
  EXPECT_FALSE(drop_brings_forward({"/x/a.txt"}));
  EXPECT_FALSE(drop_brings_forward({}));
}

// The second handler runs when the first is absent or returns a false value. The payload is pasted
// in as an object literal, and the wrapping function keeps p out of the page's global scope.
TEST(DropScripts, TextsAsThePageExpectsThem) {
  EXPECT_EQ(
      drag_script(DragPhase::kEnter),
      R"(window.RoveImageImport?.nativeDrag("enter") || window.Vennor?.nativeDrag("enter");)");
  EXPECT_EQ(drag_script(DragPhase::kDrop),
            R"(window.RoveImageImport?.nativeDrag("drop") || window.Vennor?.nativeDrag("drop");)");
  EXPECT_EQ(
      drag_script(DragPhase::kLeave),
      R"(window.RoveImageImport?.nativeDrag("leave") || window.Vennor?.nativeDrag("leave");)");
  EXPECT_EQ(drop_script(R"({"x":1})"),
            R"((()=>{const p={"x":1};window.RoveImageImport?.nativeDrop(p) || )"
            R"(window.Vennor?.nativeDrop(p);})();)");
}

}  // namespace
}  // namespace zelvo::host
