// Rights by script: a caretaker bot adds a citizen to one of the world's nine
// right lists or takes one away, and runs the rest of the line when that
// worked. The edits go through the bot's own right operations, which edit
// the pending attribute list and ask for the write themselves. (The nine
// words that replace a right list whole are attribute words.)
#include <cstdint>
#include <string>

#include "bot/robot.h"
#include "core/numbers.h"
#include "core/text.h"
#include "people/avatar.h"
#include "script/action_script.h"
#include "script/script_commands.h"
#include "script/script_values.h"

namespace qv {

namespace {


// The right each word pair names, by variant; the words are "IfGive"/"IfTake"
// and the part before "Right".
const char* const kRights[] = {"BotsRight",  "BuildRight",         "EjectRight",
                               "EminentDomainRight", "EnterRight", "PublicSpeakerRight",
                               "SpeakRight", "SpecialObjectsRight", "SpecialCommandsRight"};
constexpr int kRightCount = static_cast<int>(sizeof(kRights) / sizeof(kRights[0]));

// A number argument ("%" variable or number text), rounded; one beyond 32
// bits names no citizen.
bool NumberCitizen(const TqvActionScript& s, const std::string& text, std::int32_t& citizen) {
  double x = 0;
  if (!s.GetNumberArg(text, x)) return false;
  const std::int64_t n = Round(x);
  if (n < INT32_MIN || n > INT32_MAX) return false;
  citizen = static_cast<std::int32_t>(n);
  return true;
}

// A "&" variable of a numbered citizen, a crew bot or a tourist.
bool PersonCitizen(const TqvActionScript& s, const std::string& name, std::int32_t& citizen) {
  const TqvASAvatar* person = s.FindAvatarVar(name);
  if (!person || !(person->IsNumberedCitizen() || person->IsCrewBot() || person->IsTourist())) return false;
  citizen = person->GetCitizen();
  return true;
}

// The citizen argument: a number, a person, or the next entry of a "$"
// variable's list (which the variable gives up), where "*" is everyone (-1).
bool ResolveCitizen(TqvActionScript& s, const std::string& field, std::int32_t& citizen) {
  if (NumberCitizen(s, field, citizen) || PersonCitizen(s, field, citizen)) return true;
  std::string list;
  if (!s.GetAlphaValue(field, list)) return false;
  const std::string entry = Field(list);
  s.SetAlphaVar(field, list);
  if (NumberCitizen(s, entry, citizen) || PersonCitizen(s, entry, citizen)) return true;
  if (entry != "*") return false;
  citizen = -1;
  return true;
}

constexpr int kGiveCode = 3400, kTakeCode = 3401;

// IfGive... and IfTake...: the variant is the right's index in kRights.
TqvFlow IfChangeRight(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string field = Field(rest);
  std::int32_t citizen = 0;
  if (!ResolveCitizen(c.Script, field, citizen)) return c.IfResult(false, rest);
  const std::string right = kRights[c.Def->Variant];
  const bool held = c.Def->Code == kGiveCode ? c.Bot.GrantRight(citizen, right) : c.Bot.RevokeRight(citizen, right);
  return c.IfResult(held, rest);
}

}  // namespace

void RegisterRightsCommands(TqvCommandTable& table) {
  for (int i = 0; i < kRightCount; ++i) {
    const std::string right = kRights[i];
    const std::string stem = right.substr(0, right.size() - 5);  // without "Right"
    table.Add("IfGive" + stem, IfChangeRight, kGiveCode, i);
    table.Add("IfTake" + stem, IfChangeRight, kTakeCode, i);
  }
}

}  // namespace qv
