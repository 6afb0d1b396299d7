// What the bot-action, movement and motion commands share: their on/off
// words and the conversion of script numbers (metres, degrees, seconds) into
// the whole units the bot keeps.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

class TqvActionScript;

// "on" or "off" (trimmed, any case), in the word itself or in the "$"
// variable it names; false for any other word.
bool ScriptOnOff(const TqvActionScript& script, const std::string& word, bool& on);

// round(value × scale), halves to even. A value that cannot be rounded (not
// finite) or does not fit 32 bits is the run's fault: EInvalidOp or ERangeError.
std::int32_t ScriptRound32(double value, double scale);
// abs(round(value × scale)), with the same faults.
std::int32_t ScriptAbsRound32(double value, double scale);
// round of value × scale wrapped into 0..3599 (tenths of a degree); a value
// that is not finite is the run's fault.
std::int32_t ScriptTenths(double degrees);

}  // namespace qv
