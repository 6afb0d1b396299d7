// The stages of the chat-line processor after the line's facts are known:
// matching the line against the dialogue and running the matched entries,
// the expansion of an answer's output tokens and the sending of an answer on
// the route its tokens or the line's chat type choose. The processor
// (TqvRoBot::ProcessChatLine) calls them; tests may call them directly.
#pragma once

#include <cstdint>
#include <string>

#include "core/cache_warm.h"

namespace qv {

class TBrainLanguage;
class TqvAvatar;
class TqvChatLine;
class TqvLocation;
class TqvRoBot;
struct TqvChatPerson;

// Asks for what the processor reads of every line the bot hears: the bot's
// own fields, spread over the object, or (objects) the objects they point to,
// which reads those fields. Changes nothing.
QV_HINTS_ONLY void WarmForLine(const TqvRoBot& bot, bool objects);
// The speaker's record: for world lines and boss chat the person of the
// session, present or departed; for crew lines the crew bot's own record;
// nullptr for the command channels and for nobody found.
TqvAvatar* FindSpeakerRecord(TqvRoBot& bot, int session, int chatType, const std::string& speaker, bool& present);
// The line framed for matching: "{bos}" before it and "{eos}" after it, or
// a blank after it for an open end, each also upper-cased. Every bot in the
// world hears the same line in turn, so the forms of the last line are kept
// and made again only for another text; the reference holds until the next call.
struct TqvFramedLine {
  std::string Line, Framed, FramedOpen, FramedUpper, FramedOpenUpper;
};
const TqvFramedLine& FramedLineForms(const std::string& line);
// Collects the entries of the bot's dialect that the line matches and runs
// them in match order: tag and rate checks, answer parts, action, output.
void RunDialogue(TqvRoBot& bot, TqvChatLine& line);
// The answer with its output tokens replaced by the line's values; visitors'
// texts go in escaped (see EscapeVisitorText).
std::string ExpandOutputTokens(TqvRoBot& bot, TqvChatLine& line, const std::string& answer);
// The bot-state tokens of a text; with escaping, persons' names go in escaped.
std::string ExpandBotTemplate(TqvRoBot& bot, const std::string& text, bool escapeVisitorValues);
// A report a heard line brought about, for the technical log: a few lines a
// minute, the rest counted, so a flood of such lines writes no flood of reports.
void ReportHeardLineTrouble(TqvRoBot& bot, std::string text);
// Cuts the answer at "{n}" and sends each piece on its route.
void SendAnswer(TqvRoBot& bot, TqvChatLine& line, std::string answer);

// The person has a name, an avatar key or a citizen number of at least -12
// other than 0 (a cleared record is nobody).
bool IsPersonKnown(const TqvAvatar& person);
// The person's name, then a blank and its key when that is an avatar key.
std::string PersonDisplayName(const TqvAvatar& person);

// Position words of a place in the bot's language.
void FillPlaceWords(const TBrainLanguage& language, TqvChatPerson& person, const TqvLocation& place);
void FillPlaceWords(const TBrainLanguage& language, TqvChatPerson& person, std::int32_t ns, std::int32_t we,
                    std::int32_t altitude, std::int32_t yaw);
// Makes the line's place, avatar and state words when they are still due
// (TqvChatLine::Pending); before anything that may change what they show runs.
void ResolveLineWords(TqvRoBot& bot, TqvChatLine& line);
void FillCompassWords(const TBrainLanguage& language, TqvChatPerson& person, std::int32_t yaw);
// Every position, compass, avatar and gesture word "?".
void FillUnknownPlaceWords(TqvChatPerson& person);
// The avatar number and gesture in words: the number, a blank and the name the
// world's avatar definitions give it, trimmed (the number alone without one).
std::string AvatarWords(const TqvRoBot& bot, std::int32_t avatarNumber);
std::string GestureWords(const TqvRoBot& bot, std::int32_t avatarNumber, std::int32_t gesture);

}  // namespace qv
