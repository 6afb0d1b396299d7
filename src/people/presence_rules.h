// Rules the bot's people handlers share: how a person is announced and
// greeted, how the owners are told about people, how the handlers log, and
// how a person's name goes into a template without its text being read as
// tokens. Used by people/bot_*.cpp and by the chat actions.
#pragma once

#include <cstdint>
#include <string>

#include "core/clock.h"

namespace qv {

class EpisodeReport;
class TqvAvatar;
class TqvRoBot;

// The occasions of the announcement rule. An arrival also weighs an
// ejection and whether whispering is possible; a change or an identity
// fills only "{p}" into the chat announcement and needs the bot to be
// caretaker for the console one.
enum class TqvAnnounceCase { Arrival, Change, Identity };

// The announcement rule: a chat announcement (said or whispered) and a console
// announcement, each at most once per visit and NoGreetInterval.
void AnnouncePerson(TqvRoBot& bot, TqvAvatar& person, TqvAnnounceCase occasion, bool ejected, TDateTime now);
// False when the bot announces nobody at all, so AnnouncePerson would do nothing.
bool AnnouncesAnyone(const TqvRoBot& bot);

// The greeting of an arrival: a personal greeting from the people file, else
// the dialect's hello; citizens without a number wait for their identity.
void GreetArrival(TqvRoBot& bot, TqvAvatar& person, bool ejected);
// The greeting once a citizen's identity is known.
void GreetIdentified(TqvRoBot& bot, TqvAvatar& person);
// The crew greeting line to a bot that is no crew bot (said in worlds below build 19).
void GreetForeignBot(TqvRoBot& bot, TqvAvatar& person);

// The template with "{p}" (and "{f}" when withStripped) set to the name (the
// name without marks), expanded with the bot's tokens. The names go in
// escaped, so a name's own braces are never read as tokens.
std::string FillPersonTemplate(TqvRoBot& bot, const std::string& text, const std::string& name,
                               const std::string& stripped, bool withStripped);

// Tells the present owners (only the main owner with mainOnly) and, withBoss,
// the present temporary boss: by console message with asConsole, else by
// whisper. bySession sends to the owner's session (MessageToSession/Whisper),
// otherwise to the owner's record (MessageToAvatar/WhisperToAvatar).
void TellOwners(TqvRoBot& bot, const std::string& text, bool mainOnly, bool withBoss, bool asConsole,
                bool bySession);

// "hh:nn:ss  " on the program clock, as the date tags give it.
std::string OwnerNoticeTime(const TqvRoBot& bot);

// A people report: the message event with the category, then the time, a TAB
// and the text to the full and technical logs; control characters (but the
// TAB) in the text are blanked, as avatar names may hold any.
void NotePeople(TqvRoBot& bot, const std::string& text, int category, TDateTime now);

// A register list kept at most `limit` long (departed people, replaced
// sessions): said once when it is full and its earliest entries start to go
// (`fullText`), and once when it has room again, with how many `what` came
// meanwhile. Called after each change of the list.
void NoteRegisterListRoom(TqvRoBot& bot, EpisodeReport& episode, int count, int limit, const std::string& fullText,
                          const std::string& kept, const std::string& what);

// The reason code and its text.
std::string ReasonOf(const TqvRoBot& bot, int code);

// The answer routes of look-ups asked from chat, by word: "aloud" 2,
// "whisper" 1, "quiet" 0, "bosschat" -1, "botchat" -2, "bothear" -3, "dbhear"
// -4, "clhear" -5 (the route codes of SendByRouteCode). False for another word.
bool RouteCodeOfWord(const std::string& word, int& code);

// Runs the script's handler of `handler` with `eventType` as the event being handled.
void RunScriptEvent(TqvRoBot& bot, int handler, int eventType);

}  // namespace qv
