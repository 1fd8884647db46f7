// Analysis output of the test engine: kata-analyze, kata-genmove_analyze and genmove, with
// KataGo's reply framing and info line layout. Candidates are deterministic pseudo-random legal
// points; values are plausible, not meaningful.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "engine.hpp"

namespace zelvo::testengine {

namespace {

// The stream's default format keeps six significant digits and drops trailing zeros, so 0.5 prints
// as "0.5", where std::to_string would give "0.500000".
std::string num(double v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

std::uint64_t mix(std::uint64_t x) {  // splitmix64
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The whole string must be consumed: "50" is a number, "50ms" is not. The empty string needs its
// own test, since there strtod stops at the terminator too.
bool is_number(const std::string& s) {
  char* end = nullptr;
  std::strtod(s.c_str(), &end);
  return !s.empty() && *end == '\0';
}

// When `error` is set, the other fields may be half filled, so the caller looks at it first.
// `interval_ms` is in milliseconds, although the command gives hundredths of a second.
struct Request {
  Colour colour = kBlack;
  int interval_ms = 100;
  bool root_info = false;
  std::vector<int> avoid;
  std::string error;
};

// Reads an optional colour, an optional bare interval, then keyed options until the arguments run
// out. The colour is required for the genmove forms; analysis falls back to the side to move.
Request parse_request(const Board& board, const std::vector<std::string>& a, bool genmove) {
  Request r;
  r.colour = board.to_move();
  std::size_t i = 0;
  if (i < a.size() && parse_colour(a[i])) {
    r.colour = *parse_colour(a[i++]);
  } else if (genmove) {
    r.error = "Could not parse color";
    return r;
  }
  // GTP intervals are in centiseconds, so "50" becomes 500 ms.
  if (i < a.size() && is_number(a[i])) r.interval_ms = std::atoi(a[i++].c_str()) * 10;
  while (i < a.size()) {
    const std::string& key = a[i];
    if (key == "interval" && i + 1 < a.size() && is_number(a[i + 1])) {
      r.interval_ms = std::atoi(a[i + 1].c_str()) * 10;
      i += 2;
    } else if ((key == "rootInfo" || key == "ownership" || key == "ownershipStdev" ||
                key == "pvVisits" || key == "pvEdgeVisits" || key == "movesOwnership") &&
               i + 1 < a.size() && (a[i + 1] == "true" || a[i + 1] == "false")) {
      // Of these true/false options, rootInfo alone changes the output. The others are checked for
      // form and skipped.
      if (key == "rootInfo") r.root_info = a[i + 1] == "true";
      i += 2;
    } else if ((key == "minmoves" || key == "maxmoves") && i + 1 < a.size() &&
               is_number(a[i + 1])) {
      i += 2;
    } else if ((key == "avoid" || key == "allow") && i + 3 < a.size() && parse_colour(a[i + 1]) &&
               is_number(a[i + 3])) {
      // These options take four words: the key, a colour, a comma-separated vertex list and a
      // number. The whole list must parse, or the command fails.
      std::stringstream list(a[i + 2]);
      for (std::string v; std::getline(list, v, ',');) {
        auto p = board.parse_vertex(v);
        if (!p) {
          r.error = "Could not parse vertex: '" + v + "'";
          return r;
        }
        // Points are kept just for "avoid" with the colour being analyzed; an "allow" list is
        // checked but does not narrow the candidates.
        if (key == "avoid" && *parse_colour(a[i + 1]) == r.colour) r.avoid.push_back(*p);
      }
      i += 4;
    } else {
      // A known key with a missing or malformed value also ends here, for example "interval" as
      // the last word.
      r.error = "Could not parse argument: '" + key + "'";
      return r;
    }
  }
  // A zero or negative interval would remove the pause between info lines, so it becomes 100 ms.
  if (r.interval_ms <= 0) r.interval_ms = 100;
  return r;
}

// The candidate moves: legal points not avoided, in a pseudo-random order fixed by the position.
std::vector<int> candidates(const Board& board, Colour c, const std::vector<int>& avoid) {
  // The seed chains the colour, the board size and the content of each point, so one changed stone
  // reorders the candidates while the same position gives the same list again.
  std::uint64_t seed = static_cast<std::uint64_t>(c) * 1000003u + board.size();
  for (int p = 0; p < board.size() * board.size(); ++p) {
    // The content sits above bit 31 and the index below it, so the same stone on another point
    // gives a different value.
    seed = mix(seed ^ (static_cast<std::uint64_t>(board.at(p)) << 32 | static_cast<unsigned>(p)));
  }
  std::vector<std::pair<std::uint64_t, int>> order;
  for (int p = 0; p < board.size() * board.size(); ++p) {
    if (board.at(p) != kEmpty || !board.legal(c, p)) continue;
    if (std::find(avoid.begin(), avoid.end(), p) != avoid.end()) continue;
    // The hash comes first in the pair, so the sort orders by it and uses the point index to
    // settle ties.
    order.emplace_back(mix(seed + static_cast<std::uint64_t>(p)), p);
  }
  std::sort(order.begin(), order.end());
  std::vector<int> out;
  for (auto& [key, p] : order) out.push_back(p);
  return out;
}

// One info line: every candidate as of `total` visits, then rootInfo when asked for.
std::string info_line(const Board& board, Colour c, const std::vector<int>& moves,
                      std::uint64_t total, bool root_info) {
  const std::size_t n = std::min<std::size_t>(moves.size(), 8);
  const double sign = c == kBlack ? 1.0 : -1.0;  // values are reported for Black
  // The mover's winrate for the best candidate lies from 0.46 to 0.539, fixed by the first move.
  // The test for an empty list keeps moves[0] from being read when there is none.
  const double base = 0.46 + static_cast<double>(mix(moves.empty() ? 1 : moves[0]) % 80) / 1000.0;
  std::string line;
  // Each candidate takes half of what is left, at least 1. With eight candidates and 37 visits
  // that gives 18, 9, 5, 2, 1, 1, 1 and 0.
  std::uint64_t left = total;
  for (std::size_t k = 0; k < n; ++k) {
    // The last candidate has no visits yet, as in real output.
    std::uint64_t visits = (k + 1 == n && n > 2) ? 0 : std::max<std::uint64_t>(left / 2, 1);
    // The minimum of 1 could hand out a visit that no longer exists, so the share is capped and
    // the sum never exceeds `total`.
    if (visits > left) visits = left;
    left -= visits;
    double mover_wr = base - 0.013 * static_cast<double>(k);
    // A mover's winrate of 0.48 is printed as 0.48 for Black and as 0.52 when White is to move.
    double wr = c == kBlack ? mover_wr : 1.0 - mover_wr;
    double lead = sign * (2.5 - 0.7 * static_cast<double>(k));
    double util = sign * (mover_wr - 0.5) * 2.0;
    double prior = 0.3 / static_cast<double>(k + 1);
    double lcb = visits == 0 ? 5.33249 : wr - 0.05;
    double util_lcb = visits == 0 ? 14.0 : util - 0.1;
    line += std::string(k ? " " : "") + "info move " + board.vertex(moves[k]) + " visits " +
            std::to_string(visits) + " edgeVisits " + std::to_string(visits) + " utility " +
            num(util) + " winrate " + num(wr) + " scoreMean " + num(lead) + " scoreStdev " +
            num(19.5 - static_cast<double>(k)) + " scoreLead " + num(lead) + " scoreSelfplay " +
            num(lead * 1.1) + " prior " + num(prior) + " lcb " + num(lcb) + " utilityLcb " +
            num(util_lcb) + " weight " + num(static_cast<double>(visits)) + " order " +
            std::to_string(k) + " pv " + board.vertex(moves[k]);
    // Up to four further moves follow, wrapping round the list. The bound on its size keeps a move
    // from appearing twice in one variation.
    for (std::size_t j = 1; j <= 4 && j < moves.size(); ++j) {
      line += " " + board.vertex(moves[(k + j) % moves.size()]);
    }
  }
  if (root_info) {
    double wr = c == kBlack ? base : 1.0 - base;
    line += std::string(line.empty() ? "" : " ") + "rootInfo visits " + std::to_string(total) +
            " utility " + num(sign * (base - 0.5) * 2.0) + " winrate " + num(wr) + " scoreMean " +
            num(sign * 2.5) + " scoreStdev 19.5 scoreLead " + num(sign * 2.5) + " scoreSelfplay " +
            num(sign * 2.75) + " weight " + num(static_cast<double>(total)) +
            " rawStWrError -1 rawStScoreError -1 rawVarTimeLeft -1";
  }
  return line;
}

}  // namespace

// Without `genmove` this is an open-ended analysis that leaves the board alone; with it, one move
// is chosen, and `stream` adds info lines before the answer. Arguments are parsed before any
// output, so a bad command gets a single failure reply and no open header.
void Engine::analyze(const std::string& id, const std::vector<std::string>& a, bool genmove,
                     bool stream) {
  Request r = parse_request(board_, a, genmove);
  if (!r.error.empty()) return reply_fail(id, r.error);
  std::vector<int> moves = candidates(board_, r.colour, r.avoid);

  if (!genmove) {
    stale();
    out("=" + id + "\n");
    // The loop has no condition of its own: it is left on a line of input, at the end of input, or
    // through die().
    for (long printed = 0;;) {
      std::string line;
      // A configured first delay, zero included, replaces the interval until something has been
      // printed.
      const int wait = printed == 0 && opt_.first_info_ms >= 0
                           ? static_cast<int>(opt_.first_info_ms)
                           : r.interval_ms;
      // With ignore_stop the input is not read at all: the comma expression sleeps and yields a
      // timeout, so a stop command cannot end the analysis.
      auto got = opt_.ignore_stop ? (std::this_thread::sleep_for(std::chrono::milliseconds(wait)),
                                     Input::Result::timeout)
                                  : in_.next(line, wait);
      if (got == Input::Result::line) {
        // Any input ends the analysis: close the reply, then handle the line as a command.
        pending_ = line;
        out("\n");
        return;
      }
      if (got == Input::Result::eof) {
        input_ended_ = true;
        out("\n");
        return;
      }
      for (long k = 0; k < opt_.analysis_flood; ++k) {
        // The count carries over between analyses, so visits keep rising until a move chosen by
        // the engine itself resets it.
        search_ += 37;
        std::string info = info_line(board_, r.colour, moves, search_, r.root_info);
        ++printed;
        if (printed == opt_.cut_line) {
          // Cut in the middle of the second candidate's record.
          std::size_t second = info.find(" info move ");
          info = info.substr(0, second == std::string::npos ? info.size() / 2 : second + 18);
        }
        // Two writes 20 ms apart make one line reach the reader in pieces, with the line break in
        // the second.
        if (opt_.partial_lines) {
          out(info.substr(0, info.size() / 2));
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          out(info.substr(info.size() / 2) + "\n");
        } else {
          out(info + "\n");
        }
        if (opt_.stray_header && printed == 1) out("=424242\n");
        // The check follows the output, so 0 and 1 both end the process after the first line; a
        // negative value turns it off.
        if (opt_.die_in_analysis >= 0 && printed >= opt_.die_in_analysis) die();
      }
    }
  }

  if (stream) {
    out("=" + id + "\n");
    for (int i = 0; i < opt_.genmove_lines; ++i) {
      // Input is not read during these pauses, so a streamed genmove prints its full number of
      // lines.
      std::this_thread::sleep_for(std::chrono::milliseconds(r.interval_ms));
      search_ += 37;
      out(info_line(board_, r.colour, moves, search_, r.root_info) + "\n");
    }
  }
  // Just the last branch below plays on the board and resets the search count; a resignation or a
  // fixed answer leaves both as they were.
  std::string chosen;
  if (opt_.genmove == "resign") {
    chosen = "resign";
  } else if (!opt_.genmove.empty() && opt_.genmove != "pass") {
    chosen = opt_.genmove;  // a garbled answer, played as it is written
  } else {
    long stones = 0;
    for (int p = 0; p < board_.size() * board_.size(); ++p) stones += board_.at(p) != kEmpty;
    // A `pass_after` of 0 passes even on an empty board, and a negative value disables the rule.
    const bool enough = opt_.pass_after >= 0 && stones >= opt_.pass_after;
    // Point -1 stands for a pass, which is also the answer when no candidate is left.
    int point = (opt_.genmove == "pass" || moves.empty() || enough) ? -1 : moves[0];
    board_.play(r.colour, point);
    search_ = 0;
    chosen = board_.vertex(point);
  }
  if (stream) {
    // The header went out before the info lines, so the move comes as a "play" line and the blank
    // line closes the reply.
    out("play " + chosen + "\n\n");
  } else {
    reply_ok(id, chosen);
  }
}

}  // namespace zelvo::testengine
