/*
 * Turns vectors and matrices into text: the numbers in storage order, with one space between
 * neighbours and none at the ends.
 */
#include "script/script_values.h"

#include "core/numbers.h"

namespace qv {

std::string TqvVec::ToText() const { return FloatToStr(V.X) + " " + FloatToStr(V.Y) + " " + FloatToStr(V.Z); }

std::string TqvMat::ToText() const {
  std::string text;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      if (!text.empty()) text += ' ';
      text += FloatToStr(M[r][c]);
    }
  return text;
}

}  // namespace qv
