// Small answers several parts of the bot share: the lines by which bots of
// this system greet each other, personal greetings from the people file, the
// departure whisper, answers about a citizen's world rights with their route,
// edits of the world's rights lists, and the person armed for ejection.
#include <exception>
#include <string>
#include <vector>

#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/dates.h"
#include "core/ini_file.h"
#include "core/numbers.h"
#include "core/random.h"
#include "core/string_list.h"
#include "core/text.h"
#include "dialogue/brain_language.h"
#include "dialogue/chat_line.h"
#include "dialogue/chat_state.h"
#include "dialogue/token_filler.h"
#include "link/tcp_client.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"

namespace qv {

namespace {

// Built by count, because a string made from the literal "\0" would end at its first character and
// be empty. It opens and closes each crew greeting line.
const std::string kNul(1, '\0');

// The cast makes a negative number its unsigned counterpart before conversion: -1 is written as
// 4294967295 in hexadecimal.
std::string Hex(std::int32_t number) { return IntToHex(static_cast<std::uint32_t>(number)); }

}  // namespace

// ---- crew greeting lines -----------------------------------------------------------------------

std::string TqvRoBot::BuildBotGreeting(const std::string& addressee) const {
  // The owner's number comes before the name, which stands in brackets here but not in the reply.
  // That, with the differing dialect text, tells the two lines apart.
  return kNul + "Quorvel " + Hex(GetOwnerCitizen()) + " [" + BotName + "] " +
         Language->GetText("Say_BotGreeting1") + " " + addressee + kNul;
}

// The reply ends with the greeted side's own number in hexadecimal and its name without marks, so
// it says whom it answers.
std::string TqvRoBot::BuildBotGreetingReply(std::int32_t citizen, const std::string& speakerName) const {
  return kNul + "Quorvel " + Hex(GetOwnerCitizen()) + " " + BotName + " " + Language->GetText("Say_BotGreeting2") +
         " " + Hex(citizen) + " " + StripNameMarks(speakerName) + kNul;
}

std::string TqvRoBot::BuildCrewWelcome(const std::string& name, const std::string& extra) const {
  std::string greeting = Language->GetText("Say_QvlGreeting");
  std::string more = Trim(extra);
  // An extra word is joined by a hyphen: "Foo" ends the greeting in "Foo-Quorvel!", and a blank
  // extra leaves plain "Quorvel!".
  std::string text = more.empty() ? Trim(greeting + " Quorvel!") : Trim(Trim(greeting) + " " + more + "-Quorvel!");
  std::string stripped = StripNameMarks(name);
  // Both tokens get the name without marks here, whereas SayPersonalGreeting keeps the marks in
  // "{p}" except for crew bots.
  text = ReplaceAll(ReplaceAll(text, "{p}", stripped), "{f}", stripped);
  return kNul + text + kNul;
}

// ---- personal greetings ---------------------------------------------------------------------------

std::string TqvRoBot::GetPersonalGreeting(const std::string& name, const std::string& key) const {
  // Each failure, be it an unknown kind of key, no file, no section or an exception while reading,
  // ends in an empty text, which SayPersonalGreeting takes as "no greeting".
  try {
    std::string stripped = StripNameMarks(name);
    std::string section;
    if (IsCitizenKey(key)) {
      // Drops everything from the '*', then the first three characters, then the colons:
      // "abc42:*z" would give "42".
      section = ReplaceAll(CopyFrom(Trim(key.substr(0, key.find('*'))), 4), ":", "");
    } else if (IsTouristKey(key)) {
      // Quotes for tourists and brackets for bots keep two people with the same name in separate
      // sections.
      section = "\"" + stripped + "\"";
    } else if (IsBotKey(key)) {
      section = "[" + stripped + "]";
    } else if (IsCrewBotKey(key)) {
      // Takes the key from its fourth character up to the next colon, then adds the name:
      // "abc42:7" with the name Max would give "42[Max]".
      section = Trim(CopyFrom(key, 4).substr(0, CopyFrom(key, 4).find(':'))) + "[" + stripped + "]";
    } else {
      return std::string();
    }
    std::string file = GetPeopleFileName();
    if (file.empty()) return std::string();
    TIniFile people(file);
    // Brackets have a meaning of their own in the section lines of an ini file, so the file must
    // hold its section names in this encoded form.
    section = UrlEncode(section);
    std::int32_t count = people.ReadInteger(section, "GreetCount", 0);
    if (count <= 0) return std::string();
    // The entries are numbered from 1, hence the + 1: a GreetCount of 3 chooses among Greet1,
    // Greet2 and Greet3. A numbered entry that is absent yields an empty text.
    return people.ReadString(section, "Greet" + IntToStr(RandomInt(count) + 1), "");
  } catch (const std::exception&) {
    return std::string();
  }
}

bool TqvRoBot::SayPersonalGreeting(std::int32_t session, const std::string& name, const std::string& key) {
  std::string stripped = StripNameMarks(name);
  // The name goes in escaped: a name cannot route or cut the greeting.
  std::string greeting = GetPersonalGreeting(name, key);
  greeting = ReplaceAll(greeting, "{p}", EscapeVisitorText(IsCrewBotKey(key) ? stripped : name));
  greeting = ReplaceAll(greeting, "{f}", EscapeVisitorText(stripped));
  // Leaves before MarkGreeted, so a person without a greeting is not marked as greeted.
  if (greeting.empty()) return false;
  Avatars->MarkGreeted(session, GetUniverseName());
  std::string rest = greeting;
  while (!rest.empty()) {
    size_t cut = rest.find("{n}");
    std::string part = rest.substr(0, cut);
    rest = cut == std::string::npos ? std::string() : rest.substr(cut + 3);
    bool secret = part.find("{secret}") != std::string::npos;
    // The settings are read again for each piece, so a token affects its own piece only. With both
    // settings on, a piece is whispered and also said; with both off and no token, it is not sent.
    bool toWhisper = WhisperHi, toSay = SayHi;
    if (part.find("{whisper_target}") != std::string::npos) {
      toWhisper = true;
      toSay = false;
    } else if (part.find("{aloud_target}") != std::string::npos) {
      toWhisper = false;
      toSay = true;
    }
    // The speaker tokens are removed as well, though they do not change the route here. Unescaping
    // has to follow this step, or a token within a name would be cut out of it.
    for (const char* token : {"{secret}", "{whisper_speaker}", "{whisper_target}", "{aloud_speaker}", "{aloud_target}"})
      part = ReplaceAll(part, token, "");
    part = UnescapeAnswerText(part);
    if (secret) {
      // Code 0 shows the piece in the bot's own messages and log, and the whisper and say settings
      // are passed over.
      SendByRouteCode(0, session, name, part);
      continue;
    }
    if (toWhisper) Whisper(session, name, part);
    if (toSay) Say(part);
  }
  return true;
}

void TqvRoBot::WhisperDeparture(const std::string& key) {
  TqvAvatar* person = Avatars->FindByKey(key);
  if (person == nullptr) return;
  Whisper(person->GetSession(), person->GetName(),
          ReplaceAll(Language->GetText("Say_DepartureWhisper"), "{p}", person->GetName()));
}

// ---- answers by route code -------------------------------------------------------------------------

void TqvRoBot::SendByRouteCode(int route, std::int32_t speakerSession, const std::string& speakerName,
                               const std::string& answer) {
  // Positive codes speak to people in the world, the others go to the log, another bot, a report
  // or the link; an unknown code drops the answer. The text must arrive unescaped, since it is
  // sent as given.
  switch (route) {
    case 2:
      Say(answer);
      break;
    case 1:
      Whisper(speakerSession, speakerName, answer);
      break;
    case 0:
    case -1:
      RaiseMessage(answer, BotName, HasPublicSpeakerRight() ? 5 : 4);
      WriteLogLine(TimeToHmsText(VrtNow()) + " >> " + BotName + ": \t" + answer, true, false, true);
      break;
    case -2:
      ChatToBot(speakerName, answer);
      break;
    case -3:
      WriteToBot(speakerName, "Answer," + answer);
      break;
    case -4:
      WriteReport("", "", "Answer," + answer);
      break;
    case -5:
      if (Client() && Client()->IsConnected()) Client()->SendLine("BCR_" + speakerName + ":" + answer);
      break;
    default:
      break;
  }
}

// ---- rights answers ---------------------------------------------------------------------------------

void TqvRoBot::SayRights(std::int32_t personSession, std::int32_t citizen, const std::string& personName,
                         std::int32_t speakerSession, const std::string& speakerName, int route) {
  const TBrainLanguage& words = *Language;
  const std::int32_t owner = GetOwnerCitizen();
  const std::string universe = GetUniverseName();
  std::string rights = words.RightsText(citizen, owner);
  std::string wearing;
  std::int32_t worn = 0;
  // Only a said or whispered answer can address the asker as "you"; the other routes speak of the
  // person by name or number.
  bool asksForSelf = SameText(personName, speakerName) && route > 0;
  std::string answer;
  if (citizen >= 1) {
    if (IsBotName(personName)) {
      // The session serves only to tell crew bots from others. SayCitizenRights passes 0, so a bot
      // with a citizen number gets the general bot answer there.
      TqvAvatar* bot = personSession != 0 ? Avatars->FindBySession(personSession, universe) : nullptr;
      answer = words.GetText(bot && bot->IsCrewBot() ? "Say_RightsIsQuorvel" : "Say_RightsIsBotOK");
    } else {
      TqvAvatar* person = Avatars->FindByCitizen(citizen, universe);
      // Worn rights count only when they differ from the person's own number and neither is 0.
      // Citizen 100 with privilege 200 gives worn 200; with privilege 100 or 0, worn stays 0 and
      // the second sentence is left out.
      if (person && person->GetPrivilege() != person->GetCitizen() && person->GetPrivilege() != 0 &&
          person->GetCitizen() != 0) {
        worn = person->GetPrivilege();
        wearing = words.RightsText(worn, owner);
      }
      if (asksForSelf)
        answer = words.GetText("Say_RightsIsYou") + (worn ? ". " + words.GetText("Say_RightsButYouWearPrivs") : "");
      else
        answer = words.GetText("Say_RightsIsCitizen") + (worn ? ". " + words.GetText("Say_RightsButWearsPrivs") : "");
    }
  } else if (IsBotName(personName)) {
    answer = words.GetText("Say_RightsIsBot");
  } else if (!IsTouristName(personName)) {
    answer = words.GetText("Say_RightsIsNotCitizen");
  } else {
    answer = words.GetText(asksForSelf ? "Say_RightsIsYou" : "Say_RightsIsTourist");
  }
  TqvTokenFiller f(answer, true, kMaxAnswerBytes);
  f.Visitor("{citname}", [&] { return personName; });
  f.Plain("{citnum}", [&] { return IntToStr(citizen); });
  f.Plain("{world}", [&] { return IsInWorld() ? CurrentWorld : TargetState->World; });
  f.Visitor("{p}", [&] { return speakerName; });
  f.Plain("{cit_rights}", [&] { return rights; });
  f.Plain("{privsnum}", [&] { return IntToStr(worn); });
  f.Plain("{privs_rights}", [&] { return wearing; });
  SendByRouteCode(route, speakerSession, speakerName, UnescapeAnswerText(f.Text()));
}

void TqvRoBot::SayCitizenRights(std::int32_t citizen, const std::string& personName, std::int32_t speakerSession,
                                const std::string& speakerName, int route) {
  SayRights(0, citizen, personName, speakerSession, speakerName, route);
}

// ---- rights lists ----------------------------------------------------------------------------------

namespace {

// The right's current value as a list: quotes removed, items at commas and
// blanks, empty items dropped.
void ReadRightList(const TStringList& attributes, const std::string& right, TStringList& list) {
  TStringList raw;
  // Quotes go first because comma text treats a quoted part as one item: "1,2" in quotes would
  // otherwise stay whole. Items are added to the list, so callers pass an empty one.
  raw.SetCommaText(ReplaceAll(attributes.Values(right), "\"", ""));
  for (int i = 0; i < raw.Count(); ++i)
    if (!Trim(raw[i]).empty()) list.Add(Trim(raw[i]));
}

// Compares whole items, so "12" is not found in "123".
int IndexOfItem(const TStringList& list, const std::string& word) {
  for (int i = 0; i < list.Count(); ++i)
    if (list[i] == word) return i;
  return -1;
}

// The list as it will stand once the changes waiting for the tick are sent:
// edits made one after another (a chat line giving several numbers) build on
// each other instead of each starting from the world's last word.
const TStringList& RightsSource(const TqvRoBot& bot) {
  return bot.WorldAttributesChangeRequested ? bot.WorldAttributesEdit : bot.WorldAttributes;
}

}  // namespace

// True means the entry is already there or a change has been requested, not that the world has
// taken it.
bool TqvRoBot::GrantRight(std::int32_t citizen, const std::string& right) {
  if (!IsCaretaker()) return false;
  std::string word = citizen < 0 ? "*" : IntToStr(citizen);
  TStringList list;
  ReadRightList(RightsSource(*this), right, list);
  std::string value;
  if (word == "*") {
    // The "*" entry is kept in front: "5,*,7" becomes "*,5,7". If it already leads, nothing is
    // requested.
    if (list.Count() > 0 && list[0] == "*") return true;
    // Deleting moves the later items down, so the search starts again each time until no duplicate
    // is left.
    for (int i = IndexOfItem(list, "*"); i >= 0; i = IndexOfItem(list, "*")) list.Delete(i);
    value = list.Count() > 0 ? "*," + JoinItems(list) : "*";
  } else {
    if (IndexOfItem(list, word) >= 0) return true;
    value = list.Count() > 0 ? JoinItems(list) + "," + word : word;
  }
  // A value of 255 characters passes; a longer one is refused whole, before the pending edit is
  // touched.
  if (value.size() > 255) return false;
  SetNameValue(&WorldAttributesEdit, right, value);
  RequestWorldAttributesChange();
  return true;
}

// An absent entry gives false here, where GrantRight gives true for a present one. Revoking 5 from
// "*,5" leaves "*" in force.
bool TqvRoBot::RevokeRight(std::int32_t citizen, const std::string& right) {
  if (!IsCaretaker()) return false;
  std::string word = citizen < 0 ? "*" : IntToStr(citizen);
  TStringList list;
  ReadRightList(RightsSource(*this), right, list);
  if (IndexOfItem(list, word) < 0) return false;
  for (int i = IndexOfItem(list, word); i >= 0; i = IndexOfItem(list, word)) list.Delete(i);
  SetNameValue(&WorldAttributesEdit, right, JoinItems(list));
  RequestWorldAttributesChange();
  return true;
}

// ---- the eject target --------------------------------------------------------------------------------

bool TqvRoBot::SetEjectTarget(const std::string& name, const std::string& requesterKey) {
  // If the lookup finds nobody, the previous target and its deadline stay as they were.
  try {
    std::string wanted = name, key;
    Avatars->FindByNameFuzzy(wanted, GetUniverseName(), key, true, false);
    if (!IsAvatarKey(key)) return false;
    bool present = false;
    TqvAvatar* person = Avatars->FindByKeyAny(key, present);
    if (person == nullptr) return false;
    TDateTime now = VrtNow();
    EjectTarget->CopyFrom(person);
    // Times count in days, so this is 30 seconds from now.
    EjectTarget->SetValidUntil(now + 30.0 / 86400.0);
    // -1 marks a person who is present; otherwise days become minutes, so a departure 0.25 days
    // ago gives 360.
    EjectTarget->SetMinutesAbsent(present ? -1 : static_cast<std::int32_t>(Round((now - person->GetDepartureTime()) * 1440.0)));
    EjectTarget->SetNote(requesterKey);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Remains true after the deadline has passed, until ClearEjectTarget; whether the target may still
// be acted on is for IsEjectTargetArmed to say.
bool TqvRoBot::HasEjectTarget() const { return IsAvatarKey(GetAvatarKey(*EjectTarget)); }

bool TqvRoBot::IsEjectTargetArmed() const { return VrtNow() < EjectTarget->GetValidUntil(); }

bool TqvRoBot::ClearEjectTarget() {
  // Must be read before Clear, which empties the record it looks at.
  bool had = HasEjectTarget();
  EjectTarget->Clear();
  return had;
}

}  // namespace qv
