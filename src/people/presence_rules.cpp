/*
 * Decides whether a person the bot meets is announced or greeted, and words the lines for it.
 * AnnouncePerson settles chat and console separately, then makes the names and texts, sends them
 * and marks the person on the avatar itself. The greeting functions keep their marks in the bot's
 * avatar register instead and set them before the hello goes out. Names enter a text escaped, the
 * text is expanded, and unescaping comes last; another order would let braces in a name act as
 * tokens. The remaining functions carry notices to owners, logs and the script.
 */
#include "people/presence_rules.h"

#include "bot/robot.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/reason_texts.h"
#include "core/report.h"
#include "core/text.h"
#include "dialogue/brain_language.h"
#include "dialogue/chat_line.h"
#include "dialogue/chat_processor.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/owner_register.h"
#include "script/action_script.h"
#include "script/script_host.h"

namespace qv {

namespace {

// The person is a citizen whose number is still to be learned while the bot identifies people.
bool AwaitsIdentity(const TqvRoBot& bot, const TqvAvatar& person) {
  // With Identify off nothing is awaited, so AnnouncePerson treats an unnumbered citizen like
  // everyone else.
  return person.IsUnnumberedCitizen() && bot.Identify;
}

}  // namespace

std::string FillPersonTemplate(TqvRoBot& bot, const std::string& text, const std::string& name,
                               const std::string& stripped, bool withStripped) {
  // The name is already escaped here, so one that itself holds "{f}" is not caught by the
  // replacement that follows.
  std::string filled = ReplaceAll(text, "{p}", EscapeVisitorText(name));
  if (withStripped) filled = ReplaceAll(filled, "{f}", EscapeVisitorText(stripped));
  return UnescapeAnswerText(ExpandBotTemplate(bot, filled, true));
}

bool AnnouncesAnyone(const TqvRoBot& bot) { return bot.SayAnnounce || bot.SayAnnounceConMsg; }

void AnnouncePerson(TqvRoBot& bot, TqvAvatar& person, TqvAnnounceCase occasion, bool ejected, TDateTime now) {
  if (!AnnouncesAnyone(bot)) return;
  const bool arrival = occasion == TqvAnnounceCase::Arrival;
  if (!arrival) ejected = false;
  bool skipChat = true, skipConsole = true;
  if (bot.SayAnnounce) {
    // Whoever is skipped here gets no mark, so a later call can still announce them: a citizen who
    // has been given a number since, or a person who has walked into the rectangle.
    if (ejected || AwaitsIdentity(bot, person) || (person.IsBot() && bot.AnnounceExcludeBots) ||
        person.WasAnnounced())
      skipChat = true;
    else if (bot.AnnounceInArea)
      skipChat = !person.IsInRectangle(bot.AnnounceNW.get(), bot.AnnounceSE.get());
    else
      skipChat = false;
    // A whispered arrival needs the right to whisper. Without it the line is dropped, not said
    // aloud, and the person stays unmarked.
    if (arrival && bot.SayAnnounceType != 0 && !bot.CanWhisper()) skipChat = true;
  }
  // The rights are asked only when console announcements are on: every movement comes here.
  if (bot.SayAnnounceConMsg && (arrival ? bot.CanSendConsoleMessage() : bot.IsCaretaker())) {
    // The console has its own mark and its own exclusion of bots, and no area test, so a person
    // can be announced there while still outside the chat area.
    if (ejected || AwaitsIdentity(bot, person) || (person.IsBot() && bot.AnnounceConMsgExcludeBots))
      skipConsole = true;
    else
      skipConsole = person.WasConAnnounced();
  }
  // Every movement of everyone comes here: the names are made only for an announcement.
  if (!(bot.SayAnnounce && !skipChat) && !(bot.SayAnnounceConMsg && !skipConsole)) return;
  const std::string name = person.GetName();
  const std::string stripped = StripNameMarks(name);
  // Times count in days, so the minutes are converted: an interval of 30 ends 30/1440, about 0.021
  // day, after now.
  const TDateTime until = now + bot.NoGreetInterval / kMinutesPerDay;
  if (bot.SayAnnounce && !skipChat) {
    std::string text = FillPersonTemplate(bot, bot.AnnounceText, name, stripped, arrival);
    if (bot.SayAnnounceType != 0)
      bot.Whisper(person.GetSession(), name, text);
    else
      bot.Say(text);
    person.SetAnnouncedUntil(until);
  }
  if (bot.SayAnnounceConMsg && !skipConsole) {
    std::string text = FillPersonTemplate(bot, bot.AnnounceConMsg, name, stripped, true);
    bot.ConsoleMessageToAvatar(&person, text, bot.AnnounceConMsgColor, bot.AnnounceConMsgBold,
                               bot.AnnounceConMsgItalics, false);
    person.SetConAnnouncedUntil(until);
  }
}

namespace {

// The dialect's hello for the person, "Hi <name>" without one; the names go
// in escaped and come out plain, expanded with the bot's tokens when asked.
std::string HelloText(TqvRoBot& bot, const TqvAvatar& person, bool expand) {
  const std::string name = person.GetName();
  const std::string stripped = StripNameMarks(name);
  std::string hello = bot.Language->RandomHi("Hi " + EscapeVisitorText(name));
  if (expand) return FillPersonTemplate(bot, hello, name, stripped, true);
  // Without expansion just these two placeholders are filled; the bot's other tokens stay as the
  // dialect wrote them.
  hello = ReplaceAll(hello, "{p}", EscapeVisitorText(name));
  hello = ReplaceAll(hello, "{f}", EscapeVisitorText(stripped));
  return UnescapeAnswerText(hello);
}

// One of the two hello settings must be on, and a bot also needs HiExcludeBots off. Callers ask
// this after trying the personal greeting, which therefore does not depend on these settings.
bool WantsHello(const TqvRoBot& bot, const TqvAvatar& person) {
  return (bot.SayHi || bot.WhisperHi) && (!person.IsBot() || !bot.HiExcludeBots);
}

}  // namespace

void GreetArrival(TqvRoBot& bot, TqvAvatar& person, bool ejected) {
  const std::string universe = bot.LoggedInUniverse;
  const std::string key = GetAvatarKey(person);
  // Citizens without a number are greeted once they are identified.
  if (ejected || person.IsUnnumberedCitizen()) return;
  if (!bot.Avatars->MayGreet(person.GetSession(), key, universe)) return;
  if (bot.SayPersonalGreeting(person.GetSession(), person.GetName(), key)) return;
  if (!WantsHello(bot, person)) return;
  std::string text = HelloText(bot, person, true);
  // Whisper and spoken hello are independent: with both on and whispering possible, the same text
  // goes out twice. With WhisperHi alone and no right to whisper, nothing is sent and no mark is
  // set.
  if (bot.WhisperHi && bot.CanWhisper()) {
    bot.Avatars->MarkGreeted(person.GetSession(), universe);
    bot.Whisper(person.GetSession(), person.GetName(), text);
  }
  if (bot.SayHi) {
    bot.Avatars->MarkGreeted(person.GetSession(), universe);
    bot.Say(text);
  }
}

void GreetIdentified(TqvRoBot& bot, TqvAvatar& person) {
  const std::string universe = bot.GetUniverseName();
  const std::string key = GetAvatarKey(person);
  if (!bot.Avatars->MayGreet(person.GetSession(), key, universe)) return;
  if (bot.SayPersonalGreeting(person.GetSession(), person.GetName(), key)) return;
  if (!WantsHello(bot, person)) return;
  std::string text = HelloText(bot, person, false);
  // WantsHello has made sure that at least one of the two settings below is on, so a single mark
  // set beforehand covers either way of sending.
  bot.Avatars->MarkGreeted(person.GetSession(), universe);
  if (bot.WhisperHi) bot.Whisper(person.GetSession(), person.GetName(), text);
  if (bot.SayHi) bot.Say(text);
}

void GreetForeignBot(TqvRoBot& bot, TqvAvatar& person) {
  // Escaped before the greeting is built, because the finished line is expanded as a whole and the
  // name can no longer be told apart in it.
  std::string line = bot.BuildBotGreeting(EscapeVisitorText(person.GetName()));
  line = UnescapeAnswerText(ExpandBotTemplate(bot, line, true));
  bot.Avatars->MarkGreetedDelayed(person.GetSession(), bot.LoggedInUniverse, 30);
  if (bot.OldWorldBuild19)
    bot.Say(line);
  else
    bot.Whisper(person.GetSession(), person.GetName(), line);
}

void TellOwners(TqvRoBot& bot, const std::string& text, bool mainOnly, bool withBoss, bool asConsole,
                bool bySession) {
  auto tell = [&](const TqvAvatar& who) {
    // The owner's stored record serves here just to make the key; the message goes to the record
    // found in the avatar register. Absent people are passed over silently: with three owners of
    // whom two are present, two messages go out.
    TqvAvatar* present = bot.Avatars->FindByKey(GetAvatarKey(who));
    if (present == nullptr) return;
    if (bySession) {
      if (asConsole)
        bot.MessageToSession(present->GetSession(), present->GetName(), text);
      else
        bot.Whisper(present->GetSession(), present->GetName(), text);
    } else if (asConsole) {
      bot.MessageToAvatar(present, text);
    } else {
      bot.WhisperToAvatar(present, text);
    }
  };
  if (mainOnly) {
    tell(bot.Owners->MainOwner());
  } else {
    // Owner can give a null pointer for an index, which is passed over.
    for (int i = 0; i < bot.Owners->Count(); ++i)
      if (const TqvAvatar* owner = bot.Owners->Owner(i)) tell(*owner);
  }
  if (withBoss && bot.Owners->HasTempBoss()) tell(bot.Owners->TempBoss());
}

// Both ways end in the same two spaces, so a notice can be appended directly whether or not the
// reason texts are loaded.
std::string OwnerNoticeTime(const TqvRoBot& bot) {
  const std::string tags = "{hour}:{minute}:{second}  ";
  return bot.ReasonTexts ? bot.ReasonTexts->ExpandDateTags(tags) : TimeToHmsText(VrtNow()) + "  ";
}

void NotePeople(TqvRoBot& bot, const std::string& text, int category, TDateTime now) {
  // The names in these lines come from the universe: none may break a line
  // of the log in two or steer the terminal of whoever reads it.
  const std::string line = OneLineText(text);
  // The event carries the bare line. The log line gets the caller's time in front, not one read
  // from a clock here.
  bot.RaiseMessage(line, "", category);
  bot.WriteLogLine(TimeToHmsText(now) + "\t" + line, false, true, true);
}

// With a limit of 500, a count of 500 is already full and 499 ends the episode. Begin is called at
// every change while the list is full, even when it has nothing new to say, so a caller must not
// skip calls in between.
void NoteRegisterListRoom(TqvRoBot& bot, EpisodeReport& episode, int count, int limit, const std::string& fullText,
                          const std::string& kept, const std::string& what) {
  if (count >= limit) {
    if (episode.Begin("full")) bot.Report(Severity::Warning, bot.BotName + ": " + IntToStr(limit) + " " + fullText);
  } else if (episode.End()) {
    // The count is read after End has closed the episode, so End must leave it standing.
    bot.Report(Severity::Warning, bot.BotName + ": fewer than " + IntToStr(limit) + " " + kept + " kept again, after " +
                                      IntToStr(episode.Count()) + " " + what + " with the list full");
  }
}

// Without the reason texts the bare number is given, so code 12 reads "12".
std::string ReasonOf(const TqvRoBot& bot, int code) {
  return bot.ReasonTexts ? bot.ReasonTexts->ReasonText(code) : IntToStr(code);
}

void RunScriptEvent(TqvRoBot& bot, int handler, int eventType) {
  if (!bot.ActionScript) return;
  // Set before the script runs, so that the handler can see which event it is serving; it is not
  // put back afterwards.
  bot.ActionScript->EventType = eventType;
  PlayScript(bot.ActionScript.get(), handler);
}

// The match is exact, case included: "whisper" gives 1, "Whisper" gives false. On false the code
// is left untouched, so a caller's preset value survives.
bool RouteCodeOfWord(const std::string& word, int& code) {
  static const std::pair<const char*, int> kRoutes[] = {{"aloud", 2},    {"whisper", 1}, {"quiet", 0},
                                                        {"bosschat", -1}, {"botchat", -2}, {"bothear", -3},
                                                        {"dbhear", -4},  {"clhear", -5}};
  for (const auto& [name, value] : kRoutes)
    if (word == name) {
      code = value;
      return true;
    }
  return false;
}

}  // namespace qv
