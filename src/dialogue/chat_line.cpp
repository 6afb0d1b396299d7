/*
 * Lends out reusable chat-line records and turns text into and out of the escaped form that
 * answers carry. A lease takes the record at its thread's current depth, resets it and gives the
 * depth back when destroyed, so leases must end on their own thread, in reverse order of their
 * making.
 */
#include "dialogue/chat_line.h"

namespace qv {

namespace {
constexpr char kEscape = kAnswerEscape;

// The line records lent out, by depth; the service thread's own.
struct LinePool {
  // Held by pointer so that a record stays put when the vector grows while outer leases still
  // point to it.
  std::vector<std::unique_ptr<TqvChatLine>> lines;
  size_t lent = 0;
};
thread_local LinePool t_linePool;
}  // namespace

void TqvChatPerson::Reset() {
  // Cleared one by one: a loop over the texts costs more than the clearing.
  Name.clear();
  Session = Citizen = Privilege = 0;
  Key.clear();
  World.clear();
  Universe.clear();
  NS.clear();
  WE.clear();
  Altitude.clear();
  NSLong.clear();
  WELong.clear();
  AltitudeLong.clear();
  Rotation.clear();
  Compass.clear();
  TheCompass.clear();
  ToTheCompass.clear();
  AvatarText.clear();
  GestureText.clear();
}

void TqvChatLine::Reset() {
  Now = 0;
  Session = 0;
  ChatType = 0;
  Broadcast = false;
  Line.clear();
  SpeakerName.clear();
  SpeakerPresent = false;
  Speaker.Reset();
  Target.Reset();
  Bot.Reset();
  StateText.clear();
  Pending = PendingWords();
  SpeakerLastLimitedReply = 0;
  Addressed = OwnerStanding = TempBoss = BossStanding = PublicSpeaker = FollowedSpeaker = ProtectedSpeaker =
      UnnumberedCitizen = GreetedBefore = false;
  Verdict = 0;
  Answered = false;
  // One blank rather than empty text, matching the field's initial value.
  CurrentTags.assign(1, ' ');
  AnswerLogPrefix.clear();
  Units.clear();
  Entry.FramedLine.clear();
  Entry.ActionWord.clear();
  Entry.Hear.clear();
  Entry.Position = 0;
  Entry.Arg.clear();
  Entry.Tags.clear();
  Entry.Say.clear();
  Entry.OpenEnd = false;
  Parts.clear();
  Answer.clear();
  Argument.clear();
  DegreeText.clear();
  DistanceText.clear();
  MinutesText.clear();
  LabelText.clear();
  CurrentScriptLine = -1;
}

TqvChatLineLease::TqvChatLineLease() {
  LinePool& pool = t_linePool;
  // A record is made only when all of this thread's are lent; otherwise the one at this depth is
  // reused.
  if (pool.lent == pool.lines.size()) pool.lines.push_back(std::make_unique<TqvChatLine>());
  line_ = pool.lines[pool.lent++].get();
  line_->Reset();
}

TqvChatLineLease::~TqvChatLineLease() { --t_linePool.lent; }

// "{n}" becomes DEL "(n}": without its opening brace it is no token, so the closing one can stay.
std::string EscapeVisitorText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == kEscape) {
      out += kEscape;
      out += ')';
    } else if (c == '{') {
      out += kEscape;
      out += '(';
    } else {
      out += c;
    }
  }
  return out;
}

std::string EscapePlainText(const std::string& text) {
  if (text.find(kEscape) == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    out += c;
    if (c == kEscape) out += ')';
  }
  return out;
}

std::string UnescapeAnswerText(const std::string& text) {
  if (text.find(kEscape) == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  // One pass, skipping each decoded pair, keeps results from being decoded again: DEL ")(" gives
  // DEL "(", not "{". A DEL without a parenthesis after it stays.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kEscape && i + 1 < text.size() && (text[i + 1] == '(' || text[i + 1] == ')')) {
      out += text[i + 1] == '(' ? '{' : kEscape;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace qv
