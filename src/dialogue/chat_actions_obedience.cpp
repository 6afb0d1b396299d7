// Chat actions of obedience (a temporary boss appointed and released), the
// chat-lines limit, and look-ups of citizens and of their world rights.
#include <string>

#include "bot/robot.h"
#include "core/numbers.h"
#include "core/text.h"
#include "dialogue/brain_language.h"
#include "dialogue/chat_action_rules.h"
#include "dialogue/chat_actions.h"
#include "dialogue/chat_line.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/owner_register.h"

namespace qv {

namespace {

// The new boss is the person of that key: a chat partner other than him ends.
void Appoint(TqvRoBot& bot, std::int32_t citizen, std::int32_t session, const std::string& key,
             const std::string& name) {
  // Shared by ObeyMe and ObeyX, which do their refusals first; from here on the appointment is
  // unconditional. The key must belong to the same person as the citizen and session numbers,
  // since it decides both the crew-bot flag and whether the chat partner stays.
  bot.Owners->SetTempBoss(citizen, session, IsCrewBotKey(key), bot.GetUniverseName(), name);
  bot.JoinHurry = 0;
  if (bot.ChatPartnerKey() != key) bot.SetChatPartnerKey("");
  RaiseMotionChanged(bot);
}

// Someone without boss standing can take the bot only while it is free; otherwise the bot stays
// silent instead of refusing aloud.
void ObeyMe(TqvRoBot& bot, TqvChatLine& line) {
  if (!line.BossStanding && !bot.Owners->IsFree()) {
    line.Answer.clear();
    return;
  }
  // Words that SentenceCut leaves after the command mean more was said than the bare order, so
  // nobody is appointed.
  if (!SentenceCut(line.Argument).empty()) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  const TqvChatPerson& speaker = line.Speaker;
  // Asked before Appoint, which makes the speaker the temporary boss and would make this true
  // every time. A repeated order changes the answer to "!" but still renews the appointment.
  if (bot.Owners->IsTempBossKey(speaker.Key)) line.Answer = "!";
  Appoint(bot, speaker.Citizen, speaker.Session, speaker.Key, line.SpeakerName);
}

// Appointing someone else needs boss standing even when the bot is free, unlike ObeyMe, and the
// person must be in the avatar register. Both failures give the same answer.
void ObeyX(TqvRoBot& bot, TqvChatLine& line) {
  if (line.Argument.empty()) {
    line.Answer = "?";
    return;
  }
  std::string name = line.Argument;
  const std::string key = ResolvePersonKey(bot, name, false);
  TqvAvatar* person = bot.Avatars->FindByKey(key);
  if (!line.BossStanding || person == nullptr) {
    line.Answer = bot.Language->GetText("Say_CantDo");
    return;
  }
  if (bot.Owners->IsTempBossKey(key)) line.Answer = "!";
  // A person can be found under a key that IsAvatarKey rejects. Nobody is appointed then, and part
  // 0 replaces a "!" set just above.
  if (!IsAvatarKey(key)) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  line.Target.Name = name;
  line.Target.Citizen = person->GetCitizen();
  line.Target.Session = person->GetSession();
  Appoint(bot, person->GetCitizen(), person->GetSession(), key, name);
}

// Undoes Appoint: the temporary boss goes, JoinHurry is reset, and a chat with him ends while a
// chat with anyone else goes on.
void Free(TqvRoBot& bot, TqvChatLine& line) {
  if (!bot.Owners->HasTempBoss()) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  // The boss's key is taken before he is released: the freed boss stops being the chat partner.
  const std::string bossKey = bot.Owners->GetTempBossKey();
  // Comes before FreeBot, while the person being whispered to is still the temporary boss.
  bot.WhisperDeparture(bossKey);
  bot.Owners->FreeBot();
  bot.JoinHurry = 0;
  if (bot.ChatPartnerKey() == bossKey) bot.SetChatPartnerKey("");
  RaiseMotionChanged(bot);
}

// Zero is accepted as a limit; a negative number or text without a leading number is refused and
// the old limit stays. A fraction is rounded, so 7.2 sets 7.
void ChatLines(TqvRoBot& bot, TqvChatLine& line) {
  double number = 0;
  if (!LeadingNumber(SentenceCut(line.Argument), number) || number < 0) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  bot.SetChatLines(RoundToInt32(number));
}

// Looks up by name with number 0, while Citname passes an empty name and a number. Both use the
// same "say_citattributes_" purpose with the route added, so the result can go back the way the
// question came.
void Citnum(TqvRoBot& bot, TqvChatLine& line) {
  const std::string& name = line.Argument;
  if (name.empty()) {
    line.Answer = "?";
  } else if (!bot.IsLoggedIn()) {
    line.Answer = AnswerPart(line, 0);
  } else {
    QueueCitizenLookup(bot, name, 0, line.Session, line.SpeakerName, "say_citattributes_" + RouteWordOf(line));
  }
}

void Citname(TqvRoBot& bot, TqvChatLine& line) {
  // Text that is no number becomes 0 and falls under the refusal of numbers below 1, so "abc" and
  // "0" both end in part 2.
  std::int32_t citizen = StrToIntDef(SentenceCut(line.Argument), 0);
  if (!bot.IsLoggedIn()) {
    line.Answer = AnswerPart(line, 0);
  } else if (citizen < 1) {
    line.Answer = AnswerPart(line, 2);
  } else {
    QueueCitizenLookup(bot, "", citizen, line.Session, line.SpeakerName, "say_citattributes_" + RouteWordOf(line));
  }
}

// The rights of the target person, answered now or after a look-up of its number.
void RightsSteps(TqvRoBot& bot, TqvChatLine& line, bool aboutSpeaker) {
  // Callers must fill line.Target first, because the choice below rests on its name and citizen
  // number. A bot without a number is sorted out before the tourist test, and only a remaining
  // name without a number needs a look-up.
  const TqvChatPerson& target = line.Target;
  if (bot.WorldAttributes.Count() == 0) {
    line.Answer = AnswerPart(line, 0);
  } else if (IsBotName(target.Name) && target.Citizen < 1) {
    line.Answer = bot.Language->GetText(aboutSpeaker ? "Say_AskYourBoss" : "Say_RightsIsBot");
  } else if (target.Citizen >= 1 || IsTouristName(target.Name)) {
    int route = RouteCodeOf(line);
    // SayRights is handed the asker and the route, so the prepared answer is emptied and not
    // spoken as well.
    line.Answer.clear();
    bot.SayRights(target.Session, target.Citizen, target.Name, line.Session, line.SpeakerName, route);
  } else {
    QueueCitizenLookup(bot, target.Name, 0, line.Session, line.SpeakerName, "say_rights_" + RouteWordOf(line));
  }
}

// Copies the speaker into the target so that both rights questions share RightsSteps. Further
// words after the command silence the answer.
void SayRightsMe(TqvRoBot& bot, TqvChatLine& line) {
  if (!SentenceCut(line.Argument).empty()) {
    line.Answer.clear();
    return;
  }
  line.Target.Name = line.SpeakerName;
  line.Target.Session = line.Speaker.Session;
  line.Target.Citizen = line.Speaker.Citizen;
  if (line.SpeakerName.empty()) line.Answer = "?";
  RightsSteps(bot, line, true);
}

void SayRightsX(TqvRoBot& bot, TqvChatLine& line) {
  const std::string& name = line.Argument;
  if (name.empty()) {
    line.Answer = "?";
    return;
  }
  // Someone not in the register is still asked about, under the name given and with zeros for the
  // numbers. An absent citizen therefore reaches the look-up branch, while a present one with a
  // number is answered directly.
  const TqvAvatar* person = bot.Avatars->FindByName(name, "");
  line.Target.Name = person ? person->GetName() : name;
  line.Target.Citizen = person ? person->GetCitizen() : 0;
  line.Target.Session = person ? person->GetSession() : 0;
  RightsSteps(bot, line, false);
}

}  // namespace

// The words differ in whom they act on: the "_me" forms take the speaker, the "_x" forms the
// person named in the argument.
void AddObedienceActions(TqvChatActionTable& table) {
  table.Add("{do_obey_me}", ObeyMe);
  table.Add("{do_obey_x}", ObeyX);
  table.Add("{do_free}", Free);
  table.Add("{do_chatlines_change}", ChatLines);
  table.Add("{do_citnum}", Citnum);
  table.Add("{do_citname}", Citname);
  table.Add("{do_say_rights_me}", SayRightsMe);
  table.Add("{do_say_rights_x}", SayRightsX);
}

}  // namespace qv
