// A plain Go board for the test engine: stones, captures, suicide and simple ko.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::testengine {

enum Colour : int { kEmpty = 0, kBlack = 1, kWhite = 2 };
inline Colour opponent(Colour c) {
  return c == kBlack ? kWhite : kBlack;
}

class Board {
 public:
  explicit Board(int size = 19) { reset(size); }
  void reset(int size);

  int size() const { return size_; }
  Colour at(int point) const { return static_cast<Colour>(cells_[point]); }
  Colour to_move() const { return to_move_; }
  void set_to_move(Colour c) { to_move_ = c; }
  bool empty() const;

  // Plays a stone (point >= 0) or a pass (point < 0). False for an occupied point, suicide or a
  // ko recapture; the board is then unchanged.
  bool play(Colour c, int point);
  // Puts a stone without captures (set_position, set_free_handicap). False if occupied.
  bool place(Colour c, int point);
  bool legal(Colour c, int point) const;

  // GTP vertices: "A1" is the lower left corner (columns skip "I"); "pass" gives -1.
  std::optional<int> parse_vertex(std::string_view text) const;
  std::string vertex(int point) const;

 private:
  int liberties_of_group(int point, std::vector<int>* stones) const;
  void neighbours(int point, int out[4], int& n) const;

  int size_ = 19;
  std::vector<int> cells_;
  Colour to_move_ = kBlack;
  int ko_ = -1;  // point that may not be retaken at once
};

std::optional<Colour> parse_colour(std::string_view text);

}  // namespace zelvo::testengine
