// Chat actions of the recorded message (one text a boss leaves with the bot,
// and the person it is for) and of repeating what was said.
#include <string>

#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/numbers.h"
#include "core/text.h"
#include "dialogue/brain_language.h"
#include "dialogue/chat_action_rules.h"
#include "dialogue/chat_actions.h"
#include "dialogue/chat_line.h"
#include "core/report.h"
#include "dialogue/chat_processor.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"

namespace qv {

namespace {

// A recorded message is kept up to this length; what an addition brings beyond it is cut and logged.
constexpr size_t kMaxMessageBytes = 8192;

// Returns a reference into the bot's own record, so assigning to it, appending or clearing changes
// the stored message itself. RecordedMessage must exist before any of these actions runs.
std::string& Message(TqvRoBot& bot) { return bot.RecordedMessage->Text; }

// Runs after a write to the message and shortens it in place, keeping the beginning. With 8190
// bytes stored, adding " hello" makes 8196, so the last 4 bytes are dropped and the cut is
// reported.
void KeepMessageInBounds(TqvRoBot& bot, const TqvChatLine& line) {
  std::string& text = Message(bot);
  if (text.size() <= kMaxMessageBytes) return;
  text.resize(kMaxMessageBytes);
  ReportHeardLineTrouble(bot, bot.BotName + ": the message recorded for " + QuotedForReport(line.SpeakerName) +
                                  " was cut to " + IntToStr(static_cast<std::int64_t>(kMaxMessageBytes)) + " characters");
}

// Recording never overwrites: a stored message is refused first, even when the argument is empty,
// and stays until it is changed or deleted. On success line.Answer is left as it came in.
void RecordMessage(TqvRoBot& bot, TqvChatLine& line) {
  line.StopMatching();
  if (!Message(bot).empty()) {
    line.Answer = bot.Language->GetText("Say_CantDo");
  } else if (line.Argument.empty()) {
    line.Answer = AnswerPart(line, 0);
  } else {
    Message(bot) = line.Argument;
    KeepMessageInBounds(bot, line);
  }
}

// Unlike recording, this replaces whatever is stored. An empty argument leaves the old message
// untouched, so a change cannot be used to delete it.
void ChangeMessage(TqvRoBot& bot, TqvChatLine& line) {
  line.StopMatching();
  if (line.Argument.empty()) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  // Must be tested before the assignment, which would hide that nothing was stored. It only
  // selects another answer; the new text is still kept.
  if (Message(bot).empty()) line.Answer = AnswerPart(line, 2);
  Message(bot) = line.Argument;
  KeepMessageInBounds(bot, line);
}

void AddToMessage(TqvRoBot& bot, TqvChatLine& line) {
  line.StopMatching();
  const std::string& addition = line.Argument;
  if (addition.empty()) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  std::string& text = Message(bot);
  if (text.empty()) line.Answer = AnswerPart(line, 2);
  // The early return above guarantees that addition[0] exists. A space is put between old and new
  // text unless there is no old text or the addition begins with one of kSentenceSigns: "Call me"
  // and "today" become "Call me today".
  bool joined = text.empty() || std::string(kSentenceSigns).find(addition[0]) != std::string::npos;
  text += (joined ? "" : " ") + addition;
  KeepMessageInBounds(bot, line);
}

void SayMessage(TqvRoBot& bot, TqvChatLine& line) {
  line.StopMatching();
  if (Message(bot).empty())
    line.Answer = AnswerPart(line, 0);
  else
    line.Answer = ReplaceAll(line.Answer, "{message}", EscapeVisitorText(Message(bot)));
}

// Deleting answers with the text it removes, so the stored message is copied into the answer
// before it is cleared; the other way round, {message} would be filled with nothing.
void DeleteMessage(TqvRoBot& bot, TqvChatLine& line) {
  if (Message(bot).empty()) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  line.Answer = ReplaceAll(line.Answer, "{message}", EscapeVisitorText(Message(bot)));
  Message(bot).clear();
}

// Only a citizen's name is looked up (on every route the name given), and
// only the answer to that look-up fills the destination again.
void DestinationSteps(TqvRoBot& bot, TqvChatLine& line, const std::string& name) {
  // Any other name queues nothing, yet the destination is still cleared below, so the bot then has
  // no destination.
  if (IsCitizenName(name)) {
    std::string route = RouteWordOf(line);
    // Only a whispered request carries the asker's session into the look-up; on other routes it is
    // 0. The route is also appended to the look-up's purpose, as in "message_whisper".
    std::int32_t session = route == "whisper" ? line.Session : 0;
    QueueCitizenLookup(bot, name, 0, session, line.SpeakerName, "message_" + route);
  }
  bot.RecordedMessage->Destination->Clear();
}

// A known destination is kept and the request refused; replacing it is left to ChangeDestination.
void RecordDestination(TqvRoBot& bot, TqvChatLine& line) {
  std::string name = Trim(UntrimmedArgument(line));
  if (name.empty()) {
    line.Answer = AnswerPart(line, 0);
  } else if (IsPersonKnown(*bot.RecordedMessage->Destination)) {
    line.Answer = AnswerPart(line, 2);
  } else {
    DestinationSteps(bot, line, name);
  }
}

void ChangeDestination(TqvRoBot& bot, TqvChatLine& line) {
  std::string name = Trim(UntrimmedArgument(line));
  if (name.empty()) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  // Has to be checked before DestinationSteps, which clears the destination. As with
  // ChangeMessage, part 2 only alters the answer and the change goes ahead.
  if (!IsPersonKnown(*bot.RecordedMessage->Destination)) line.Answer = AnswerPart(line, 2);
  DestinationSteps(bot, line, name);
}

// Serves both saying and deleting the destination. With nobody known, both give part 0 and nothing
// is cleared.
void ShowDestination(TqvRoBot& bot, TqvChatLine& line, bool thenClear) {
  TqvAvatar& destination = *bot.RecordedMessage->Destination;
  if (!IsPersonKnown(destination)) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  line.Answer = ReplaceAll(line.Answer, "{destination}", EscapeVisitorText(PersonDisplayName(destination)));
  // The reference points at the stored person, so clearing waits until the display name has been
  // put into the answer.
  if (thenClear) destination.Clear();
}

// The caller chooses how much is repeated: line.Argument as it stands, or the untrimmed argument
// passed through SentenceCut. Either way the text is escaped before it enters the answer.
void Repeat(TqvChatLine& line, const std::string& argument) {
  line.StopMatching();
  line.Answer = "{aloud_speaker}" + ReplaceAll(line.Answer, "{repeat}", EscapeVisitorText(argument));
}

}  // namespace

// Binds each action word to its handler. Handlers take the bot and the line, so lambdas supply the
// extra argument where one function serves two words.
void AddMessageActions(TqvChatActionTable& table) {
  table.Add("{do_message_record}", RecordMessage);
  table.Add("{do_message_change}", ChangeMessage);
  table.Add("{do_message_add}", AddToMessage);
  table.Add("{do_message_say}", SayMessage);
  table.Add("{do_message_delete}", DeleteMessage);
  table.Add("{do_message_record_destination_name}", RecordDestination);
  table.Add("{do_message_change_destination_name}", ChangeDestination);
  table.Add("{do_message_delete_destination}",
            [](TqvRoBot& bot, TqvChatLine& line) { ShowDestination(bot, line, true); });
  table.Add("{do_message_say_destination}",
            [](TqvRoBot& bot, TqvChatLine& line) { ShowDestination(bot, line, false); });
  table.Add("{do_repeat}", [](TqvRoBot&, TqvChatLine& line) { Repeat(line, line.Argument); });
  table.Add("{do_repeat_till_sep}",
            [](TqvRoBot&, TqvChatLine& line) { Repeat(line, SentenceCut(UntrimmedArgument(line))); });
}

}  // namespace qv
