// The bot's chat-line processor: every line the bot hears, from the world,
// the crew, its script or the command channel, is recorded and reported,
// checked for bad words, answered when it is a crew greeting or a built-in
// status question, offered to the script, and then matched against the
// dialogue (dialogue/bot_chat_match.cpp).
#include <charconv>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/robot.h"
#include "core/cache_warm.h"
#include "bot/universe_state.h"
#include "core/dates.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/report.h"
#include "core/text.h"
#include "core/text_file.h"
#include "dialogue/brain_language.h"
#include "dialogue/chat_line.h"
#include "dialogue/chat_processor.h"
#include "dialogue/chat_state.h"
#include "dialogue/dialect.h"
#include "link/cl_data.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/avatars_dat.h"
#include "people/owner_register.h"
#include "platform/desktop/sound.h"
#include "script/action_script.h"
#include "script/script_host.h"

namespace qv {

// ---- words of places and persons ------------------------------------------------------------------

void FillCompassWords(const TBrainLanguage& language, TqvChatPerson& person, std::int32_t yaw) {
  person.Compass = language.CompassWord(yaw);
  person.TheCompass = language.TheCompassWord(yaw);
  person.ToTheCompass = language.ToTheCompassWord(yaw);
}

void FillPlaceWords(const TBrainLanguage& language, TqvChatPerson& person, std::int32_t ns, std::int32_t we,
                    std::int32_t altitude, std::int32_t yaw) {
  person.NS = language.NSShortText(ns);
  person.WE = language.WEShortText(we);
  person.Altitude = language.AltitudeShortText(altitude);
  person.NSLong = language.NSText(ns, false);
  person.WELong = language.WEText(we, false);
  person.AltitudeLong = language.AltitudeText(altitude, true);
  person.Rotation = language.YawText(yaw);
  FillCompassWords(language, person, yaw);
}

void FillPlaceWords(const TBrainLanguage& language, TqvChatPerson& person, const TqvLocation& place) {
  FillPlaceWords(language, person, place.GetNS(), place.GetWE(), place.GetAltitude(), place.GetYaw());
}

namespace {

// A bad-word file holds at most kMaxBadWords short lines; a larger file is none.
constexpr std::int64_t kMaxBadWordFileBytes = 1 << 20;

void CopyPlaceWords(const TqvChatPerson& from, TqvChatPerson& to) {
  to.NS = from.NS;
  to.WE = from.WE;
  to.Altitude = from.Altitude;
  to.NSLong = from.NSLong;
  to.WELong = from.WELong;
  to.AltitudeLong = from.AltitudeLong;
  to.Rotation = from.Rotation;
  to.Compass = from.Compass;
  to.TheCompass = from.TheCompass;
  to.ToTheCompass = from.ToTheCompass;
}

// FillPlaceWords for the bot's own place, made again only when the place or
// the dialect changed since the last line.
void FillOwnPlaceWords(const TBrainLanguage& language, TqvChatState& state, TqvChatPerson& self,
                       const TqvLocation& place) {
  const TqvDialect* dialect = language.GetDialect();
  if (dialect == nullptr) {
    FillPlaceWords(language, self, place);
    return;
  }
  TqvChatState::OwnPlaceWords& kept = state.OwnPlace;
  if (kept.Generation != dialect->GetGeneration() || kept.NS != place.GetNS() || kept.WE != place.GetWE() ||
      kept.Altitude != place.GetAltitude() || kept.Yaw != place.GetYaw()) {
    kept.Generation = 0;
    FillPlaceWords(language, kept.Words, place);
    kept.NS = place.GetNS();
    kept.WE = place.GetWE();
    kept.Altitude = place.GetAltitude();
    kept.Yaw = place.GetYaw();
    kept.Generation = dialect->GetGeneration();
  }
  CopyPlaceWords(kept.Words, self);
}

}  // namespace

void ResolveLineWords(TqvRoBot& bot, TqvChatLine& line) {
  TqvChatLine::PendingWords& p = line.Pending;
  if (!p.Due) return;
  p.Due = false;
  const TBrainLanguage& language = *bot.Language;
  TqvChatPerson& who = line.Speaker;
  if (p.SpeakerKnown) {
    FillPlaceWords(language, who, p.NS, p.WE, p.Altitude, p.Yaw);
    who.AvatarText = AvatarWords(bot, p.AvatarNumber);
    who.GestureText = GestureWords(bot, p.AvatarNumber, p.Gesture);
    // No action has run yet: the target is still the speaker.
    CopyPlaceWords(who, line.Target);
    line.Target.AvatarText = who.AvatarText;
    line.Target.GestureText = who.GestureText;
  } else {
    FillCompassWords(language, line.Target, 0);
  }
  TqvChatPerson& self = line.Bot;
  FillOwnPlaceWords(language, *bot.Chat, self, *bot.TargetState);
  self.AvatarText = AvatarWords(bot, bot.AvatarNumber);
  self.GestureText = GestureWords(bot, bot.AvatarNumber, bot.Gesture);
  line.StateText = bot.StateText();
}

void FillUnknownPlaceWords(TqvChatPerson& person) {
  for (std::string* word : {&person.NS, &person.WE, &person.Altitude, &person.NSLong, &person.WELong,
                            &person.AltitudeLong, &person.Rotation, &person.Compass, &person.TheCompass,
                            &person.ToTheCompass, &person.AvatarText, &person.GestureText})
    *word = "?";
}

std::string AvatarWords(const TqvRoBot& bot, std::int32_t avatarNumber) {
  return Trim(IntToStr(avatarNumber) + " " + bot.GetAvatarTypeName(avatarNumber));
}

std::string GestureWords(const TqvRoBot& bot, std::int32_t avatarNumber, std::int32_t gesture) {
  std::string name = bot.AvatarsDat ? bot.AvatarsDat->GetGestureName(avatarNumber, gesture) : std::string();
  return Trim(IntToStr(gesture) + " " + name);
}

// ---- the bot's state in words ------------------------------------------------------------------

std::string TqvRoBot::StateText() const {
  const TBrainLanguage& words = *Language;
  std::string text;
  if (SdkInstance == 0)
    text = words.GetText("StateVoid");
  else if (IsInWorld() && !IsVisible())
    text = words.GetText("StateWorldInvisible");
  else if (IsInWorld())
    text = words.GetText("StateWorld");
  else
    text = words.GetText("StateUniverse");
  int level = TargetState->GetLevel();
  if (level != BotStateVoid) {
    if (!IsInWorld() && (level == BotStateWorldInvisible || level == BotStateWorldVisible))
      text += " (" + words.GetText("StateWFSWorld") + ")";
    else if (!IsLoggedIn())
      text += " (" + words.GetText("StateWFSUni") + ")";
  }
  std::string destination = words.GetText("StateDestination") + ": " + TargetUniverseName() + " - " +
                            TargetState->World + " " + TargetState->FormatCoords();
  if (IsLevelChangePending()) text += ", " + words.GetText("StateTravelling");
  return text + ", " + destination;
}

// ---- the processor ----------------------------------------------------------------------------------

void WarmForLine(const TqvRoBot& bot, bool objects) {
  if (!objects) {
    // ChatEvent, ProcessChatLine, RaiseMessage and the dialogue; the first
    // lines (session, state flags, name) as well, as the bot's tick is long past.
    for (const void* field :
         {static_cast<const void*>(&bot.SessionNumber), static_cast<const void*>(&bot.WorldSuspended),
          static_cast<const void*>(&bot.BotName), static_cast<const void*>(&bot.Facilities),
          static_cast<const void*>(&bot.Identify), static_cast<const void*>(&bot.Language),
          static_cast<const void*>(&bot.Avatars), static_cast<const void*>(&bot.ActionScript),
          static_cast<const void*>(&bot.TargetUniverseName()),
          static_cast<const void*>(&bot.OldWorldBuild19), static_cast<const void*>(&bot.Chat),
          static_cast<const void*>(&bot.ProtectedCitizens), static_cast<const void*>(&bot.Hearing)})
      __builtin_prefetch(field);
    WarmBytes(&bot.OnBotMessage, sizeof bot.OnBotMessage);
    WarmBytes(&bot.LoggedInUniverse, sizeof bot.LoggedInUniverse);
    WarmBytes(&bot.CurrentWorld, sizeof bot.CurrentWorld);
    WarmBytes(&bot.WorldAttributes, sizeof bot.WorldAttributes);
    return;
  }
  // The bad-word list is read only while a file is set.
  const TqvChatState* chat = bot.Chat.get();
  if (chat && !bot.Hearing.NoBadWords) {
    WarmBytes(&chat->BadWords, sizeof chat->BadWords);
    __builtin_prefetch(&chat->BadWordsFile);
  }
  // The dialogue reads the language object.
  if (bot.Language) WarmBytes(bot.Language.get(), sizeof(TBrainLanguage));
  // What ScriptEventRuns and the dialogue read of the script.
  if (const TqvActionScript* script = bot.ActionScript.get()) {
    script->WarmEventEntry(0);
    __builtin_prefetch(&script->Settings);
  }
}

TqvAvatar* FindSpeakerRecord(TqvRoBot& bot, int session, int chatType, const std::string& speaker, bool& present) {
  present = false;
  if ((chatType >= kChatSaid && chatType <= kChatWhisper) || chatType == kChatBossChat)
    return bot.Avatars->FindBySessionAny(session, bot.TargetUniverseName(), present);
  if (chatType != kChatBotChat && chatType != kChatBotLine) return nullptr;
  int slot = -1;
  TqvBotCentral* central = bot.Facilities;
  TqvRoBot* crewBot = central && central->FindBotSlot(speaker, slot) ? central->BotBySlot(slot) : nullptr;
  if (crewBot == nullptr) return nullptr;
  TqvAvatar* record = crewBot->GetOwnAvatar();
  present = bot.Avatars->FindBySession(record->GetSession(), record->GetUniverse()) != nullptr;
  return record;
}

namespace {

// A peer the bot's link server announced with the role Master, and not as a
// User (the server hears a User's lines as speech, whatever else it holds).
bool IsLinkMaster(const TqvRoBot& bot, const std::string& login) {
  return bot.ClientData && bot.ClientData->HasRole(login, "Master") && !bot.ClientData->HasRole(login, "User");
}

// The text equals head, one blank and tail, ignoring case; nothing is built
// for it, as every line heard is tried against the built-ins.
bool SameTextJoined(std::string_view text, std::string_view head, std::string_view tail) {
  return text.size() == head.size() + 1 + tail.size() && text[head.size()] == ' ' &&
         SameText(text.substr(0, head.size()), head) && SameText(text.substr(head.size() + 1), tail);
}

// The whole line equals one of the forms, ignoring case; the bare form only for a private line.
bool IsBuiltIn(const TqvChatLine& line, const std::string& botName, std::string_view words) {
  return SameTextJoined(line.Line, botName, words) || SameTextJoined(line.Line, "quorvel", words) ||
         SameTextJoined(line.Line, "quorvels", words) || (line.IsPrivate() && SameText(line.Line, words));
}

// Counts the lines being processed inside one another.
class LineDepth {
 public:
  explicit LineDepth(std::int32_t& depth) : depth_(depth) { ++depth_; }
  ~LineDepth() { --depth_; }
  LineDepth(const LineDepth&) = delete;
  LineDepth& operator=(const LineDepth&) = delete;

