/*
 * Keeps a Go position as one flat list of point values, row by row from the top left, and applies
 * moves to it. Full moves go through play, which uses the flood fill in liberties_of_group to find
 * captures and suicide, and legal tries the same move on a copy. Set-up stones go through place,
 * which skips those rules. Text coordinates are turned into list indexes and back, with -1
 * standing for a pass.
 */
#include "board.hpp"

#include <algorithm>
#include <cctype>

namespace zelvo::testengine {

namespace {
constexpr std::string_view kColumns = "ABCDEFGHJKLMNOPQRSTUVWXYZ";

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
}  // namespace

void Board::reset(int size) {
  size_ = size;
  cells_.assign(static_cast<std::size_t>(size * size), kEmpty);
  to_move_ = kBlack;
  ko_ = -1;
}

bool Board::empty() const {
  return std::all_of(cells_.begin(), cells_.end(), [](int c) { return c == kEmpty; });
}

// Fills out with the points next to this one and sets n to how many there are, 2 to 4 on boards of
// size 2 or more. The x checks stop a step from wrapping into the next row: on size 19, point 18
// gives only 17 and 37.
void Board::neighbours(int point, int out[4], int& n) const {
  n = 0;
  int x = point % size_, y = point / size_;
  if (x > 0) out[n++] = point - 1;
  if (x + 1 < size_) out[n++] = point + 1;
  if (y > 0) out[n++] = point - size_;
  if (y + 1 < size_) out[n++] = point + size_;
}

int Board::liberties_of_group(int point, std::vector<int>* stones) const {
  Colour c = at(point);
  std::vector<char> seen(cells_.size(), 0);
  std::vector<int> stack{point}, group;
  seen[point] = 1;
  int libs = 0;
  while (!stack.empty()) {
    int p = stack.back();
    stack.pop_back();
    group.push_back(p);
    int nb[4], n;
    neighbours(p, nb, n);
    for (int i = 0; i < n; ++i) {
      int q = nb[i];
      if (seen[q]) continue;
      // Marked when first met, not when popped, so a liberty shared by several stones counts once
      // and no stone is stacked twice.
      seen[q] = 1;
      if (cells_[q] == kEmpty) {
        ++libs;
      } else if (cells_[q] == c) {
        stack.push_back(q);
      }
    }
  }
  if (stones) *stones = std::move(group);
  return libs;
}

bool Board::legal(Colour c, int point) const {
  if (point < 0) return true;
  Board copy = *this;
  return copy.play(c, point);
}

bool Board::play(Colour c, int point) {
  if (point < 0) {
    ko_ = -1;
    to_move_ = opponent(c);
    return true;
  }
  // Nothing has changed yet at this point, so these refusals need no undo.
  if (point >= static_cast<int>(cells_.size()) || cells_[point] != kEmpty || point == ko_) {
    return false;
  }
  std::vector<int> before = cells_;
  cells_[point] = c;
  int nb[4], n;
  neighbours(point, nb, n);
  std::vector<int> captured;
  for (int i = 0; i < n; ++i) {
    // A group touching the new stone on two sides is removed at its first neighbour; the second is
    // then empty and skipped, so no stone is counted twice in captured.
    if (cells_[nb[i]] != opponent(c)) continue;
    std::vector<int> group;
    if (liberties_of_group(nb[i], &group) == 0) {
      for (int s : group) cells_[s] = kEmpty;
      captured.insert(captured.end(), group.begin(), group.end());
    }
  }
  std::vector<int> own;
  // Counted after captures are lifted, so a move that fills its own last liberty is still legal
  // when it takes something.
  int libs = liberties_of_group(point, &own);
  if (libs == 0) {  // suicide
    cells_ = std::move(before);
    return false;
  }
  // A ko needs one captured stone and a lone capturing stone whose single liberty is the point
  // just emptied.
  ko_ = (captured.size() == 1 && own.size() == 1 && libs == 1) ? captured[0] : -1;
  to_move_ = opponent(c);
  return true;
}

bool Board::place(Colour c, int point) {
  if (point < 0 || point >= static_cast<int>(cells_.size()) || cells_[point] != kEmpty) {
    return false;
  }
  cells_[point] = c;
  ko_ = -1;
  return true;
}

std::optional<int> Board::parse_vertex(std::string_view text) const {
  std::string s = lower(text);
  if (s == "pass") return -1;
  if (s.size() < 2 || s.size() > 3) return std::nullopt;
  auto col = kColumns.substr(0, static_cast<std::size_t>(size_))
                 .find(static_cast<char>(std::toupper(static_cast<unsigned char>(s[0]))));
  if (col == std::string_view::npos) return std::nullopt;
  int row = 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
    row = row * 10 + (s[i] - '0');
  }
  if (row < 1 || row > size_) return std::nullopt;
  // Rows count from the bottom in text but from the top in the list: "D4" on size 19 has col 3 and
  // row 4, giving (19 - 4) * 19 + 3 = 288.
  return (size_ - row) * size_ + static_cast<int>(col);
}

std::string Board::vertex(int point) const {
  if (point < 0) return "pass";
  return std::string(1, kColumns[static_cast<std::size_t>(point % size_)]) +
         std::to_string(size_ - point / size_);
}

std::optional<Colour> parse_colour(std::string_view text) {
  std::string s = lower(text);
  if (s == "b" || s == "black") return kBlack;
  if (s == "w" || s == "white") return kWhite;
  return std::nullopt;
}

}  // namespace zelvo::testengine
