/*
 * Script numbers are scaled before they are rounded, and a result that does not fit is thrown as a
 * fault instead of being clipped.
 */
#include "script/bot_command_args.h"

#include <limits>

#include "core/exceptions.h"
#include "core/geometry.h"
#include "core/numbers.h"
#include "core/text.h"
#include "script/action_script.h"

namespace qv {

bool ScriptOnOff(const TqvActionScript& script, const std::string& word, bool& on) {
  return ParseBoolWord(script.GetTextArg(word), "on", "off", on);
}

std::int32_t ScriptRound32(double value, double scale) { return Round32(value * scale); }

std::int32_t ScriptAbsRound32(double value, double scale) {
  const std::int64_t r = Round(value * scale);
  // The magnitude must fit too: abs of the smallest 32-bit value does not.
  if (r < -std::numeric_limits<std::int32_t>::max() || r > std::numeric_limits<std::int32_t>::max())
    throw ERangeError("Range check error");
  return static_cast<std::int32_t>(r < 0 ? -r : r);
}

// The first wrap keeps large angles within 32 bits, and the second catches rounding up to a full
// turn: 359.96 degrees becomes 3599.6, rounds to 3600 and wraps to 0.
std::int32_t ScriptTenths(double degrees) { return NormalizeTenths(Round32(NormalizeTenthsF(degrees * 10))); }

}  // namespace qv