 private:
  std::int32_t& depth_;
};

}  // namespace

void ReportHeardLineTrouble(TqvRoBot& bot, std::string text) {
  if (bot.Chat->HeardLineReports.Allow(text)) bot.LogTechMessage(text);
}

void TqvRoBot::ProcessChatLine(int session, int chatType, int broadcast, const std::string& text,
                               const std::string& speaker) {
  if (Hearing.LineDepth >= kMaxChatLineDepth) {
    LogTechMessage(BotName + " did not handle a chat line of " + speaker + ": lines nested more than " +
                   IntToStr(kMaxChatLineDepth) + " deep");
    return;
  }
  LineDepth depth(Hearing.LineDepth);
  TqvChatLineLease lease;
  TqvChatLine& line = lease.Line();
  line.Now = VrtNow();
  line.Session = session;
  line.ChatType = chatType;
  line.Broadcast = broadcast != 0;
  line.SpeakerName = speaker;
  line.Line = text;
  if (line.Line.size() > kMaxChatLineBytes) {
    line.Line.resize(kMaxChatLineBytes);
    ReportHeardLineTrouble(*this, BotName + ": a chat line of " + QuotedForReport(speaker) + " with " +
                                      IntToStr(static_cast<std::int64_t>(text.size())) + " characters was cut to " +
                                      IntToStr(static_cast<std::int64_t>(kMaxChatLineBytes)));
  }
  const std::string universe = TargetUniverseName();

  // The speaker's record.
  TqvAvatar* record = FindSpeakerRecord(*this, session, chatType, speaker, line.SpeakerPresent);
  const bool nameInLine = ContainsPunctuatedWord(BotName, line.Line);
  if (record) {
    if (record->IsUnnumberedCitizen()) {
      IdentifyFromRegister(record);
      if (record->IsNumberedCitizen()) ShareIdentityWithCrew(record);
    }
    bool named = line.IsWhisper() || nameInLine;
    if (!Identify && named && record->IsUnnumberedCitizen()) line.Answered = true;
    record->SetLastLine(line.Line, line.Now, line.IsWhisper() ? 2 : line.IsWorldLine() ? 1 : 3);
  }

  // A link client's "Hear" carries owner standing only from a master of the
  // link; a user's speech reaches the bot the same way and is a visitor's,
  // even under the owner's name.
  const bool linkVisitor = chatType == kChatClLine && !IsLinkMaster(*this, speaker);

  // Speaker, target and bot facts.
  TqvChatPerson& who = line.Speaker;
  who.Name = speaker;
  who.Session = session;
  if (record && line.SpeakerPresent) {
    who.Citizen = record->GetCitizen();
    who.Privilege = record->GetPrivilege();
    AssignAvatarKey(who.Key, *record);
    who.Universe = record->GetUniverse();
    who.World = CurrentWorld;
    TqvChatLine::PendingWords& p = line.Pending;
    p.SpeakerKnown = true;
    p.NS = record->GetNS();
    p.WE = record->GetWE();
    p.Altitude = record->GetAltitude();
    p.Yaw = record->GetYaw();
    p.AvatarNumber = record->GetAvatarNumber();
    p.Gesture = record->GetGesture();
    line.GreetedBefore = record->WasGreeted();
    line.SpeakerLastLimitedReply = record->GetLastLimitedReply();
  } else {
    if (SameText(speaker, GetOwnerName()) && !linkVisitor) {
      who.Citizen = who.Privilege = GetOwnerCitizen();
      who.Key = GetOwnerKey();
      who.Universe = universe;
    } else {
      if (IsLoggedIn()) RequestOwnerNames();
      who.Key = GetEmptyAvatarKey();
      who.Universe = "?";
    }
    who.World = "?";
    FillUnknownPlaceWords(who);
  }
  line.Target = who;

  TqvChatPerson& self = line.Bot;
  self.Name = BotName;
  self.Session = SessionNumber;
  self.Citizen = GetOwnerCitizen();
  self.World = IsInWorld() ? CurrentWorld : TargetState->World;
  self.Universe = IsLoggedIn() ? LoggedInUniverse : universe;
  line.Pending.Due = true;

  // Standings.
  // The register is asked only for a key whose bit it keeps: most speakers are nobody's.
  const std::uint64_t keyBit = TqvOwnerFacts::KeyBit(who.Key);
  line.OwnerStanding = ((Hearing.Owner.ownerKeyBits & keyBit) != 0 && Owners->IsOwnerKey(who.Key)) ||
                       (!line.IsWorldLine() && !linkVisitor);
  line.TempBoss = (Hearing.Owner.bossKeyBits & keyBit) != 0 && Owners->IsTempBossKey(who.Key);
  line.BossStanding = line.OwnerStanding || line.TempBoss;
  line.PublicSpeaker = who.Privilege == 0
                           ? line.Broadcast || HoldsKeptRight(TqvRightScopes::kPublicSpeaker, who.Citizen)
                           : HoldsKeptRight(TqvRightScopes::kPublicSpeaker, who.Privilege);
  // The followed person is read only while the bot follows one: most bots do not.
  if (MotionMode == 2 || MotionMode == -2) {
    const TqvAwPerson& followed = FollowMotion->Person();
    line.FollowedSpeaker = AvatarKeyIs(followed, who.Key) && SameText(followed.GetUniverse(), who.Universe);
  }
  line.ProtectedSpeaker = CommaListHoldsNumber(ProtectedCitizens, who.Citizen);
  line.UnnumberedCitizen = record && record->IsUnnumberedCitizen();
  line.Addressed = line.IsWhisper() || nameInLine ||
                   (Hearing.ChatPartner && IsSameAvatarKey(who.Key, ChatPartnerKey())) || !line.IsWorldLine();

  // Record and report the line.
  std::string prefix = line.IsWhisper() ? "- to [" + BotName + "] - " : "";
  int category = !line.IsWorldLine() ? 13 : line.IsWhisper() ? (line.PublicSpeaker ? 10 : 9)
                                                             : (line.PublicSpeaker ? 8 : 7);
  // Most lines are not whispers: they go to the message log without a copy.
  std::string prefixed;
  RaiseMessage(prefix.empty() ? line.Line : (prefixed = prefix + line.Line), speaker, category);
  // Made only for a log that takes it: every bot in the world hears every line.
  if (Hearing.LogsOn & (TqvHearingFacts::kLogsChat | TqvHearingFacts::kLogsFull))
    WriteLogLine(TimeToHmsText(line.Now) + (line.IsWorldLine() ? " " : " .. ") + speaker + ": \t" + prefix + line.Line,
                 true, false, true);

  // The bad-word alert. Most bots have no bad-word file: once its empty name
  // was taken, the list is known to be empty and their lines leave it alone
  // until a name is set again.
  if (!Hearing.NoBadWords) {
    const std::string& file = BadWordFile();
    if (!Chat->BadWordsRead || Chat->BadWordsFile != file) {
      Chat->BadWordsRead = true;
      Chat->BadWordsFile = file;
      Chat->BadWords.Clear();
      if (!file.empty()) {
        std::string text, problem;
        if (!ReadTextFile(file, text, &problem, kMaxBadWordFileBytes)) {
          Report(Severity::Warning, "BadWordFile " + file + " " + problem + "; no word alerts");
        } else {
          TStringList words;
          words.SetText(text);
          for (int i = 0; i < words.Count() && Chat->BadWords.Count() < kMaxBadWords; ++i)
            if (!Trim(words[i]).empty()) Chat->BadWords.Add(Trim(words[i]));
          if (Chat->BadWords.Count() == kMaxBadWords && words.Count() > kMaxBadWords)
            LogTechMessage(BotName + ": the bad-word file " + file + " holds more than " +
                           IntToStr(kMaxBadWords) + " words; the rest are not used");
        }
      }
    }
    Hearing.NoBadWords = file.empty();
    if (Chat->BadWords.Count() > 0) {
      std::string upper = UpperCase(line.Line);
      for (int i = 0; i < Chat->BadWords.Count(); ++i) {
        std::string word = UpperCase(Trim(Chat->BadWords[i]));
        if (!word.empty() && upper.find(word) != std::string::npos) {
          PlaySoundAsync(BadWordWav);
          break;
        }
      }
    }
  }

  bool lineDone = false;

  // A greeting of another bot of this system.
  if (line.IsWhisper() || OldWorldBuild19) {
    auto send = [&](const std::string& answer) {
      if (OldWorldBuild19)
        Say(answer);
      else
        Whisper(session, speaker, answer);
    };
    auto welcome = [&](std::int32_t owner) {
      if (!IdentifyCrewBot(owner, session)) return;
      std::string crewKey = "qvl" + IntToStr(owner) + ":" + speaker;
      if (Avatars->MayGreet(session, crewKey, universe)) SayPersonalGreeting(session, speaker, crewKey);
      send(BuildCrewWelcome(speaker, ""));
    };
    std::int32_t owner = 0;
    if (ParseCrewGreetingBracketed(line.Line, speaker, BotName, owner)) {
      lineDone = true;
      Avatars->MarkGreeted(session, universe);
      if (line.GreetedBefore) {
        if (IsCrewBotKey(who.Key))
          send(BuildBotGreetingReply(who.Citizen, speaker));
        else
          welcome(owner);
      } else {
        send(BuildBotGreeting(speaker));
        Avatars->MarkGreeted(session, universe);
        if (!IsCrewBotKey(who.Key)) welcome(owner);
      }
    } else if (ParseCrewGreetingPlain(line.Line, speaker, BotName, owner)) {
      lineDone = true;
      Avatars->MarkGreeted(session, universe);
      if (!IsCrewBotKey(who.Key)) welcome(owner);
    }
  }

  if (!lineDone) {
    bool trusted = line.PublicSpeaker || line.BossStanding || line.ProtectedSpeaker;
    // The built-in report.
    if (IsBuiltIn(line, BotName, "report")) {
      line.Answered = true;
      if (trusted && line.IsWorldLine()) {
        std::string report = "Citizen " + GetOwnerName() + " " + IntToStr(GetOwnerCitizen()) + ", " + ProductTitle +
                             " " + ProductVersion + " " + ProductNotice;
        if (WorldAttributes.Values("AllowCitizenWhisper") == "0")
          Say(report);
        else
          Whisper(session, speaker, report);
      }
    }
    // The built-in log status.
    if (trusted && IsBuiltIn(line, BotName, "log status")) {
      std::string status = std::string(Log.IsOn() ? "chat log ON, " : "chat log OFF, ") +
                           (TecLog.IsOn() ? "technical log ON. " : "technical log OFF. ");
      if (line.IsWhisper())
        Whisper(session, speaker, status);
      else
        Say(status);
    }

    // The script hears the line first, and may limit the dialogue.
    if (ActionScript) {
      TqvActionScript& script = *ActionScript;
      int eventId = 0;
      switch (chatType) {
        case kChatClLine: eventId = 8420; break;
        case kChatDbLine: eventId = 8410; break;
        case kChatBotLine: eventId = 8400; break;
        case kChatBotChat: eventId = 8000; break;
        case kChatBossChat: eventId = 8300; break;
        default: eventId = line.IsWorldLine() ? 100 : 0; break;
      }
      bool lock = script.Settings.WhisperControl != 0;
      bool skip = eventId == 100 && line.IsWhisper() && line.OwnerStanding && lock;
      const bool hears = eventId != 0 && !skip && ScriptEventRuns(ActionScript.get(), eventId);
      // A script without lines reads no speaker; a script loaded later hears
      // of the speaker of its next line.
      if (hears || script.Count() > 0) {
        if (record) {
          script.ChatPerson().CopyFrom(record);
          script.ChatPersonFlag = 0;
        } else {
          script.ChatPerson().Clear();
          script.ChatPerson().SetSession(session);
          script.ChatPerson().SetName(speaker);
          script.ChatPerson().SetLastLine(line.Line, line.Now, line.IsWhisper() ? 2 : line.IsWorldLine() ? 1 : 3);
          script.ChatPersonFlag = -1;
        }
        script.ChatName = speaker;
        script.ChatText = line.Line;
      }
      // The verdict is the one this line's event left; a skipped event leaves
      // none (a verdict left by an earlier line must not silence this one).
      if (eventId != 0 && !skip) {
        // The script may move the bot: the words are made from what held as the line came.
        if (hears) ResolveLineWords(*this, line);
        script.EventDetail = line.IsWorldLine() ? chatType + 100 : eventId;
        script.EventType = eventId;
        PlayScript(eventId);
        line.Verdict = script.GetChatImpair();
      }
    }

    // Hearing limits, then the dialogue. What another bot of the crew says in
    // the world is not answered: bots that answer each other's answers talk
    // without end, each line drawing more (the crew talks through bot chat).
    const bool crewWorldLine = record && line.SpeakerPresent && record->IsCrewBot() && line.IsWorldLine();
    if (!crewWorldLine && (!GetLimitedHear() || line.BossStanding)) RunDialogue(*this, line);
  }

  // A citizen who got an answer and whose number is not known is looked up.
  if (line.Answered && (line.IsWorldLine() || chatType == kChatBossChat)) {
    bool present = false;
    TqvAvatar* speakerRecord = Avatars->FindBySessionAny(session, universe, present);
    if (speakerRecord && speakerRecord->IsUnnumberedCitizen()) IdentifyByName(session, 0, speaker, universe);
  }
}

}  // namespace qv
