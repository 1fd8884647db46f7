// The dispatcher against the test engine running as a real child process: start, send, poll,
// stop, exits, failed starts and parallel requests.
#include <gtest/gtest.h>

#include <fstream>

#include "readers.hpp"
#include "test_support.hpp"
#include "zelvo/engine/launch_config.hpp"

namespace zelvo::engine {
namespace {

using namespace testing;

// Each test drives one EngineService against a real child process through JSON actions on a slot.
// The start and send helpers both go through call(), which hands back the service's reply, while
// poll_until polls repeatedly and gathers the events. A poll takes events out of the queue, so a
// test has to keep what it received if it wants to check it later. An engine must be started
// before commands are accepted, and TearDown stops whatever is left in the fixture's slot.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(test_engine().empty()) << "test engine not found"; }
  void TearDown() override {
    // The shutdown has to come before the count below: a running engine has reader threads of its
    // own, and they only end with it. This also runs when a test body gave up early on an ASSERT.
    service.shutdown(slot);
    EXPECT_EQ(detail::live_readers(), 0u);  // joined by the stop
  }
  EngineReply call(std::string_view action, const json& payload = json::object()) {
    return service.call(slot, action, payload);
  }
  json start(const std::string& mode = "") {
    EngineReply r = call("start", engine_payload(dir, mode));
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and so need a void
    // function. After a failed start the test goes on with whatever value the reply holds.
    EXPECT_TRUE(r.ok) << r.error;
    return r.value;
  }
  EngineReply send(std::vector<std::string> commands) {
    return call("send", json{{"commands", commands}});
  }

  // Members are destroyed in reverse order, so the slot and the service go first and the folder
  // with the model, config and recording files is removed last.
  TempDir dir;
  EngineService service{user_texts()};
  // The default config path need not exist, since engine_payload names a config of its own in
  // every payload.
  EngineSlot slot{"/nonexistent/default_gtp.cfg"};
};

TEST_F(ServiceTest, StartSendPollWithExactBytesArgumentsAndMeta) {
  fs::path echo = dir.path / "stdin.bin", args = dir.path / "args.txt";
  // Options of the test engine are joined by commas into the single argument that follows
  // -test-mode. Here one file receives the raw input and the other the command line.
  json started = start("echo-input=" + echo.string() + ",record-args=" + args.string());
  EXPECT_EQ(started["running"], true);
  const json& meta = started["meta"];
  EXPECT_EQ(meta["engine"], fs::path(test_engine()).filename().string());
  EXPECT_EQ(meta["model"], "model.bin.gz");
  // "not really a model", the text engine_payload writes as the model file, is 18 bytes long.
  EXPECT_EQ(meta["modelBytes"], 18);
  // The file is created afresh for each run, so only the type of its modification time can be
  // checked.
  EXPECT_TRUE(meta["modelModifiedUnix"].is_number_integer());
  EXPECT_EQ(meta["configText"], "maxVisits = 10\n");
  EXPECT_EQ(meta["kind"], "katago");

  EngineReply sent = send({"1 name", "2 version"});
  ASSERT_TRUE(sent.ok) << sent.error;
  EXPECT_EQ(sent.value, json({{"accepted", true}}));
  // A GTP answer is a line followed by a blank one, so two commands give four lines.
  auto events = poll_until(service, slot, [](auto& ev) { return gtp_lines(ev).size() >= 4; });
  EXPECT_EQ(gtp_lines(events),
            (std::vector<std::string>{"=1 KataGo", "", "=2 1.17.2+zelvo-test-engine", ""}));
  // The file is read again until it matches, so the check does not depend on when the engine
  // flushes it. The expected bytes show that each command gets exactly one line feed and no
  // carriage return.
  EXPECT_TRUE(eventually([&] { return read_file(echo) == "1 name\n2 version\n"; }));

  // The engine's own view of its command line and working folder.
  std::vector<std::string> recorded;
  std::istringstream in(read_file(args));
  for (std::string l; std::getline(in, l);) recorded.push_back(l);
  const std::string model = (dir.path / "model.bin.gz").string();
  const std::string config = (dir.path / "engine.cfg").string();
  // The first recorded line is the working folder, which is the engine's own folder; the arguments
  // follow from the program path on. The extra arguments sit between the config and the fixed
  // overrides, which come last.
  EXPECT_EQ(recorded, (std::vector<std::string>{
                          fs::path(test_engine()).parent_path().string(), test_engine(), "gtp",
                          "-model", model, "-config", config, "-test-mode",
                          "echo-input=" + echo.string() + ",record-args=" + args.string(),
                          "-override-config", std::string(kFixedOverrides)}));

  EngineReply poll = call("poll");
  ASSERT_TRUE(poll.ok);
  EXPECT_EQ(poll.value["meta"], meta);
  EXPECT_EQ(poll.value["running"], true);
  // Standard error lines travel as "log" entries within "events", so this separate list stays
  // empty.
  EXPECT_EQ(poll.value["logs"], json::array());
}

TEST_F(ServiceTest, StderrLinesArriveAsLogEvents) {
  start();
  // The emptiness check must come first, as back() on an empty vector is undefined. No command is
  // sent here, so no answer can follow the ready line and push it from the last place.
  auto events = poll_until(service, slot, [](auto& ev) {
    return !ev.empty() && ev.back()["message"] == "GTP ready, beginning main protocol loop";
  });
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), json({{"type", "log"}, {"message", "KataGo v1.17.2 (test engine)"}}));
}

