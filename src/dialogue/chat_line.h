// The state of one chat line while the bot's chat-line processor handles it:
// who spoke, where and with what standing, the bot's own facts, the dialogue
// entries the line matched and the entry being run, with its answer. Every
// chat action reads and changes this record; it lives for one line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"

namespace qv {

class TqvAvatar;

// Chat types: where a line came from.
inline constexpr int kChatSaid = 0;
inline constexpr int kChatBroadcast = 1;
inline constexpr int kChatWhisper = 2;
inline constexpr int kChatBossChat = -1;  // a command line of the script, spoken as the owner
inline constexpr int kChatBotChat = -2;   // another bot of the crew
inline constexpr int kChatBotLine = -3;   // "Hear" from another bot over the command channel
inline constexpr int kChatDbLine = -4;    // "Hear" from the database inbox
inline constexpr int kChatClLine = -5;    // "Hear" from a TCP client

// The answer parts of an entry: part 0 the failure answer, part 1 the answer.
inline constexpr int kAnswerParts = 51;

// What the bot knows of a person (or of itself) for one line; texts are "?"
// where the person is not known.
struct TqvChatPerson {
  std::string Name;
  std::int32_t Session = 0;
  std::int32_t Citizen = 0;
  std::int32_t Privilege = 0;
  std::string Key;
  std::string World;
  std::string Universe;
  // Position words: short and long north-south, west-east and altitude texts,
  // rotation, the three compass words, avatar and gesture texts.
  std::string NS, WE, Altitude, NSLong, WELong, AltitudeLong, Rotation;
  std::string Compass, TheCompass, ToTheCompass;
  std::string AvatarText, GestureText;

  // Back to a fresh person's state; the texts keep their room.
  void Reset();
  bool operator==(const TqvChatPerson&) const = default;
};

// One dialogue entry a line matched, waiting to run.
struct TqvChatUnit {
  // Made when the unit runs: a line may match thousands of entries, and a
  // copy of it in each would cost their number times its length.
  std::string FramedLine;
  std::string ActionWord;
  std::string Hear;  // with the speaker and bot tokens replaced
  std::int32_t Position = 0;  // 1-based, in the framed line
  std::string Arg;   // with the speaker and bot tokens replaced
  std::string Tags;
  std::string Say;
  bool OpenEnd = false;  // matched only "{bos}" + line + " "

  bool operator==(const TqvChatUnit&) const = default;
};

class TqvChatLine {
 public:
  // ---- the line as it came
  TDateTime Now = 0;  // program clock when the line arrived
  std::int32_t Session = 0;
  int ChatType = 0;
  bool Broadcast = false;
  std::string Line;
  std::string SpeakerName;

  bool IsWorldLine() const { return ChatType >= 0 && ChatType <= 2; }
  bool IsWhisper() const { return ChatType == kChatWhisper; }
  bool IsPrivate() const { return IsWhisper() || !IsWorldLine(); }

  // ---- facts, worked out once per line
  bool SpeakerPresent = false;
  TqvChatPerson Speaker;
  TqvChatPerson Target;  // a copy of the speaker until an action names another person
  TqvChatPerson Bot;
  std::string StateText;
  // The place, avatar and state words above are made only when the script
  // hears the line, an action runs or an answer shows one of them (most
  // lines need none); until then what the speaker's are made from, as the
  // line arrived, is kept here.
  struct PendingWords {
    bool Due = false;
    bool SpeakerKnown = false;
    std::int32_t NS = 0, WE = 0, Altitude = 0, Yaw = 0, AvatarNumber = 0, Gesture = 0;
    bool operator==(const PendingWords&) const = default;
  } Pending;
  // The speaker record's last limited reply when the line arrived (0 when absent).
  TDateTime SpeakerLastLimitedReply = 0;

  // ---- standings
  bool Addressed = false;
  bool OwnerStanding = false;
  bool TempBoss = false;
  bool BossStanding = false;
  bool PublicSpeaker = false;
  bool FollowedSpeaker = false;
  bool ProtectedSpeaker = false;
  bool UnnumberedCitizen = false;
  bool GreetedBefore = false;
  // The script's verdict on the line.
  std::int32_t Verdict = 0;

  // ---- flags of the line
  bool Answered = false;
  // The tags of the entries answered so far, starting as one blank.
  std::string CurrentTags = " ";
  // Put before answers written to the log routes; the database route sets it.
  std::string AnswerLogPrefix;

  // ---- the entries matched, in ascending match position, and the one running
  std::vector<TqvChatUnit> Units;
  TqvChatUnit Entry;
  // The running entry's answer parts (kAnswerParts of them once an entry
  // runs; none before, so a line that runs no entry makes none).
  std::vector<std::string> Parts;
  std::string Answer;
  std::string Argument;  // the action argument
  // Texts the actions set for the answer tokens.
  std::string DegreeText, DistanceText, MinutesText, LabelText;
  // The script's current line when the entry's handling began.
  std::int32_t CurrentScriptLine = -1;

  // No further matched entry of this line runs (the current one still answers).
  void StopMatching() { Units.clear(); }

  // Back to a fresh line's state, keeping the room its texts and lists took:
  // every bot hears every line of its world, and a line record made afresh
  // costs dozens of texts made and freed. A field added above is reset there.
  void Reset();
  bool operator==(const TqvChatLine&) const = default;
};

// The line record for one line being processed, lent for as long as the
// lease lives: one per depth of lines processed inside one another (of any
// bot), reused for every later line at that depth.
class TqvChatLineLease {
 public:
  TqvChatLineLease();
  ~TqvChatLineLease();
  TqvChatLineLease(const TqvChatLineLease&) = delete;
  TqvChatLineLease& operator=(const TqvChatLineLease&) = delete;
  TqvChatLine& Line() { return *line_; }

 private:
  TqvChatLine* line_;
};

// Visitors' texts (names, heard lines) are put into answers escaped: they can
// then expand no token and choose no route. The answer is unescaped just
// before it is queued. A DEL byte is the escape character.
inline constexpr char kAnswerEscape = '\x7F';
std::string EscapeVisitorText(const std::string& text);
// Other values keep their tokens; only the escape character itself is escaped.
std::string EscapePlainText(const std::string& text);
std::string UnescapeAnswerText(const std::string& text);

}  // namespace qv
