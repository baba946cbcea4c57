/*
 * Scores a symbol by four rules: long runs of one colour, 2 × 2 blocks, finder-like patterns and
 * an unbalanced share of dark modules. Line gives rows and columns one interface, so the run and
 * pattern rules are written once and used in both directions. The score covers the whole grid, so
 * place and format have to run first.
 */
#include "qrterm/code.h"

#include <cstdlib>

namespace qrterm {
namespace {

// Reads a row (vertical false) or a column (vertical true); outside is light.
class Line {
 public:
  Line(const Code& code, int index, bool vertical) : code_(code), index_(index), vertical_(vertical) {}

  bool at(int i) const {
    // Lets allLight look past the edge, so a pattern at the border counts as having light beside
    // it.
    if (i < 0 || i >= code_.Size) return false;
    return vertical_ ? code_.dark[i][index_] : code_.dark[index_][i];
  }

 private:
  const Code& code_;
  int index_;
  bool vertical_;
};

int runScore(const Line& line, int size) {
  int score = 0;
  int run = 1;
  // The extra step i == size closes the last run, which no colour change ends.
  for (int i = 1; i <= size; ++i) {
    if (i < size && line.at(i) == line.at(i - 1)) {
      ++run;
      continue;
    }
    // Five modules score 3 and each further one adds 1, so a run of 7 scores 5.
    if (run >= 5) score += run - 2;
    run = 1;
  }
  return score;
}

int finderLikeScore(const Line& line, int size) {
  static constexpr bool pattern[7] = {true, false, true, true, true, false, true};
  auto allLight = [&](int from) {
    for (int i = from; i < from + 4; ++i) {
      if (line.at(i)) return false;
    }
    return true;
  };
  int score = 0;
  for (int start = 0; start + 7 <= size; ++start) {
    bool matches = true;
    for (int k = 0; k < 7 && matches; ++k) matches = line.at(start + k) == pattern[k];
    // Light on both sides still scores once.
    if (matches && (allLight(start - 4) || allLight(start + 7))) score += 40;
  }
  return score;
}

}  // namespace

int Code::penalty() const {
  int score = 0;
  for (int i = 0; i < Size; ++i) {
    for (const bool vertical : {false, true}) {
      const Line line(*this, i, vertical);
      score += runScore(line, Size) + finderLikeScore(line, Size);
    }
  }

  // Blocks overlap: a 3 × 3 area of one colour holds four of them and scores 12.
  for (int r = 0; r + 1 < Size; ++r) {
    for (int c = 0; c + 1 < Size; ++c) {
      const bool d = dark[r][c];
      if (dark[r][c + 1] == d && dark[r + 1][c] == d && dark[r + 1][c + 1] == d) score += 3;
    }
  }

  int darkCount = 0;
  for (const auto& row : dark) {
    for (const bool d : row) darkCount += d;
  }
  const int percent = 100 * darkCount / (Size * Size);
  // Whole steps of 5 only: 44 % dark gives 6 / 5 = 1 step and adds 10.
  score += 10 * (std::abs(percent - 50) / 5);
  return score;
}

}  // namespace qrterm