TEST_F(ServiceTest, EngineExitAfterPendingLinesThenSendNeedsAStart) {
  json meta = start("exit-after=2,exit-code=3")["meta"];
  ASSERT_TRUE(send({"1 name", "2 version"}).ok);
  // Let the engine print and end before the first poll sees it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<json> events;
  json last;
  // Written out instead of using poll_until because the test needs the whole last reply: its
  // "running" flag and which events came with it. Events of the earlier polls are kept too, since
  // they will not be delivered again.
  ASSERT_TRUE(eventually([&] {
    last = call("poll").value;
    for (auto& e : last["events"]) events.push_back(e);
    return last["running"] == false;
  }));
  json exit_event = {{"type", "exit"}, {"message", "エンジンが終了しました（exit code: 3）"}};
  // The exit event closes the same reply that first says the engine is no longer running.
  EXPECT_EQ(last["events"].back(), exit_event);
  // Every line the engine printed came before its exit.
  EXPECT_TRUE(has_gtp(events, "=1 KataGo") && has_gtp(events, "=2 1.17.2+zelvo-test-engine"));
  EXPECT_EQ(std::count(events.begin(), events.end(), exit_event), 1);

  // Once a poll has noticed the exit, a send is refused with a request to start the engine, not
  // with a write error. The meta of the ended engine stays readable through poll.
  EXPECT_EQ(send({"3 name"}).error, "エンジンを起動してください");
  EngineReply poll = call("poll");
  EXPECT_EQ(poll.value["running"], false);
  EXPECT_EQ(poll.value["meta"], meta);
}

TEST_F(ServiceTest, DeathBySignalIsReportedAs128PlusTheSignal) {
  start("exit-after=1,exit-signal=9");
  ASSERT_TRUE(send({"1 name"}).ok);
  // Ended but not yet noticed by a poll: the write fails with the system's text (and the broken
  // pipe does not take this process down). Until the engine has died, sends still succeed.
  EXPECT_TRUE(eventually([&] { return send({"2 name"}).error == "Broken pipe"; }));
  auto events = poll_until(service, slot,
                           [](auto& ev) { return !ev.empty() && ev.back()["type"] == "exit"; });
  ASSERT_FALSE(events.empty());
  // Signal 9 gives 128 + 9 = 137.
  EXPECT_EQ(events.back()["message"], "エンジンが終了しました（exit code: 137）");
}

TEST_F(ServiceTest, InputSentBeforeASlowEngineIsReadyIsAnsweredLater) {
  start("slow-start=300");
  // The send succeeds before the engine reads anything: the command waits in the pipe and is
  // answered once the engine is up.
  ASSERT_TRUE(send({"1 protocol_version"}).ok);
  auto events = poll_until(service, slot, [](auto& ev) { return has_gtp(ev, "=1 2"); });
  // poll_until also returns when its time runs out, so the condition is checked once more.
  EXPECT_TRUE(has_gtp(events, "=1 2"));
}

TEST_F(ServiceTest, FailedStartsLeaveTheOldEngineOrAnEmptySlot) {
  json meta = start()["meta"];
  // Each bad payload starts from a fresh valid one, so exactly one field is wrong and the error
  // text can be tied to it. Both errors are found before the old engine is touched, which is why
  // it still runs and takes commands afterwards.
  json bad = engine_payload(dir);
  bad["model"] = (dir.path / "nope.bin").string();
  EXPECT_EQ(call("start", bad).error,
            "モデルが見つかりません：" + (dir.path / "nope.bin").string());
  bad = engine_payload(dir);
  bad["kind"] = "gtp";
  EXPECT_EQ(call("start", bad).error, "エンジンの種類が不正です");
  EXPECT_EQ(call("poll").value["running"], true);
  ASSERT_TRUE(send({"5 protocol_version"}).ok);
  poll_until(service, slot, [](auto& ev) { return has_gtp(ev, "=5 2"); });

  // A file that cannot be executed passes resolution but cannot be started: the old engine is
  // gone, the slot is empty and keeps the old meta.
  json unrunnable = engine_payload(dir);
  // The model file exists but has no execute permission, so the failure comes only when the
  // process is started, after the old engine has been stopped.
  unrunnable["exe"] = (dir.path / "model.bin.gz").string();
  EngineReply r = call("start", unrunnable);
  EXPECT_EQ(r.error, "エンジンを起動できません：Permission denied");
  EngineReply poll = call("poll");
  EXPECT_EQ(poll.value["running"], false);
  EXPECT_EQ(poll.value["meta"], meta);
  EXPECT_EQ(send({"1 name"}).error, "エンジンを起動してください");
}

