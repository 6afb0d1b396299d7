/*
 * Small steps that chat actions combine: reading names and amounts out of a matched line, changing
 * the bot's state, and filling the answer or a reply record. An answer that has to wait needs its
 * route fixed beforehand, so RouteWordOf judges the line while its answer still holds the speaker
 * tokens, and QueueCitizenLookup passes the asker and purpose on with the request. The functions
 * keep no state of their own between calls; they work on the bot, line and records handed to them.
 */
#include "dialogue/chat_action_rules.h"

#include <cmath>
#include <memory>
#include <string>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/text.h"
#include "dialogue/chat_line.h"
#include "dialogue/chat_processor.h"
#include "people/avatar.h"
#include "people/response.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/presence_rules.h"
#include "people/session_registers.h"

namespace qv {

const char* const kSentenceSigns = ".,:;!?\xBF\xA1";

// ---- argument forms -------------------------------------------------------------------

std::string UntrimmedArgument(const TqvChatLine& line) {
  if (!line.Entry.Arg.empty()) return line.Entry.Arg;
  std::string after =
      CopyFrom(line.Entry.FramedLine, line.Entry.Position + static_cast<std::int64_t>(line.Entry.Hear.size()));
  return ReplaceAll(after, "{eos}", "");
}

// "Anna, please" becomes "Anna". A decimal point is a sentence sign as well, so "2.5 m" becomes
// "2".
std::string SentenceCut(const std::string& text) { return Trim(CopyUntilAnyChar(text, kSentenceSigns)); }

// The field is gone from text even when the result is false, and value counts only when it is
// true. "12.5m" leaves "m" after the number and is accepted; "5km" leaves "km" and is not.
bool CutNumberWord(std::string& text, double& value) {
  std::string word;
  CutQuotedWord(text, word);
  if (!CutLeadingNumber(word, value)) return false;
  return word.empty() || word == "m" || word == "M";
}

std::int32_t RoundToInt32(double value) {
  // NaN has to be caught first: it fails both range tests below and would reach the cast, which is
  // undefined for it, as it is for values outside 32 bits.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(Round(value));
}

std::int32_t MetresToUnits(double metres) { return RoundToInt32(metres * 100.0); }

bool LeadingNumber(const std::string& text, double& value) {
  std::string rest = text;
  return CutLeadingNumber(rest, value);
}

bool LeadingAmount(const std::string& text, double& value) {
  double number = 0;
  if (!LeadingNumber(text, number) || std::fabs(number) > 1e9) return false;
  // Written only after both tests pass, so a refused text leaves the caller's value unchanged.
  value = number;
  return true;
}

std::string ResolvePersonKey(TqvRoBot& bot, std::string& name, bool departed) {
  std::string key = GetEmptyAvatarKey();
  if (!name.empty()) bot.Avatars->FindByNameFuzzy(name, bot.GetUniverseName(), key, departed, false);
  return key;
}

// ---- routes ----------------------------------------------------------------------------------------

std::string RouteWordOf(const TqvChatLine& line) {
  if (line.IsWorldLine()) {
    bool aloudToken = line.Answer.find("{aloud_speaker}") != std::string::npos;
    bool whisperToken = line.Answer.find("{whisper_speaker}") != std::string::npos;
    // A whisper token wins over everything, even when the aloud token is there too. The aloud
    // token alone turns the answer to a whispered line into "aloud"; without tokens the answer
    // goes the way the line came.
    return (line.IsWhisper() && !aloudToken) || whisperToken ? "whisper" : "aloud";
  }
  switch (line.ChatType) {
    case kChatBossChat: return "bosschat";
    case kChatBotChat: return "botchat";
    case kChatBotLine: return "bothear";
    case kChatDbLine: return "dbhear";
    case kChatClLine: return "clhear";
    default: return "quiet";
  }
}

int RouteCodeOf(const TqvChatLine& line) {
  int code = 0;
  RouteCodeOfWord(RouteWordOf(line), code);
  return code;
}

// ---- citizen look-ups ----------------------------------------------------------------------------

bool QueueCitizenLookup(TqvRoBot& bot, const std::string& name, std::int32_t citizen, std::int32_t session,
                        const std::string& speakerName, const std::string& purpose) {
  TqvBotCentral* central = bot.Facilities;
  if (central == nullptr) return false;
  if (central->CitizenQueueFull()) {
    bot.LogTechMessage(bot.BotName + ": the citizen look-up of " + (name.empty() ? IntToStr(citizen) : name) +
                       " for " + speakerName + " is not queued, " + IntToStr(kMaxWaitingCitizenLookups) +
                       " look-ups are waiting");
    return false;
  }
  auto request =
      std::make_unique<TqvCitnumRequest>(bot.BotNumber, bot.GetUniverseName(), name, citizen, session, speakerName,
                                         purpose);
  // The request is passed without a move, so if the central does not take it over, it is freed on
  // return.
  return central->QueueCitizenRequest(request);
}

// ---- shared steps ----------------------------------------------------------------------------------

void ReleaseFollowedPerson(TqvRoBot& bot, const TqvChatLine& line) {
  // In any mode but 2 the function returns before FollowMotion is touched.
  if (bot.MotionMode != 2) return;
  const TqvAwPerson& followed = bot.FollowMotion->Person();
  const std::string key = GetAvatarKey(followed);
  if (key != line.Speaker.Key && !SameText(followed.GetUniverse(), line.Speaker.Universe)) bot.WhisperDeparture(key);
}

void MakeVisible(TqvRoBot& bot) {
  // Other levels stay as they are, so this does not lift a bot from any other state to visible.
  if (bot.TargetState->GetLevel() == BotStateWorldInvisible) bot.TargetState->SetLevel(BotStateWorldVisible);
}

void SendPosition(TqvRoBot& bot) { bot.StateChangeNeeded = true; }

void RaiseMotionChanged(TqvRoBot& bot) {
  if (bot.OnMotionChanged) bot.OnMotionChanged(bot.BotNumber);
}

const std::string& AnswerPart(const TqvChatLine& line, int n) {
  // Static, because the function returns a reference that must outlive the call.
  static const std::string kNone;
  return n >= 0 && static_cast<size_t>(n) < line.Parts.size() ? line.Parts[static_cast<size_t>(n)] : kNone;
}

void FillCellTokens(TqvChatLine& line, std::int32_t ns, std::int32_t we) {
  std::string cell, sector;
  TqvFlatPoint(ns, we).FormatCellAndSector(cell, sector);
  line.Answer = ReplaceAll(line.Answer, "{coords_cell}", cell);
  line.Answer = ReplaceAll(line.Answer, "{coords_sector}", sector);
}

void TakeSpeakerIdentity(TqvAwPerson& person, const TqvChatLine& line) {
  person.SetName(line.Speaker.Name);
  person.SetCitizen(line.Speaker.Citizen);
  person.SetUniverse(line.Speaker.Universe);
  person.SetSession(line.Speaker.Session);
}

void FillReplyAsker(TqvRoBot& bot, const TqvChatLine& line, TqvResponse& reply) {
  reply.ReplyMode = line.ChatType;
  reply.Text = line.SpeakerName;
  bool present = false;
  const TqvAvatar* speaker = FindSpeakerRecord(bot, line.Session, line.ChatType, line.SpeakerName, present);
  // Cleared first, so a reused reply does not keep its former asker when no record of the speaker
  // is found.
  reply.Asker->Clear();
  if (speaker) reply.Asker->Assign(speaker);
  reply.Values->Clear();
}

}  // namespace qv
