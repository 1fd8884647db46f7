// The test engine as KataGo's analysis engine (`zelvo-test-engine analysis ...`): one JSON query a
// line on standard input, one JSON line per analysed turn on standard output, with KataGo's field
// names, error and warning lines, "terminate" and "query_version". Turns are searched one after
// the other; a search of V visits takes V × visit-us microseconds (cut at the query's maxTime), and
// input is read while it runs, so a "terminate" ends it at once.
#include <signal.h>

#include <cmath>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "engine.hpp"

namespace zelvo::testengine {

namespace {

using nlohmann::json;

// One position waiting to be searched. Each entry has its own copy of the board and settings, so a
// query for several turns becomes several independent entries sharing an id.
struct Turn {
  std::string id;
  int number = 0;
  Board board;
  long visits = 0;
  // Negative means no time limit.
  double max_time = -1;
  double komi = 7.5;
  bool include_ownership = false;
};

// Spreads the bits of x over the whole result. It relies on unsigned overflow wrapping around and
// has no other state, so equal input gives equal output.
std::uint64_t mix(std::uint64_t x) {  // splitmix64
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Calling dump without an indent keeps the object on one line and escapes newlines inside strings,
// which the one-line-per-answer format depends on.
void out_json(const json& j) {
  out(j.dump() + "\n");
}

// Leaves out id when it is null and field when it is empty, so a line that could not be parsed
// gets an error without either.
json error_line(const json& id, std::string_view field, std::string_view message) {
  json j = {{"error", message}};
  if (!id.is_null()) j["id"] = id;
  if (!field.empty()) j["field"] = field;
  return j;
}

// A field outside this set earns a warning, not a refusal. Some names, such as includePolicy and
// priority, are accepted without a warning but have no effect on the result.
const std::set<std::string>& known_fields() {
  static const std::set<std::string> fields = {"id",
                                               "moves",
                                               "initialStones",
                                               "initialPlayer",
                                               "rules",
                                               "komi",
                                               "boardXSize",
                                               "boardYSize",
                                               "analyzeTurns",
                                               "maxVisits",
                                               "overrideSettings",
                                               "includeOwnership",
                                               "includePolicy",
                                               "reportDuringSearchEvery",
                                               "priority",
                                               "includeMovesOwnership"};
  return fields;
}

// Results of one finished search, in KataGo's layout (Black's view, as reportAnalysisWinratesAs).
json result_line(const Turn& t, long visits) {
  // The seed depends on the turn number, the board size and the stones, not on visits or komi. The
  // same turn therefore gives the same moves and win rates on every run.
  std::uint64_t seed = mix(static_cast<std::uint64_t>(t.number) * 7919 + t.board.size());
  for (int p = 0; p < t.board.size() * t.board.size(); ++p) seed = mix(seed + t.board.at(p) * p);
  std::vector<int> legal;
  for (int p = 0; p < t.board.size() * t.board.size(); ++p) {
    if (t.board.legal(t.board.to_move(), p)) legal.push_back(p);
  }
  // The remainder is 0 to 399, so base lies between 0.3 and 0.699.
  const double base = 0.3 + static_cast<double>(seed % 400) / 1000.0;
  json infos = json::array();
  long left = visits;
  // With fewer than five legal points the list is shorter, and on a board without any it stays
  // empty.
  const int count = std::min<int>(static_cast<int>(legal.size()), 5);
  for (int i = 0; i < count; ++i) {
    seed = mix(seed);
    const std::size_t pick = seed % legal.size();
    const int point = legal[pick];
    // Removing the chosen point keeps a move from being listed twice. Since count never exceeds
    // the starting size, the remainder above is never taken by zero.
    legal.erase(legal.begin() + static_cast<std::ptrdiff_t>(pick));
    // Each candidate gets half of what is left and the last one takes the rest, so the sum matches
    // visits: 100 over five moves gives 50, 25, 12, 6 and 7.
    long v = i + 1 == count ? left : left / 2;
    left -= v;
    double wr = std::clamp(base - 0.02 * i, 0.01, 0.99);
    // An even game maps to 0 points, and a win rate of 0.6 to a lead of 2.
    double lead = (wr - 0.5) * 20;
    std::string move = t.board.vertex(point);
    infos.push_back({{"edgeVisits", v},
                     {"edgeWeight", v * 1.0},
                     {"lcb", wr - 0.05},
                     {"move", move},
                     {"order", i},
                     {"playSelectionValue", v * 1.0},
                     {"prior", 0.1 - 0.01 * i},
                     {"pv", json::array({move})},
                     {"scoreLead", lead},
                     {"scoreMean", lead},
                     {"scoreSelfplay", lead},
                     {"scoreStdev", 14.0},
                     {"utility", wr - 0.5},
                     {"utilityLcb", wr - 0.6},
                     {"visits", v},
                     {"weight", v * 1.0},
                     {"winrate", wr}});
  }
  // Uses base directly, so the root win rate equals that of the first candidate.
  json root = {{"currentPlayer", t.board.to_move() == kBlack ? "B" : "W"},
               {"scoreLead", (base - 0.5) * 20},
               {"scoreSelfplay", (base - 0.5) * 20},
               {"scoreStdev", 14.0},
               {"utility", base - 0.5},
               {"visits", visits},
               {"winrate", base}};
  json j = {{"id", t.id},
            {"isDuringSearch", false},
            {"moveInfos", std::move(infos)},
            {"rootInfo", std::move(root)},
            {"turnNumber", t.number}};
  if (t.include_ownership) {
    // A flat array with one zero per point; no ownership is computed.
    j["ownership"] =
        std::vector<double>(static_cast<std::size_t>(t.board.size() * t.board.size()), 0.0);
  }
  return j;
}

// Runs everything on one thread. Between searches it waits for input, and during a search it keeps
// feeding new lines to handle, which may add turns to queue_ or remove them, including the one
// being searched. The options and the input are held by reference and must outlive the object.
class JsonEngine {
 public:
  JsonEngine(const Options& o, Input& in) : opt_(o), in_(in) {}

  int run() {
    for (;;) {
      std::string line;
      if (queue_.empty()) {
        // With nothing queued it waits without a time limit, so any result other than a line means
        // the input has ended.
        if (in_.next(line, -1) != Input::Result::line) return 0;
        handle(line);
        continue;
      }
      search(queue_.front());
      if (ended_) return 0;
    }
  }

 private:
  // Searches the first queued turn while reading input; answers unless it was terminated.
  void search(const Turn& first) {
    // Copied because handle can erase the front of the queue during the search, which would leave
    // the reference dangling.
    Turn t = first;
    const double per_visit_s = static_cast<double>(opt_.visit_us) / 1e6;
    long visits = std::max<long>(1, t.visits);
    if (t.max_time >= 0) {
      // Turns the time limit into a visit count, with at least one visit: at 500000 microseconds a
      // visit and a maxTime of 2 seconds, at most 4 visits remain.
      visits = std::clamp<long>(static_cast<long>(t.max_time / per_visit_s), 1, visits);
    }
    // The simulated search is just this wait: 500 visits at 200 microseconds each last 100 ms.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::microseconds(static_cast<long long>(visits * opt_.visit_us));
    for (;;) {
      // Recomputed after every line, so incoming queries do not lengthen the search. Less than a
      // whole millisecond counts as finished.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      std::string line;
      auto r = in_.next(line, static_cast<int>(left.count()));
      // When input ends, the running turn and those queued behind it are dropped unanswered, and
      // run returns 0.
      if (r == Input::Result::eof) {
        ended_ = true;
        return;
      }
      if (r == Input::Result::line) handle(line);
      // If this turn is no longer at the front, a terminate removed it and action has already
      // written its noResults line, so a result here would be a second answer.
      if (queue_.empty() || queue_.front().id != t.id || queue_.front().number != t.number) return;
    }
    queue_.pop_front();
    if (!opt_.mute) out_json(result_line(t, visits));
    // Counts finished turns after their result is written, so with a limit of 2 the second result
    // still goes out before the process ends.
    if (opt_.die_in_analysis >= 0 && ++answered_ >= opt_.die_in_analysis) die();
  }

  void die() {
    if (opt_.exit_signal > 0) ::raise(opt_.exit_signal);
    // Also reached when the raised signal did not end the process.
    std::_Exit(opt_.exit_code);
  }

  void handle(const std::string& line) {
    if (opt_.mute) return;
    // The last argument turns exceptions off; broken input comes back as a discarded value, tested
    // on the next line.
    json q = json::parse(line, nullptr, false);
    if (q.is_discarded() || !q.is_object()) {
      out_json(error_line(nullptr, "", "could not parse input line as json request: " + line));
      return;
    }
    if (!q.contains("id") || !q["id"].is_string()) {
      out_json(error_line(nullptr, "", "Request must have a string \"id\" field"));
      return;
    }
    const json id = q["id"];
    // Actions branch off before the refuse check, so terminate and query_version still work while
    // queries are being refused.
    if (q.contains("action")) return action(q);
    if (opt_.refuse.contains("query")) {
      out_json(error_line(id, "moves", "refused by test mode"));
      return;
    }
    auto turns = parse_query(q);
    // The error line has already been written by parse_query. No turn of a rejected query reaches
    // the queue.
    if (!turns) return;
    for (auto& t : *turns) queue_.push_back(std::move(t));
  }

  void action(const json& q) {
    const json id = q["id"];
    // An action that is not a string becomes empty and ends in the "Unknown action" error.
    const std::string name = q["action"].is_string() ? q["action"].get<std::string>() : "";
    if (name == "query_version") {
      out_json({{"action", name}, {"git_hash", "<omitted>"}, {"id", id}, {"version", "1.17.2"}});
    } else if (name == "terminate" && q.contains("terminateId") && q["terminateId"].is_string()) {
      const std::string target = q["terminateId"];
      // Goes through the whole queue because one id can own several turns. The running turn is
      // still at the front and is removed the same way, which search notices once handle returns.
      for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->id != target) {
          ++it;
          continue;
        }
        out_json({{"id", it->id},
                  {"isDuringSearch", false},
                  {"noResults", true},
                  {"turnNumber", it->number}});
        // Erasing invalidates the iterator, so the loop continues from the one returned.
        it = queue_.erase(it);
      }
      // Sent after the noResults lines, and also when no queued turn had that id.
      out_json({{"action", name}, {"id", id}, {"terminateId", target}});
    } else {
      out_json(error_line(id, "action", "Unknown action"));
    }
  }