TEST_F(ServiceTest, StopThenPollAndRestart) {
  // The flood leaves output that no poll has fetched. The stop must discard it: the poll after it
  // returns no events, yet still the meta of the stopped engine.
  json meta = start("stdout-flood=100")["meta"];
  EXPECT_EQ(call("stop").value, json({{"running", false}}));
  EngineReply poll = call("poll");
  EXPECT_EQ(poll.value, json({{"running", false},
                              {"events", json::array()},
                              {"logs", json::array()},
                              {"meta", meta}}));
  // Stopping an empty slot is no error and gives the same answer as the first stop.
  EXPECT_EQ(call("stop").value, json({{"running", false}}));
  start();
  ASSERT_TRUE(send({"1 name"}).ok);
  auto events = poll_until(service, slot, [](auto& ev) { return has_gtp(ev, "=1 KataGo"); });
  // The second engine was started without a flood, so a flood line here could only be a leftover
  // of the first one.
  for (auto& l : gtp_lines(events)) EXPECT_FALSE(l.starts_with("flood")) << l;
}

TEST_F(ServiceTest, AnalysisFramingThroughTheSlot) {
  start();
  // Command 3 plays on the point that command 2 has just taken, so it must be answered with an
  // error. Command 4 opens an analysis that keeps printing until another command arrives.
  ASSERT_TRUE(
      send({"1 boardsize 9", "2 play B E5", "3 play W E5", "4 kata-analyze W 10 rootInfo true"})
          .ok);
  auto events = poll_until(service, slot, [](auto& ev) {
    auto l = gtp_lines(ev);
    return std::count_if(l.begin(), l.end(), [](auto& s) { return s.starts_with("info "); }) >= 2;
  });
  ASSERT_TRUE(send({"5 stop"}).ok);
  // poll_until begins with an empty list, so this predicate sees only events that came after the
  // stop. The size check guards the unsigned subtraction, which would wrap around with fewer than
  // two lines.
  auto rest = poll_until(service, slot, [](auto& ev) {
    auto l = gtp_lines(ev);
    return l.size() >= 2 && l[l.size() - 2] == "=5 " && l.back().empty();
  });
  events.insert(events.end(), rest.begin(), rest.end());
  auto lines = gtp_lines(events);
  // Seven lines of opening answers, at least two info lines and three closing lines make 12. The
  // iterator ranges below rely on this minimum.
  ASSERT_GE(lines.size(), 12u);
  // Three complete answers take two lines each. The seventh line, "=4", has no blank line after it
  // because the info lines belong to that still open answer.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7),
            (std::vector<std::string>{"=1 ", "", "=2 ", "", "?3 illegal move", "", "=4"}));
  // Stopping closes the analysis with a blank line, then answers the stop itself.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"", "=5 ", ""}));
  // Covers what lies between the seven opening and the three closing lines: with 12 lines, the
  // indexes 7 and 8.
  for (std::size_t i = 7; i + 3 < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with("info move ")) << lines[i];
    EXPECT_NE(lines[i].find(" rootInfo visits "), std::string::npos);
    EXPECT_TRUE(lines[i].ends_with("rawVarTimeLeft -1"));
    EXPECT_EQ(lines[i].find("E5 "), std::string::npos);  // occupied point never proposed
  }
}

