// `zelvo analyze`'s command line and the search of its folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analyze/analyze_options.h"
#include "analyze/record_walk.h"

namespace fs = std::filesystem;
using zelvo::host::find_records;
using zelvo::host::parse_analyze_options;

// A limit given by hand replaces the default: with --seconds the visits stay empty, with neither
// option they are 100.
TEST(AnalyzeOptions, ReadsTheSettingsAndTheEngine) {
  // --arg takes the next word as its value even when it begins with a dash, and may be repeated.
  // After the bare -- the word --b.sgf is an input, not an option.
  const auto o = parse_analyze_options({"--seconds", "0.25", "--rules", "chinese", "--out", "o",
                                        "--exe", "k", "--model", "m", "--arg", "-x", "--arg", "y",
                                        "a.sgf", "--", "--b.sgf"});
  EXPECT_EQ(o.error, "");
  EXPECT_FALSE(o.visits);
  EXPECT_DOUBLE_EQ(*o.seconds, 0.3);  // a tenth of a second, as the window's field
  EXPECT_EQ(o.rules, "chinese");
  EXPECT_EQ(*o.out, "o");
  // dump() writes object keys in alphabetical order, so extraArgs stands before model although
  // --arg was given last.
  EXPECT_EQ(o.registration.dump(), R"({"exe":"k","extraArgs":["-x","y"],"model":"m"})");
  EXPECT_EQ(o.inputs, (std::vector<std::string>{"a.sgf", "--b.sgf"}));
  EXPECT_EQ(*parse_analyze_options({"a.sgf"}).visits, 100);
}

TEST(AnalyzeOptions, RefusesWhatCannotRun) {
  // Numbers lie just outside their range where that matters: 100001 visits, 31 moves, and 0.04 s,
  // which would round to 0.0. A nan compares false with both bounds, so a check that only asks for
  // "too small" or "too large" would let it pass.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--visits", "0", "a"}, "--visits takes a whole number from 1 to 100000"},
      {{"--visits", "100001", "a"}, "--visits takes a whole number from 1 to 100000"},
      {{"--seconds", "0.04", "a"}, "--seconds takes a number from 0.1 to 600"},
      {{"--seconds", "nan", "a"}, "--seconds takes a number from 0.1 to 600"},
      {{"--visits", "5", "--seconds", "1", "a"}, "give --visits or --seconds, not both"},
      {{"--rules", "korean", "a"}, "--rules takes japanese or chinese"},
      {{"--pv-length", "31", "a"}, "--pv-length takes a whole number from 1 to 30"},
      {{"--exe", "k", "a"}, "--exe and --model go together"},
      {{"--engine", "e", "--exe", "k", "--model", "m", "a"},
       "give --engine or --exe and --model, not both"},
      {{"--out"}, "--out needs a value"},
      {{"--bogus", "a"}, "unknown option --bogus"},
      {{}, "no record or folder given"},
  };
  for (const auto& [args, error] : cases) EXPECT_EQ(parse_analyze_options(args).error, error);
  EXPECT_TRUE(parse_analyze_options({"a", "--help"}).help);
}

TEST(RecordWalk, FindsRecordsOnceThroughLinksAndPlacesArchives) {
  const fs::path dir = fs::temp_directory_path() / ("zelvo-walk-" + std::to_string(::getpid()));
  // A failed ASSERT returns before the clean-up at the end, so a folder left by an earlier process
  // with the same id is cleared first.
  fs::remove_all(dir);
  fs::create_directories(dir / "games/sub");
  for (const char* name : {"games/a.SGF", "games/sub/b.gib", "games/notes.txt",
                           "games/a.SGF.rove-analysis.json", "single.ngf"}) {
    std::ofstream(dir / name) << "x";
  }
  // Link targets are relative to the link's own folder: from games/sub, ".." is games again, and
  // "../a.SGF" is games/a.SGF.
  fs::create_directory_symlink("..", dir / "games/sub/up");    // a loop
  fs::create_symlink("../a.SGF", dir / "games/sub/same.sgf");  // the same file again
  fs::create_symlink("missing.sgf", dir / "games/gone.sgf");   // a link to nothing

  const auto beside = find_records({(dir / "games").string(), (dir / "single.ngf").string()}, {});
  // Fatal on a mismatch, because the lines below index the records.
  ASSERT_EQ(beside.records.size(), 3u);
  EXPECT_EQ(beside.records[0].record, dir / "games/a.SGF");
  EXPECT_EQ(beside.records[0].archive, dir / "games/a.SGF.rove-analysis.json");
  EXPECT_EQ(beside.records[1].record, dir / "games/sub/b.gib");
  EXPECT_EQ(beside.records[2].archive, dir / "single.ngf.rove-analysis.json");
  EXPECT_EQ(beside.other_files, 1);  // notes.txt; the archive is not counted
  EXPECT_EQ(beside.notes.size(), 1u);
  ASSERT_EQ(beside.problems.size(), 1u);
  EXPECT_NE(beside.problems[0].find("gone.sgf: cannot be opened"), std::string::npos);

  // With an output folder, archives keep their path below the given input folder: games/sub/b.gib
  // goes to out/sub/b.gib.rove-analysis.json, without "games". The missing input is reported last,
  // after the broken link, and does not stop the search.
  const auto under =
      find_records({(dir / "games").string(), (dir / "nothing").string()}, dir / "out");
  EXPECT_EQ(under.records[1].archive, dir / "out/sub/b.gib.rove-analysis.json");
  EXPECT_NE(under.problems.back().find("nothing: no such file or folder"), std::string::npos);
  fs::remove_all(dir);
}