  // The turns a query asks for, or nothing after writing its error line.
  std::optional<std::vector<Turn>> parse_query(const json& q) {
    const json id = q["id"];
    // Writes the error and yields an empty optional, so each "return fail(...)" both reports the
    // problem and drops the query. The caller must not report it again.
    const auto fail = [&](std::string_view field, std::string_view message) {
      out_json(error_line(id, field, message));
      return std::nullopt;
    };
    // Only warns: the query is still carried out, with one warning line for each unknown field.
    for (const auto& [key, value] : q.items()) {
      if (!known_fields().contains(key)) {
        out_json({{"field", key},
                  {"id", id},
                  {"warning",
                   "Unexpected or unused field, do you have a typo? (set warnUnusedFields=false "
                   "in the config to disable this warning)"}});
      }
    }
    if (!q.contains("rules")) {
      return fail("rules",
                  "Must specify rules string, such as \"chinese\" or \"tromp-taylor\", or a JSON "
                  "object with detailed rules parameters.");
    }
    for (const char* key : {"boardXSize", "boardYSize"}) {
      // The order matters: presence and type are settled before the value is compared with the
      // limits.
      if (!q.contains(key) || !q[key].is_number_integer() || q[key] < 2 || q[key] > 19) {
        return fail(key, "Must provide an integer from 2 to 19");
      }
    }
    // Board holds a single size, so only square boards can be represented.
    if (q["boardXSize"] != q["boardYSize"]) return fail("boardYSize", "Non-square board");
    Turn base;
    base.id = id;
    base.board.reset(q["boardXSize"].get<int>());
    if (q.contains("komi")) {
      const json& k = q["komi"];
      // Doubling leaves no fraction for whole and half values: 6.5 becomes 13 and passes, while
      // 6.25 becomes 12.5 and is refused.
      if (!k.is_number() || std::abs(k.get<double>()) > 400 ||
          std::fmod(k.get<double>() * 2, 1.0) != 0) {
        return fail("komi", "Must be a integer or half-integer from -400.0 to 400.0");
      }
      base.komi = k;
    }
    base.visits = q.value("maxVisits", opt_.default_visits);
    if (q.contains("overrideSettings") && q["overrideSettings"].is_object()) {
      const json& s = q["overrideSettings"];
      // Read after the top-level maxVisits, so the value in overrideSettings wins when both are
      // given.
      if (s.contains("maxVisits") && s["maxVisits"].is_number()) base.visits = s["maxVisits"];
      if (s.contains("maxTime") && s["maxTime"].is_number()) base.max_time = s["maxTime"];
    }
    base.include_ownership = q.value("includeOwnership", false);
    // The stones must be on the board before it is copied into positions, as every later position
    // grows from that copy.
    if (auto e = place_stones(q, base.board); !e.empty()) return fail("initialStones", e);
    if (q.contains("initialPlayer"))
      base.board.set_to_move(q["initialPlayer"] == "W" ? kWhite : kBlack);

    // Entry n is the position after n moves, with the starting position at 0, so the list is never
    // empty and back is valid from the start.
    std::vector<Board> positions{base.board};
    if (!q.contains("moves") || !q["moves"].is_array()) return fail("moves", "Required field");
    for (const auto& m : q["moves"]) {
      if (!m.is_array() || m.size() != 2 || !m[0].is_string() || !m[1].is_string()) {
        return fail("moves", "Could not parse move");
      }
      auto colour = parse_colour(m[0].get<std::string>());
      if (!colour) return fail("moves", "Could not parse player: " + m[0].get<std::string>());
      auto point = positions.back().parse_vertex(m[1].get<std::string>());
      if (!point)
        return fail("moves", "Could not parse board location: " + m[1].get<std::string>());
      Board next = positions.back();
      if (!next.play(*colour, *point)) {
        // The number in the message counts moves from 0, so an illegal first move is reported as
        // 0.
        return fail("moves", "Illegal move " + std::to_string(positions.size() - 1) + ": " +
                                 m[1].get<std::string>());
      }
      next.set_to_move(opponent(*colour));
      positions.push_back(std::move(next));
    }
    std::vector<int> numbers;
    if (q.contains("analyzeTurns")) {
      for (const auto& n : q["analyzeTurns"]) {
        // Three moves allow turns 0 to 3, since the starting position counts too. A number given
        // twice is analysed twice.
        if (!n.is_number_integer() || n < 0 || n >= static_cast<long>(positions.size())) {
          return fail("analyzeTurns", "Invalid turn number: " + n.dump());
        }
        numbers.push_back(n);
      }
    } else {
      // Without analyzeTurns only the position after the last move is analysed.
      numbers.push_back(static_cast<int>(positions.size()) - 1);
    }
    std::vector<Turn> turns;
    for (int n : numbers) {
      // Takes over id, komi, limits and ownership from the query; only the number and the board
      // differ between turns.
      Turn t = base;
      t.number = n;
      t.board = positions[static_cast<std::size_t>(n)];
      turns.push_back(std::move(t));
    }
    return turns;
  }