// KataGo's analysis engine: JSON queries go out one a line, JSON lines come back as "json"
// events, and GTP commands are refused (and queries on a GTP engine).
TEST_F(ServiceTest, AnalysisEngineTakesQueriesAndAnswersJsonLines) {
  json payload = engine_payload(dir, "visit-us=100");
  // This flag changes the protocol from GTP to JSON queries, and the meta reports it as
  // "analysis".
  payload["analysisEngine"] = true;
  EngineReply started = call("start", payload);
  ASSERT_TRUE(started.ok) << started.error;
  EXPECT_EQ(started.value["meta"]["protocol"], "analysis");

  // Two moves give three positions: turn 0 before the first move, turn 1 after it and turn 2 after
  // the second. With the version query that makes the four JSON lines awaited below.
  json query = {{"id", "g1"},
                {"moves", json::array({json::array({"B", "Q16"}), json::array({"W", "D4"})})},
                {"rules", "japanese"},
                {"komi", 6.5},
                {"boardXSize", 19},
                {"boardYSize", 19},
                {"analyzeTurns", {0, 1, 2}},
                {"maxVisits", 20}};
  EngineReply sent =
      call("send", json{{"queries", {query, {{"id", "v"}, {"action", "query_version"}}}}});
  ASSERT_TRUE(sent.ok) << sent.error;
  auto lines = [](const std::vector<json>& events) {
    std::vector<json> out;
    for (auto& e : events) {
      if (e["type"] == "json") out.push_back(json::parse(e["line"].get<std::string>()));
    }
    return out;
  };
  auto events = poll_until(service, slot, [&](auto& ev) { return lines(ev).size() >= 4; });
  // Every key the test engine writes is one KataGo wrote in its real answer.
  std::ifstream fixture(std::string(ZELVO_FIXTURES_DIR) + "/katago-analysis/results.jsonl");
  std::string first;
  ASSERT_TRUE(std::getline(fixture, first));
  const json real = json::parse(first);
  // The comparison goes one way: a key missing from the real answer fails, while real keys that
  // the test engine leaves out are accepted.
  auto within = [](const json& ours, const json& theirs, const char* what) {
    for (const auto& [key, value] : ours.items())
      EXPECT_TRUE(theirs.contains(key)) << what << " " << key;
  };
  std::vector<int> turns;
  for (const json& l : lines(events)) {
    // The answer to the version query has no turn number and is passed over.
    if (l.contains("turnNumber")) {
      turns.push_back(l["turnNumber"]);
      EXPECT_EQ(l["rootInfo"]["visits"], 20);
      within(l, real, "result");
      within(l["rootInfo"], real["rootInfo"], "rootInfo");
      // Must stop the test here, since the next line takes the first element.
      ASSERT_FALSE(l["moveInfos"].empty());
      within(l["moveInfos"][0], real["moveInfos"][0], "moveInfos");
    }
  }
  EXPECT_EQ(turns, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(gtp_lines(events), std::vector<std::string>{});

  struct Case {
    const char* name;
    json payload;
  };
  // The analysis engine is still running, so each refusal comes from the payload itself and not
  // from an empty slot.
  for (const Case& c : std::vector<Case>{{"gtp command", {{"commands", {"1 name"}}}},
                                         {"query not an object", {{"queries", {"1 name"}}}},
                                         {"queries not a list", {{"queries", "x"}}},
                                         {"no queries", {{"queries", json::array()}}}}) {
    EXPECT_FALSE(call("send", c.payload).ok) << c.name;
  }
  // Starting on the same slot replaces the analysis engine with a GTP one. The query was accepted
  // before, so only the protocol can be the reason for refusing it now.
  ASSERT_TRUE(call("start", engine_payload(dir)).ok);
  EXPECT_FALSE(call("send", json{{"queries", {query}}}).ok) << "queries to a GTP engine";
}

TEST_F(ServiceTest, ParallelRequestsOnTwoSlotsLoseNothing) {
  EngineSlot second{"/nonexistent/default_gtp.cfg"};
  start();
  ASSERT_TRUE(service.call(second, "start", engine_payload(dir)).ok);
  // Shared by all workers because two of them use the same slot: a poll by one may pick up answers
  // to the other's commands, so only the total can be checked. Three workers with 40 commands each
  // make 120.
  std::atomic<int> answers{0};
  auto worker = [&](EngineSlot& s, int base) {
    for (int i = 0; i < 40; ++i) {
      EngineReply r =
          service.call(s, "send", json{{"commands", {std::to_string(base + i) + " name"}}});
      EXPECT_TRUE(r.ok) << r.error;
      EngineReply p = service.call(s, "poll", json::object());
      ASSERT_TRUE(p.ok);
      // Blank lines are left out, so each answer counts once.
      for (auto& e : p.value["events"]) answers += e["type"] == "gtp" && e["line"] != "";
    }
  };
  std::vector<std::thread> threads;
  threads.emplace_back(worker, std::ref(slot), 1000);
  threads.emplace_back(worker, std::ref(slot), 2000);
  threads.emplace_back(worker, std::ref(second), 3000);
  for (auto& t : threads) t.join();
  // The workers may finish before the last answers arrive, so both slots are polled for the rest.
  // The comparison is exact: a duplicated answer would push the total past 120 and fail the test
  // just as a lost one would.
  EXPECT_TRUE(eventually([&] {
    for (EngineSlot* s : {&slot, &second}) {
      json more = service.call(*s, "poll", json::object()).value["events"];
      for (auto& e : more) {
        answers += e["type"] == "gtp" && e["line"] != "";
      }
    }
    return answers == 120;
  }));
  // TearDown only stops the fixture's slot, and its reader count takes no slot, so the second
  // engine has to be stopped here.
  EXPECT_TRUE(service.shutdown(second));
}

}  // namespace
}  // namespace zelvo::engine
