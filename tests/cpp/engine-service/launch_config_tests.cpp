// Launch configuration (resolution, command line, meta ingredients, fallback file) and the
// dispatcher's checks that come before any process is involved.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "test_support.hpp"
#include "zelvo/engine/launch_config.hpp"

namespace zelvo::engine {
namespace {

using namespace testing;

// A registration that resolves, with real files behind it. The paths are initialised in
// declaration order by writing into dir, so dir must stay the first member. reg() names no
// configuration, so a test that adds none gets the fallback file.
struct Files {
  TempDir dir;
  fs::path exe = dir.write("katago", "#!/bin/sh\n");
  fs::path model = dir.write("model.bin.gz", "0123456789");
  fs::path config = dir.write("my.cfg", "rules = chinese\n");
  fs::path fallback = dir.write("default_gtp.cfg", "fallback = 1\n");
  json reg() const { return {{"exe", exe.string()}, {"model", model.string()}}; }
};

// Turns either outcome into text. A launch that resolves gives "(resolved)", which matches none of
// the expected messages, so an unwanted success shows up as a plain mismatch instead of an
// exception from std::get.
std::string failure(const json& reg, const fs::path& fallback) {
  auto r = resolve_launch(reg, fallback);
  return std::holds_alternative<Failure>(r) ? say(std::get<Failure>(r)) : "(resolved)";
}

// Each case breaks a valid registration in one place. The first breaks two, a bad kind and no exe,
// and expects the message about the kind, which fixes that the kind is checked before the program.
TEST(ResolveLaunch, EveryFailureMessageInOrder) {
  Files f;
  fs::create_directories(f.dir.path / "folder");
  const std::string folder = (f.dir.path / "folder").string();
  const std::string missing = (f.dir.path / "missing.bin").string();
  struct Case {
    const char* name;
    json patch;
    std::string message;
  };
  // One entry over the limit; a later test resolves with exactly 100.
  std::vector<json> hundred_and_one(101, "x");
  const Case cases[] = {
      {"kind gtp", {{"kind", "gtp"}, {"exe", nullptr}}, "エンジンの種類が不正です"},
      {"exe absent", {{"exe", nullptr}}, "実行ファイルを指定してください"},
      {"exe spaces", {{"exe", "   "}}, "実行ファイルを指定してください"},
      {"exe number", {{"exe", 5}}, "実行ファイルを指定してください"},
      {"exe folder", {{"exe", folder}}, "実行ファイルが見つかりません：" + folder},
      {"exe padded",
       {{"exe", " " + f.exe.string()}},
       "実行ファイルが見つかりません： " + f.exe.string()},
      {"model empty", {{"model", ""}}, "モデルを指定してください"},
      {"model missing", {{"model", missing}}, "モデルが見つかりません：" + missing},
      {"config missing", {{"config", missing}}, "設定ファイルが見つかりません：" + missing},
      {"extraArgs text", {{"extraArgs", "-v"}}, "追加引数が不正です"},
      {"extraArgs 101", {{"extraArgs", hundred_and_one}}, "追加引数が不正です"},
      {"extraArgs number", {{"extraArgs", {"a", 1}}}, "追加引数が不正です"},
      {"extraArgs LF", {{"extraArgs", {"a\nb"}}}, "追加引数が不正です"},
      {"extraArgs CR", {{"extraArgs", {"a\rb"}}}, "追加引数が不正です"},
      {"extraArgs NUL", {{"extraArgs", {std::string("a\0b", 3)}}}, "追加引数が不正です"},
      {"exe cut by NUL",
       {{"exe", f.exe.string() + std::string("\0x", 2)}},
       "実行ファイルが見つかりません：" + f.exe.string() + std::string("\0x", 2)},
      {"workdir cut by NUL",
       {{"workdir", folder + std::string("\0x", 2)}},
       "作業フォルダーが見つかりません"},
      {"workdir missing", {{"workdir", missing}}, "作業フォルダーが見つかりません"},
      {"workdir file", {{"workdir", f.exe.string()}}, "作業フォルダーが見つかりません"},
  };
  for (const auto& c : cases) {
    json reg = f.reg();
    for (auto& [k, v] : c.patch.items()) {
      // A null in the patch removes exe from the registration instead of storing a JSON null, so
      // these cases test an absent key.
      if (v.is_null() && k == "exe") {
        reg.erase(k);
      } else {
        reg[k] = v;
      }
    }
    EXPECT_EQ(failure(reg, f.fallback), c.message) << c.name;
  }
}

TEST(ResolveLaunch, ConfigurationMustBeUtf8) {
  Files f;
  fs::path legacy = f.dir.write("sjis.cfg", "# \x93\xfa\x96\x7b\n");  // Shift_JIS comment
  json reg = f.reg();
  reg["config"] = legacy.string();
  EXPECT_NE(failure(reg, f.fallback).find("UTF-8"), std::string::npos);
  // reg() has no config, so this call has to read the fallback path, and a file that cannot be
  // read must be a failure rather than an empty configuration.
  EXPECT_NE(failure(f.reg(), f.dir.path / "no-such.cfg"), "(resolved)");  // fallback unreadable
}

// Fixes the whole command line and its order: the protocol word, model and configuration, then the
// registered extra arguments, then the fixed overrides, and last the one that only match mode
// adds.
TEST(ResolveLaunch, CommandLineWithOverridesPlaceholdersAndMatchMode) {
  Files f;
  json reg = f.reg();
  reg["config"] = f.config.string();
  // {model} appears twice in one argument and {config} between them, so replacing only the first
  // placeholder, or only arguments that are nothing but a placeholder, would fail here.
  reg["extraArgs"] = {"-override-config", "x={model};y={config}|{model}"};
  reg["kind"] = 7;  // not a text: KataGo
  reg["matchMode"] = true;
  auto plan = std::get<LaunchPlan>(resolve_launch(reg, f.fallback));
  const std::string m = f.model.string(), c = f.config.string();
  EXPECT_EQ(plan.program, f.exe);
  EXPECT_EQ(plan.args,
            (std::vector<std::string>{"gtp", "-model", m, "-config", c, "-override-config",
                                      "x=" + m + ";y=" + c + "|" + m, "-override-config",
                                      "reportAnalysisWinratesAs=BLACK,analysisPVLen=30,"
                                      "ponderingEnabled=false,rootSymmetryPruning=false",
                                      "-override-config", "allowResignation=false"}));
  // No workdir is registered, so the plan chooses one. Program, model and configuration all lie in
  // this folder, so the check does not tell which of them it was taken from.
  EXPECT_EQ(plan.workdir, f.dir.path);
  EXPECT_EQ(plan.meta.engine, "katago");
  EXPECT_EQ(plan.meta.model, "model.bin.gz");
  // The model file holds the ten characters "0123456789".
  EXPECT_EQ(plan.meta.model_bytes, 10u);
  EXPECT_EQ(plan.meta.config, "my.cfg");
  EXPECT_EQ(plan.meta.config_text, "rules = chinese\n");

  reg["matchMode"] = "true";  // only the JSON value true counts
  reg.erase("extraArgs");
  plan = std::get<LaunchPlan>(resolve_launch(reg, f.fallback));
  // Seven are left: gtp, -model and its path, -config and its path, and -override-config with the
  // fixed overrides. With matchMode as a text, nothing may follow them.
  EXPECT_EQ(plan.args.size(), 7u);
  EXPECT_EQ(plan.args.back(), std::string(kFixedOverrides));
}

// The analysis engine gets thread settings worked out from the core count, which is passed in as 4
// so that the result does not depend on the machine running the test.
TEST(ResolveLaunch, AnalysisEngineThreadsFromTheCoresAndTheConfiguration) {
  Files f;
  json reg = f.reg();
  reg["analysisEngine"] = true;
  reg["matchMode"] = true;  // no match overrides for the analysis engine
  reg["extraArgs"] = {"-override-config", "nnMaxBatchSize=16"};
  // Four cores give four analysis threads and a batch size of 4. The registered nnMaxBatchSize=16
  // must come after that computed value as an override of its own, and the analysis overrides come
  // last.
  auto plan = std::get<LaunchPlan>(resolve_launch(reg, f.fallback, 4));
  const std::string m = f.model.string();
  EXPECT_EQ(plan.args,
            (std::vector<std::string>{
                "analysis", "-model", m, "-config", f.fallback.string(), "-override-config",
                "numAnalysisThreads=4,numSearchThreads=1,nnMaxBatchSize=4", "-override-config",
                "nnMaxBatchSize=16", "-override-config", std::string(kAnalysisOverrides)}));
  EXPECT_EQ(plan.meta.to_json()["protocol"], "analysis");

  struct Case {
    unsigned cores;
    std::string config;
    std::string overrides;
  };
  // The thread count follows the cores up to a cap, so 1000 cores give 64. A configuration that
  // sets numSearchThreadsPerAnalysisThread is overridden under that same name; a commented-out
  // line or a longer name that merely starts with it does not count, and numSearchThreads is used.
  for (const Case& c : std::vector<Case>{
           {1, "", "numAnalysisThreads=1,numSearchThreads=1,nnMaxBatchSize=1"},
           {0, "", ""},  // the machine's count: only its shape is checked
           {2, "numSearchThreadsPerAnalysisThread = 2\n",
            "numAnalysisThreads=2,numSearchThreadsPerAnalysisThread=1,nnMaxBatchSize=2"},
           {2, "# numSearchThreadsPerAnalysisThread = 2\nnumSearchThreadsPerAnalysisThreadX=1\n",
            "numAnalysisThreads=2,numSearchThreads=1,nnMaxBatchSize=2"},
           {1000, "", "numAnalysisThreads=64,numSearchThreads=1,nnMaxBatchSize=64"}}) {
    std::string got = analysis_thread_overrides(analysis_threads_for(c.cores), c.config);
    if (c.cores == 0) {
      EXPECT_TRUE(got.starts_with("numAnalysisThreads=1,")) << got;
    } else {
      EXPECT_EQ(got, c.overrides) << c.cores;
    }
  }
}

TEST(ResolveLaunch, FallbackConfigRelativeModelWorkdirAndLimits) {
  Files f;
  fs::path wd = f.dir.path / "wd";
  fs::create_directories(wd);
  json reg = f.reg();
  reg["config"] = "  ";  // blank: the fallback file
  // Relative to the current folder, this path normally climbs through ".." parts. The plan must
  // hold the current folder joined to it as it stands, so a resolver that tidied the path would
  // give a different string.
  const fs::path relative_model = fs::relative(f.model);
  reg["model"] = relative_model.string();
  reg["workdir"] = wd.string();
  // Exactly the largest number of extra arguments accepted. Each is a bare placeholder, which has
  // to become the path of the fallback file, because that is the configuration in use.
  reg["extraArgs"] = std::vector<std::string>(100, "{config}");
  auto plan = std::get<LaunchPlan>(resolve_launch(reg, f.fallback));
  EXPECT_EQ(plan.args[2], (fs::current_path() / relative_model).string());  // not normalised
  EXPECT_EQ(plan.args[4], f.fallback.string());
  EXPECT_EQ(plan.args[5], f.fallback.string());
  // Five leading arguments, the 100 registered ones, and -override-config with its value: 107 in
  // all.
  EXPECT_EQ(plan.args.size(), 5u + 100u + 2u);
  EXPECT_EQ(plan.workdir, wd);
  EXPECT_EQ(plan.meta.config, "default_gtp.cfg");
  EXPECT_EQ(plan.meta.config_text, "fallback = 1\n");
}

TEST(ResolveLaunch, ConfigTextIsCutToCharactersAndOldModelsHaveNoTime) {
  Files f;
  std::string long_text;
  // Each character takes three bytes, so the file holds 300,003 bytes. The cut is at 100,000
  // characters, which leaves 300,000 bytes; a limit counted in bytes would give another size or
  // could split a character.
  for (int i = 0; i < 100'001; ++i) long_text += "\xE7\x9B\xA4";  // 盤
  json reg = f.reg();
  reg["config"] = f.dir.write("long.cfg", long_text).string();
  // The first entry is the access time and the second the modification time, both one day before
  // the Unix epoch and so negative.
  timespec times[2] = {{-86400, 0}, {-86400, 0}};  // 1969-12-31
  ASSERT_EQ(utimensat(AT_FDCWD, f.model.c_str(), times, 0), 0);
  auto plan = std::get<LaunchPlan>(resolve_launch(reg, f.fallback));
  EXPECT_EQ(plan.meta.config_text.size(), 300'000u);
  // A time before the epoch is reported as no time at all, and as null in the JSON, not as a
  // negative number.
  EXPECT_EQ(plan.meta.model_modified_unix, std::nullopt);
  EXPECT_TRUE(plan.meta.to_json()["modelModifiedUnix"].is_null());
}

TEST(FallbackConfig, WrittenOnceAndNeverOverwritten) {
  TempDir dir;
  // Neither app nor data exists yet, so the call must create the whole chain of folders.
  fs::path folder = dir.path / "app" / "data";
  auto first = ensure_fallback_config(folder);
  ASSERT_TRUE(std::holds_alternative<fs::path>(first));
  fs::path file = std::get<fs::path>(first);
  EXPECT_EQ(file, folder / "default_gtp.cfg");
  EXPECT_EQ(read_file(file), builtin_gtp_config());
  // The temporary stream closes at the end of this statement, so the edit is on disk before the
  // next call looks at the file.
  std::ofstream(file) << "edited\n";
  ensure_fallback_config(folder);
  EXPECT_EQ(read_file(file), "edited\n");
  // A plain file where the folder should be is a failure.
  auto blocked = ensure_fallback_config(file / "sub");
  EXPECT_TRUE(std::holds_alternative<std::string>(blocked));
}

// Log redirection applies only when the fallback file is in use, its logDir is relative, it sets
// no logFile, and the target folder can be written as an override value. Each case that must not
// move breaks one of these conditions.
TEST(FallbackConfig, LogsGoToTheGivenFolderKeepingTheNewestFew) {
  Files f;
  const fs::path logs = f.dir.path / "cache" / "app" / "gtp_logs";
  const std::vector<std::string> fixed = {"-override-config", std::string(kFixedOverrides)};
  struct Case {
    const char* name;
    std::string fallback_text;  // the fallback file's text
    bool own_config;            // the registration names my.cfg instead
    fs::path folder;
    bool moved;
  };
  const std::string builtin(builtin_gtp_config());
  const Case cases[] = {
      {"built-in text", builtin, false, logs, true},
      {"relative logDir with a comment", "logDir = runs # here\n", false, logs, true},
      {"own configuration", builtin, true, logs, false},
      {"no folder given", builtin, false, fs::path(), false},
      {"absolute logDir", "logDir = /var/log/kg\n", false, logs, false},
      {"logDir commented out", "# logDir = gtp_logs\n", false, logs, false},
      {"a log file of its own", "logDir = gtp_logs\nlogFile = one.log\n", false, logs, false},
      {"folder KataGo's options cannot hold", builtin, false, f.dir.path / "a,b", false},
  };
  for (const Case& c : cases) {
    // Rewrites the one fallback file for each case, so it has to happen before resolve_launch
    // reads it.
    f.dir.write("default_gtp.cfg", c.fallback_text);
    json reg = f.reg();
    if (c.own_config) reg["config"] = f.config.string();
    auto r = resolve_launch(reg, f.fallback);
    ASSERT_TRUE(std::holds_alternative<LaunchPlan>(r)) << c.name;
    auto plan = std::get<LaunchPlan>(r);
    // Changes plan.args in place and returns whether it did; the lines below check that the
    // arguments agree with the returned value.
    EXPECT_EQ(redirect_fallback_logs(plan, c.folder), c.moved) << c.name;
    // A moved plan ends in two override pairs, the fixed one and then logDir, hence four
    // arguments. An unmoved plan must still end in the fixed pair alone.
    std::vector<std::string> tail(plan.args.end() - (c.moved ? 4 : 2), plan.args.end());
    auto want = fixed;
    if (c.moved) want.insert(want.end(), {"-override-config", "logDir=" + logs.string()});
    EXPECT_EQ(tail, want) << c.name;
  }
  EXPECT_TRUE(fs::is_directory(logs));
  // The folder with a comma is refused before anything is created. Commas separate the settings
  // inside one -override-config value, so such a path would be split.
  EXPECT_FALSE(fs::exists(f.dir.path / "a,b"));

  // Seven earlier runs and a file of another kind: the four newest logs stay for the new run's
  // fifth.
  const char* runs[] = {"20261201-090000-00000001.log", "20261218-101500-0000000A.log",
                        "20261203-120000-00000002.log", "20261218-101500-00000009.log",
                        "20261210-235959-00000003.log", "20261217-000000-00000004.log",
                        "20261218-080000-00000005.log"};
  // The files are written out of date order on purpose. The last four written include 20261210,
  // which must go, while 20261218-101500-0000000A, written second, must stay; so age has to come
  // from the name and not from the file's time.
  for (const char* run : runs) f.dir.write("cache/app/gtp_logs/" + std::string(run), "log");
  f.dir.write("cache/app/gtp_logs/notes.txt", "mine");
  f.dir.write("default_gtp.cfg", builtin);
  auto plan = std::get<LaunchPlan>(resolve_launch(f.reg(), f.fallback));
  ASSERT_TRUE(redirect_fallback_logs(plan, logs));
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(logs))
    left.insert(entry.path().filename().string());
  // The runs of 1, 3 and 10 December are gone. notes.txt stays because it is not named like a
  // run's log, and it does not use up one of the four places.
  EXPECT_EQ(left,
            (std::set<std::string>{"20261217-000000-00000004.log", "20261218-080000-00000005.log",
                                   "20261218-101500-00000009.log", "20261218-101500-0000000A.log",
                                   "notes.txt"}));
}

TEST(FallbackConfig, SettingsAreReadAsKataGoReadsThem) {
  const std::string text =
      "# logDir = no\n  logDir=gtp_logs  # where\r\nrules = japanese\nlogDirX = x\n";
  // The first line is a comment and logDirX is a different key, so only the second line may match.
  // Its indentation, the missing spaces around the equals sign and the trailing comment must not
  // reach the value.
  EXPECT_EQ(config_setting(text, "logDir"), "gtp_logs");
  EXPECT_EQ(config_setting(text, "rules"), "japanese");
  EXPECT_EQ(config_setting(text, "logFile"), std::nullopt);
  // A key with nothing after it is present but empty, which differs from the nullopt given for an
  // absent key.
  EXPECT_EQ(config_setting("logDir =\n", "logDir"), "");
}

TEST(FallbackConfig, InstancesStartingTogetherAllGetTheWholeFile) {
  TempDir dir;
  // Many rounds: a race between starts shows only in a few of them.
  for (int round = 0; round < 60; ++round) {
    fs::path folder = dir.path / std::to_string(round);
    // Sized in advance with one element per thread, so the threads write to separate elements and
    // need no lock.
    std::vector<std::variant<fs::path, std::string>> results(8);
    std::atomic<int> ready{0};
    std::vector<std::thread> starts;
    for (std::size_t i = 0; i < results.size(); ++i) {
      starts.emplace_back([&, i] {
        // A starting gate: each thread counts itself in, then spins until all eight have arrived,
        // so that the calls overlap as much as possible.
        for (++ready; ready < 8;) std::this_thread::yield();
        results[i] = ensure_fallback_config(folder);
      });
    }
    for (auto& t : starts) t.join();
    for (auto& r : results) {
      // The message is evaluated only when the assertion fails, and then the variant does hold the
      // error text.
      ASSERT_TRUE(std::holds_alternative<fs::path>(r)) << std::get<std::string>(r);
    }
    EXPECT_EQ(read_file(folder / "default_gtp.cfg"), builtin_gtp_config());
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"default_gtp.cfg"}) << "temporary files left";
  }
}

// ---- dispatcher checks that involve no process ----

TEST(Dispatcher, SendShapeChecksComeBeforeTheMissingProcess) {
  EngineService service(user_texts());
  // No case sends "start", so no file is needed behind this path.
  EngineSlot slot("/nonexistent.cfg");
  const std::string bad = "GTP命令が不正です", count = "GTP命令数が不正です",
                    big = "リクエストが大きすぎます", none = "エンジンを起動してください";
  // 2,097,152 bytes is 2 MiB, and the second text is one byte longer. "1 name " is seven
  // characters and replaces seven, so both texts keep their length while becoming well-formed
  // commands.
  std::string exact(2'097'152, 'x'), over(2'097'153, 'x');
  exact.replace(0, 7, "1 name ");
  over.replace(0, 7, "1 name ");
  struct Case {
    const char* name;
    json payload;
    std::string message;
  };
  // The reply about the missing engine marks acceptance, since it comes only after the checks on
  // shape, count and size have passed. In the joined case each command fits alone, but 2,097,150
  // and 3 bytes together exceed 2,097,152, so the limit applies to the sum.
  const Case cases[] = {
      {"no commands", json::object(), bad},
      {"not a list", {{"commands", "1 name"}}, bad},
      {"payload not an object", json::array(), bad},
      {"empty list", {{"commands", json::array()}}, count},
      {"20002 entries", {{"commands", std::vector<std::string>(20'002, "1 name")}}, count},
      {"20001 entries", {{"commands", std::vector<std::string>(20'001, "1 name")}}, none},
      {"digit command", {{"commands", {"1 2"}}}, bad},
      {"letter in id", {{"commands", {"1a name"}}}, bad},
      {"signed id", {{"commands", {"+1 name"}}}, bad},
      {"leading space", {{"commands", {" 1 name"}}}, bad},
      {"nothing after space", {{"commands", {"1 "}}}, bad},
      {"two spaces", {{"commands", {"1  name"}}}, bad},
      {"no id", {{"commands", {"name"}}}, bad},
      {"line feed", {{"commands", {"1 name\n2 version"}}}, bad},
      {"carriage return", {{"commands", {"1 name\r"}}}, bad},
      {"nul", {{"commands", {std::string("1 na\0me", 7)}}}, bad},
      {"number entry", {{"commands", {1}}}, bad},
      {"bad second entry", {{"commands", {"1 name", "2"}}}, bad},
      {"exactly 2 MiB", {{"commands", {exact}}}, none},
      {"one byte more", {{"commands", {over}}}, big},
      {"joined over 2 MiB", {{"commands", {exact.substr(0, 2'097'150), "2 x"}}}, big},
      {"well formed", {{"commands", {"1 name", "22 kata-analyze B 10"}}}, none},
  };
  for (const auto& c : cases) {
    EngineReply r = service.call(slot, "send", c.payload);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.error, c.message) << c.name;
  }
}

TEST(Dispatcher, UnknownActionsBadJsonAndAnEmptySlot) {
  EngineService service(user_texts());
  EngineSlot slot("/nonexistent.cfg");
  // "Start" is in the list because action names are case-sensitive.
  for (const char* action : {"Start", "defaults", "", "quit"}) {
    EXPECT_EQ(service.call(slot, action, json::object()).error, "操作が不正です") << action;
  }
  EXPECT_EQ(service.call(slot, "poll", std::string_view("{oops")).error, "リクエストが不正です");
  // Nesting is limited to 64 levels; brackets inside strings do not count.
  const auto nested = [](int levels, std::string inner = "") {
    std::string text;
    for (int i = 0; i < levels; ++i) text += i % 2 ? "[" : "{\"a\":";
    text += inner.empty() ? "0" : inner;
    for (int i = levels - 1; i >= 0; --i) text += i % 2 ? "]" : "}";
    return text;
  };
  // Exactly at the limit, with eight more brackets inside the innermost string; a counter that
  // ignored quoting would refuse it.
  EXPECT_TRUE(service.call(slot, "poll", std::string_view(nested(64, "\"[[[[{{{{\""))).ok);
  // 65 is the first depth refused. At 100,000 the same reply must come back, where a parser that
  // recursed without a limit could exhaust the stack.
  for (int levels : {65, 100'000}) {
    EXPECT_EQ(service.call(slot, "poll", std::string_view(nested(levels))).error,
              "リクエストが不正です")
        << levels;
  }
  EngineReply poll = service.call(slot, "poll", "null");
  ASSERT_TRUE(poll.ok);
  // The JSON library keeps object keys sorted, so comparing the dumped text is stable.
  EXPECT_EQ(poll.value.dump(), R"({"events":[],"logs":[],"meta":null,"running":false})");
  EXPECT_EQ(service.call(slot, "stop", json::object()).value.dump(), R"({"running":false})");
}

// Stands in for the file dialog. Tests keep a shared pointer to it and set next or throw_instead
// between calls, so one service can be taken through several outcomes.
class FakeChooser : public FileChooser {
 public:
  PickResult next;
  bool throw_instead = false;
  PickResult choose(std::string_view) override {
    if (throw_instead) throw std::runtime_error("chooser exploded");
    return next;
  }
};

TEST(Dispatcher, PickKindsOutcomesAndCleanup) {
  TempDir dir;
  fs::path file = dir.write("model.bin.gz", "m");
  EngineSlot slot("/nonexistent.cfg");
  // This service has no chooser at all, and a pick must then answer with an error.
  EngineService bare(user_texts());
  EXPECT_TRUE(
      bare.call(slot, "pick", json{{"kind", "exe"}}).error.starts_with("選択窓を開けません："));

  auto chooser = std::make_shared<FakeChooser>();
  EngineService service(user_texts({chooser, nullptr, nullptr}));
  for (json kind : {json("EXE"), json(nullptr), json(3), json("sgf")}) {
    EXPECT_EQ(service.call(slot, "pick", json{{"kind", kind}}).error, "ファイルの種類が不正です");
  }
  EXPECT_EQ(service.call(slot, "pick", json::object()).error, "ファイルの種類が不正です");

  using S = PickResult::Status;
  struct Case {
    PickResult result;
    json path;          // expected on success
    std::string error;  // expected on failure
  };
  // Cancelling, or a choice that is only white space, succeeds with a null path. The third case
  // has two UTF-8 byte order marks in front and a line end behind, all of which must be stripped
  // before the file is looked up. A folder counts as not found.
  const Case cases[] = {
      {{S::cancelled, ""}, nullptr, ""},
      {{S::chosen, " \n "}, nullptr, ""},
      {{S::chosen, "\xEF\xBB\xBF\xEF\xBB\xBF" + file.string() + "\r\n"}, file.string(), ""},
      {{S::chosen, dir.path.string()}, nullptr, "ファイルが見つかりません"},
      {{S::chosen, (dir.path / "gone").string()}, nullptr, "ファイルが見つかりません"},
      {{S::failed, "no display"}, nullptr, "選択窓を開けません：no display"},
  };
  for (const auto& c : cases) {
    chooser->next = c.result;
    EngineReply r = service.call(slot, "pick", json{{"kind", "model"}});
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.value, json({{"path", c.path}}));
    } else {
      EXPECT_EQ(r.error, c.error);
    }
  }
}

// An exception that escapes while a slot is in use makes that slot unusable for good: the first
// call returns the exception's text, and later calls get a fixed error.
TEST(Dispatcher, AnAbnormalEndBreaksTheSlotLock) {
  auto chooser = std::make_shared<FakeChooser>();
  chooser->throw_instead = true;
  EngineService service(user_texts({chooser, nullptr, nullptr}));
  EngineSlot slot("/nonexistent.cfg"), other("/nonexistent.cfg");
  EngineReply r = service.call(slot, "pick", json{{"kind", "exe"}});
  EXPECT_EQ(r.error, "chooser exploded");
  // "nonsense" gets the same error as the real actions, so the slot's state is checked before the
  // action name.
  for (const char* action : {"poll", "stop", "pick", "nonsense"}) {
    EXPECT_EQ(service.call(slot, action, json::object()).error, "エンジンの状態を取得できません");
  }
  // shutdown also reports failure for the broken slot, while the untouched one below shuts down
  // normally.
  EXPECT_FALSE(service.shutdown(slot));
  EXPECT_TRUE(service.call(other, "poll", json::object()).ok);  // slots share nothing
  EXPECT_TRUE(service.shutdown(other));
}

}  // namespace
}  // namespace zelvo::engine