  // Returns an error text, or an empty one on success. Stones placed before a bad entry stay on
  // the board, which does no harm because the caller then gives up the whole query.
  static std::string place_stones(const json& q, Board& board) {
    if (!q.contains("initialStones")) return {};
    for (const auto& s : q["initialStones"]) {
      if (!s.is_array() || s.size() != 2 || !s[0].is_string() || !s[1].is_string()) {
        return "Could not parse stone";
      }
      auto colour = parse_colour(s[0].get<std::string>());
      auto point = board.parse_vertex(s[1].get<std::string>());
      if (!colour) return "Could not parse player: " + s[0].get<std::string>();
      // A pass or an occupied point is refused, so a repeated stone is an error.
      if (!point || *point < 0 || !board.place(*colour, *point)) {
        return "Could not parse board location: " + s[1].get<std::string>();
      }
    }
    return {};
  }

  const Options& opt_;
  Input& in_;
  std::deque<Turn> queue_;
  long answered_ = 0;
  bool ended_ = false;
};

}  // namespace

// The start-up lines go to stderr, leaving standard output to JSON alone. They are written before
// the first read, and the call then blocks until input ends.
int run_json_engine(const Options& options, Input& input) {
  err_line("KataGo v1.17.2 (test engine)");
  err_line("Loaded config " + options.config);
  err_line("Loaded model " + options.model);
  err_line("Started, ready to begin handling requests");
  return JsonEngine(options, input).run();
}

}  // namespace zelvo::testengine
