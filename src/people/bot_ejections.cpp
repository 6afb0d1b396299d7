// Keeping people out and moving them: the per-world auto-eject list, the
// ejections and teleports the bot's tick carries out with their reports and
// answers, and the requests to the world's ejection database.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/dates.h"
#include "core/exceptions.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/text.h"
#include "core/text_file.h"
#include "dialogue/chat_line.h"
#include "dialogue/chat_processor.h"
#include "link/tcp_client.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/chat_output.h"
#include "people/presence.h"
#include "people/presence_rules.h"
#include "people/response.h"
#include "people/session_registers.h"
#include "platform/aw/aw.h"

namespace qv {

namespace {

// An auto-eject list is a few lines per person; a file larger than this is not one.
constexpr std::int64_t kMaxAutoEjectFileBytes = 4 * 1024 * 1024;

// The key of the entry that ejects every tourist: "$" and two double quotes, URL-encoded.
const char* const kEveryTouristKey = "$%22%22";

// Requests a script or chat makes in a loop would wait without end and all be
// carried out in one tick: a full queue drops the request, said once.
bool QueueIsFull(TqvRoBot& bot, int waiting, EpisodeReport& full, const std::string& what, const std::string& name) {
  // The count is taken before the new entry goes in, so the call that finds exactly
  // kMaxQueuedOutputs waiting is the first one refused and a queue never grows past that number.
  if (waiting < kMaxQueuedOutputs) return false;
  if (full.Begin("full"))
    bot.Report(Severity::Warning, bot.BotName + ": " + IntToStr(kMaxQueuedOutputs) + " " + what + " waiting; " +
                                      QuotedForReport(name) + " and later ones are dropped until they are done");
  return true;
}

// After a queue was worked off: the end of its full episode, if any.
void NoteQueueDone(TqvRoBot& bot, EpisodeReport& full, const std::string& what) {
  // The callers come here after their loop has emptied the queue. If an entry throws, this is
  // skipped and the episode stays open until a later run gets through.
  if (full.End())
    bot.Report(Severity::Warning, bot.BotName + ": the " + what + " waiting are done; " + IntToStr(full.Count()) +
                                      " " + what + " were dropped while the queue was full");
}

}  // namespace

// ---- the auto-eject list ----------------------------------------------------------------------

void TqvRoBot::LoadAutoEjectList() {
  // Everything is reset before the first return, so a world without a list file, or with one that
  // cannot be read, starts with an empty list and not with the entries loaded before.
  TqvPresence& p = *Presence;
  p.AutoEjectList.Clear();
  p.AutoEjectReported.Clear();
  p.AutoEjectUnreadable = false;
  p.AutoEjectFileFound = false;
  p.AutoEjectFileText.clear();
  p.AutoEjectReadList.clear();
  // The name is kept because SaveAutoEjectList compares it with the current one: after a change of
  // world the two differ, and the old list is not written into the new world's file.
  p.AutoEjectFile = GetWorldEjectionsFileName();
  if (p.AutoEjectFile.empty() || !FileExists(p.AutoEjectFile)) return;
  p.AutoEjectFileFound = true;
  std::string text, problem;
  int error = 0;
  if (!ReadTextFile(p.AutoEjectFile, text, &problem, kMaxAutoEjectFileBytes, &error)) {
    // This flag blocks every save until the next load; without it the empty list in memory could
    // take the place of a file that still has entries.
    p.AutoEjectUnreadable = true;
    Report(Severity::Warning,
           error == EFBIG ? p.AutoEjectFile + ": more than " + IntToStr(kMaxAutoEjectFileBytes) +
                                " bytes is too large for an auto-eject list; not used, and left as it is"
                          : p.AutoEjectFile + ": the auto-eject list " + problem +
                                "; nobody is ejected by it, and the file is left as it is");
    return;
  }
  p.AutoEjectList.SetText(text);
  // Two copies are kept for two questions. AutoEjectFileText is the text as read and shows whether
  // someone changed the file on disk; AutoEjectReadList is the list's own rendering of it and
  // shows whether the bot changed the list. The two renderings need not be equal, so neither can
  // stand in for the other.
  p.AutoEjectFileText = text;
  p.AutoEjectReadList = p.AutoEjectList.Text();
}

void TqvRoBot::SaveAutoEjectList() {
  TqvPresence& p = *Presence;
  // The list belongs to the file it was read from; a file that could not be
  // read is never replaced or deleted.
  const std::string file = GetWorldEjectionsFileName();
  if (file.empty() || file != p.AutoEjectFile || p.AutoEjectUnreadable) return;
  // Unchanged by the bot: the file is left as it is now, edited meanwhile or not.
  if (p.AutoEjectList.Text() == p.AutoEjectReadList) return;
  try {
    std::string stored;
    const bool found = FileExists(file);
    // A file that has appeared, vanished, become unreadable or got other contents since the load
    // counts as changed. If there was none at the load and there is none now, the check passes and
    // the list may create the file.
    if (found != p.AutoEjectFileFound ||
        (found && (!ReadTextFile(file, stored, nullptr, kMaxAutoEjectFileBytes) || stored != p.AutoEjectFileText))) {
      Report(Severity::Warning, file + ": the auto-eject list was changed since it was read; the bot's own changes "
                                       "are not saved over it");
      return;
    }
    if (p.AutoEjectList.Count() == 0) {
      // A file that stays would bring its entries back at the next load.
      if (found && !DeleteFile(file)) {
        // Taken at once, because building the message below could make library calls that
        // overwrite errno.
        const int error = errno;
        Report(Severity::Warning, file + ": the auto-eject list is empty now, but the file cannot be deleted (" +
                                      std::string(std::strerror(error)) + "); its entries come back at the next load");
        return;
      }
      // The copies now describe a missing file, so a later save that finds none sees the expected
      // state and can create it again.
      p.AutoEjectFileFound = false;
      p.AutoEjectFileText.clear();
      p.AutoEjectReadList.clear();
      return;
    }
    // Compared as text: a file that differs only by its byte-order mark is not rewritten.
    if (!(found && stored == p.AutoEjectList.Text())) p.AutoEjectList.SaveToFile(file);
    // Reached only when the file was written or already matched. If SaveToFile throws, the old
    // copies stay, and the next call still sees the bot's changes as unsaved.
    p.AutoEjectFileFound = true;
    p.AutoEjectFileText = p.AutoEjectList.Text();
    p.AutoEjectReadList = p.AutoEjectFileText;
  } catch (const std::exception& e) {
    LogTechMessage(file + ": the auto-eject list cannot be saved (" + e.what() + ")");
  }
}

// Tries up to three keys, from the most particular to the most general: "#" with the citizen
// number, such as "#345", then "$" with the URL-encoded name, then the entry for all tourists. The
// first one with a usable duration queues the ejection and ends the search.
bool TqvRoBot::CheckAutoEject(const TqvAvatar* avatar) {
  if (avatar == nullptr || !GetApplyEject()) return false;
  TqvPresence& p = *Presence;
  // One moment serves all the keys tried, so durations given as a date-time are counted from the
  // same instant.
  const TDateTime now = VrtNow();
  // One entry of the list: its duration before the first comma.
  auto tryEntry = [&](const std::string& key) {
    int index = p.AutoEjectList.IndexOfName(key);
    if (index < 0) return false;
    std::string value = p.AutoEjectList.ValueFromIndex(index);
    std::string rest, duration;
    SplitAtFirst(value, ",", rest, duration, 1);
    std::int64_t seconds = 0;
    if (!ReadEjectDuration(duration, now, seconds)) {
      // Once per entry: the person may come often.
      if (p.AutoEjectReported.IndexOf(key) < 0) {
        // LoadAutoEjectList empties this record, so an entry that is still wrong after a reload is
        // reported again.
        p.AutoEjectReported.Add(key);
        LogTechMessage(p.AutoEjectFile + ": " + key + "=" + value +
                       " holds no duration (\"*\", minutes or a date-time); nobody is ejected by it");
      }
      return false;
    }
    // An entry with no time left counts as no match and does not shield the person: a tourist
    // whose own name gives 0 seconds can still be ejected by the entry for all tourists.
    if (seconds <= 0) return false;
    QueueEject(avatar->GetSession(), avatar->GetCitizen(), avatar->GetName(), seconds);
    // True means that an entry matched; the ejection itself waits in the queue for ExecuteEjects.
    return true;
  };
  if (avatar->IsNumberedCitizen() && tryEntry("#" + IntToStr(avatar->GetCitizen()))) return true;
  if (tryEntry("$" + UrlEncode(avatar->GetName()))) return true;
  return avatar->IsTourist() && tryEntry(kEveryTouristKey);
}

bool TqvRoBot::EjectForDuration(std::int32_t session, std::int32_t citizen, const std::string& name,
                                const std::string& duration) {
  std::int64_t seconds = 0;
  // Text that is no duration and a duration with no time left are both answered with false, and
  // nothing is queued.
  if (!ReadEjectDuration(duration, VrtNow(), seconds) || seconds <= 0) return false;
  QueueEject(session, citizen, name, seconds);
  return true;
}

// ---- ejections ----------------------------------------------------------------------------------

void TqvRoBot::QueueEject(std::int32_t session, std::int32_t citizen, const std::string& name,
                          std::int64_t seconds) {
  if (QueueIsFull(*this, Presence->EjectQueue.Count(), Presence->EjectQueueFull, "ejections", name)) return;
  // The name goes last because it may hold spaces: session 12, 300 seconds, citizen 0 and the name
  // Ann Lee give "12 300 0 Ann Lee", and ExecuteEjects cuts at the first three spaces only.
  Presence->EjectQueue.Add(IntToStr(session) + " " + IntToStr(seconds) + " " + IntToStr(citizen) + " " + name);
  // StepEjectsClicksTeleports looks at the queues only while this flag is set; an entry added
  // without it would lie there until something else set the flag.
  TickWork.Set(kTickPeopleQueue);
}

void TqvRoBot::QueueEjectAvatar(const TqvAvatar* avatar, std::int64_t seconds) {
  if (avatar == nullptr) return;
  QueueEject(avatar->GetSession(), avatar->GetCitizen(), avatar->GetName(), seconds);
}

// Works from the front until the queue is empty. An entry is deleted only after its reports are
// out, so one that throws on the way is met again at the next run.
void TqvRoBot::ExecuteEjects() {
  TStringList& queue = Presence->EjectQueue;
  while (queue.Count() > 0) {
    // A copy, not a reference: the error message below still needs the text after the entry has
    // been deleted.
    const std::string line = queue[0];
    std::string rest, sessionText, secondsText, citizenText;
    SplitAtFirst(line, " ", rest, sessionText, 1);
    SplitAtFirst(rest, " ", rest, secondsText, 1);
    SplitAtFirst(rest, " ", rest, citizenText, 1);
    const std::string name = rest;
    std::int32_t session = 0;
    if (!TryStrToInt(sessionText, session)) {
      // Deleted before the throw, because a line that can never be read would otherwise stop the
      // queue at the same place on each tick.
      queue.Delete(0);
      throw EConvertError("'" + sessionText + "' is not a valid session number in the eject line \"" + line + "\"");
    }
    // The platform takes a 32-bit duration.
    const std::int64_t seconds = std::clamp<std::int64_t>(StrToInt64Def(secondsText, 0), 0,
                                                          std::numeric_limits<std::int32_t>::max());
    // Made from the limited value, so the reports name the duration that goes to the platform:
    // 3000000000 queued seconds are sent and reported as 2147483647.
    const std::string duration = SecondsToDurationText(seconds);
    const std::int32_t citizen = StrToIntDef(citizenText, 0);

    std::string report, ownerText, chatText;
    // For a protected citizen nothing is sent to the platform, but the refusal goes through the
    // same report, log and owner notice as an ejection.
    if (CommaListHoldsNumber(ProtectedCitizens, citizen)) {
      report = BotName + " may not eject Quorvel General " + name;
      ownerText = "I may not eject Quorvel General " + name;
      chatText = report + ".";
    } else {
      // The aw_ attributes belong to the currently selected instance, so they are set only after
      // this bot's own instance has been selected; aw_world_eject then reads them.
      if (SelectInstance() == 0) {
        aw_int_set(AW_EJECT_SESSION, session);
        aw_int_set(AW_EJECT_DURATION, static_cast<int>(seconds));
        aw_world_eject();
      }
      const std::string number = citizen >= 1 ? " # " + IntToStr(citizen) : std::string();
      report = BotName + " EJECTS for " + duration + " session # " + IntToStr(session) + ": " + name + number;
      ownerText = "I EJECT for a period of " + duration + " session # " + IntToStr(session) + ": " + name + number;
      chatText = BotName + " EJECTS " + name + " for a period of " + duration + ".";
    }
    const TDateTime now = VrtNow();
    NotePeople(*this, report, 20, now);
    WriteLogLine(TimeToHmsText(now) + "\t" + chatText, true, false, false);
    // EjectWhisper becomes two flags: 0 sets the first, 2 and above set the second, and 1 sets
    // neither.
    TellOwners(*this, OwnerNoticeTime(*this) + ownerText, EjectWhisper == 0, EjectWhisper > 1, ArrivalAsConMsg, true);
    queue.Delete(0);
  }
  NoteQueueDone(*this, Presence->EjectQueueFull, "ejections");
}

// ---- teleports ------------------------------------------------------------------------------------

void TqvRoBot::QueueTeleport(std::int32_t session, std::int32_t citizen, TqvResponse* context, bool warp,
                             const std::string& world, const std::string& coordinates, const std::string& name) {
  // The context belongs to this method from here on: a full queue frees it on return, and
  // otherwise release() passes it to the queue together with its line.
  std::unique_ptr<TqvResponse> owned(context);
  if (QueueIsFull(*this, Presence->TeleportQueue.Count(), Presence->TeleportQueueFull, "teleports", name)) return;
  // Spaces end the two numbers and commas end the rest, as in "12 345 Ann Lee,Plaza,10N 20W,1",
  // where the last field is 1 for a warp. ExecuteTeleports cuts in the same order, so a change
  // here needs the same change there.
  Presence->TeleportQueue.AddObject(IntToStr(session) + " " + IntToStr(citizen) + " " + name + "," + world + "," +
                                        coordinates + "," + (warp ? "1" : "0"),
                                    owned.release());
  TickWork.Set(kTickPeopleQueue);
}

void TqvRoBot::QueueTeleportSession(std::int32_t session, const std::string& world, TqvResponse* context, bool warp,
                                    const std::string& coordinates) {
  std::int32_t citizen = 0;
  std::string name;
  // Without Facilities the citizen stays 0 and the name empty; the teleport is queued all the
  // same, since the platform call needs only the session.
  if (Facilities) {
    citizen = Facilities->CitnumRegister().GetCitizen(session, GetUniverseName());
    Facilities->CitnumRegister().GetName(session, GetUniverseName(), name);
  }
  QueueTeleport(session, citizen, context, warp, world, coordinates, name);
}

void TqvRoBot::ExecuteTeleports() {
  TqvOList& queue = Presence->TeleportQueue;
  while (queue.Count() > 0) {
    std::string line = Trim(queue[0]);
    // Extract takes the entry off before it is carried out, so the line had to be copied first,
    // and a teleport that throws is not repeated, unlike an ejection. The context is freed at the
    // end of each pass, however that pass ends.
    std::unique_ptr<TqvResponse> context(dynamic_cast<TqvResponse*>(queue.Extract(0)));
    std::string rest, sessionText, citizenText, name, world, coordinates;
    SplitAtFirst(line, " ", rest, sessionText, 1);
    SplitAtFirst(rest, " ", rest, citizenText, 1);
    SplitAtFirst(rest, ",", rest, name, 1);
    SplitAtFirst(rest, ",", rest, world, 1);
    SplitAtFirst(rest, ",", rest, coordinates, 1);
    bool warp = StrToIntDef(Trim(rest), 0) != 0;
    const std::int32_t session = StrToIntDef(sessionText, 0);

    TqvLocation place;
    std::string coordinateText = coordinates;
    place.ParseCoords(coordinateText);
    place.SetWorld(world);
    // The bot's own world is a move inside it; another world is never a warp.
    const std::string sdkWorld = SameText(world, CurrentWorld) ? std::string() : world;
    if (!sdkWorld.empty()) warp = false;

    // The starting value is the one the switch below treats as missing rights, so a bot that may
    // not teleport gets there without calling the platform. An error from SelectInstance is
    // reported the same way as one from aw_teleport.
    int result = -2;
    if (CanTeleport()) {
      result = SelectInstance();
      if (result == 0) {
        aw_string_set(AW_TELEPORT_WORLD, sdkWorld.c_str());
        // The platform's X runs west to east, Y is the height and Z runs north to south, hence the
        // order of the getters.
        aw_int_set(AW_TELEPORT_X, place.GetWE());
        aw_int_set(AW_TELEPORT_Y, place.GetAltitude());
        aw_int_set(AW_TELEPORT_Z, place.GetNS());
        aw_int_set(AW_TELEPORT_YAW, place.GetYaw());
        aw_bool_set(AW_TELEPORT_WARP, warp ? 1 : 0);
        result = aw_teleport(session);
      }
    }

    const std::string where = place.World + " " + place.FormatCoords();
    const std::string reason = ReasonOf(*this, result);
    std::string text, key;
    // The result sets two things: text is the bot's own report, and key picks the answer template
    // from the context. For -1 and -2 the text stays empty, so only a context's answer can tell of
    // them.
    switch (result) {
      case 0:
        text = std::string(warp ? "Warping " : "Teleporting ") + name + " to " + where;
        key = warp ? "warp" : "teleport";
        break;
      case -1: key = "na"; break;
      case -2: key = "norights"; break;
      default:
        text = std::string(warp ? "Can not warp " : "Can not teleport ") + name + " to " + where + ", error " + reason;
        key = "error";
        break;
    }

    const TDateTime now = VrtNow();
    const int category = HasPublicSpeakerRight() ? 5 : 4;
    bool ownReport = true;
    if (context) {
      const std::string asker = context->Text;
      std::string answer = context->Values ? context->Values->Values(key) : std::string();
      // The names and the place go in before ExpandBotTemplate runs over the whole answer, so they
      // are escaped first to keep them from being read as template text. UnescapeAnswerText must
      // therefore come last.
      answer = ReplaceAll(answer, "{p}", EscapeVisitorText(asker));
      answer = ReplaceAll(answer, "{speaker_name}", EscapeVisitorText(asker));
      answer = ReplaceAll(answer, "{target_name}", EscapeVisitorText(name));
      answer = ReplaceAll(answer, "{coords}", EscapeVisitorText(where));
      answer = ReplaceAll(answer, "{error_number}", IntToStr(result));
      answer = ReplaceAll(answer, "{error_code}", reason);
      answer = UnescapeAnswerText(ExpandBotTemplate(*this, answer, true));
      const std::int32_t askerSession = context->Asker ? context->Asker->GetSession() : 0;
      // Mode 2 whispers to the asker, 0 and 1 speak aloud, -1 writes to the log, and -2 to -5 go
      // out by route code. Other values send nothing.
      switch (context->ReplyMode) {
        case 2: Whisper(askerSession, asker, answer); break;
        case 0:
        case 1: Say(answer); break;
        case -1: {
          // The person's name came from the universe: the log line stays one line.
          const std::string line = OneLineText(answer);
          RaiseMessage(line, BotName, category);
          WriteLogLine(TimeToHmsText(now) + "\t" + line, false, true, true);
          // Here the answer has taken the place of the bot's own line in the log; in the other
          // modes that line is still written below.
          ownReport = false;
          break;
        }
        case -2:
        case -3:
        case -4:
        case -5:
          if (!answer.empty()) SendByRouteCode(context->ReplyMode, askerSession, asker, answer);
          break;
        default: break;
      }
    }
    if (ownReport && !text.empty()) {
      const std::string line = OneLineText(text);
      RaiseMessage(line, BotName, category);
      WriteLogLine(TimeToHmsText(now) + "\t" + line, true, true, true);
    }
  }
  NoteQueueDone(*this, Presence->TeleportQueueFull, "teleports");
}

// ---- tick steps --------------------------------------------------------------------------------------

void TqvRoBot::StepEjections() {
  // Makes at most one request to the ejection database per call, and additions go before removals:
  // a removal waits until no addition is left.
  if (!TickWork.Has(kTickEjections)) return;
  TqvEjections& e = Presence->Ejections;
  // Idle only with all three queues empty: the lookup step below takes that one.
  if (!e.HasAdd() && !e.HasRemove() && !e.HasLookup()) {
    TickWork.Clear(kTickEjections);
    return;
  }
  // Asked only with something queued: most ticks have nothing.
  auto allowed = [this] { return IsInWorld() && IsCaretaker() && !IsSuspended(); };
  std::int32_t address = 0, type = 0, expiry = 0;
  if (e.HasAdd()) {
    if (!allowed()) {
      // Without the rights the whole queue of additions is dropped, not just its first entry, so
      // old requests are not carried out when the rights return. Waiting removals meet the same
      // check once the additions are gone.
      e.ClearAddQueue();
      return;
    }
    std::string comment;
    e.PopAdd(address, type, expiry, comment);
    if (SelectInstance() != 0) return;
    aw_int_set(AW_EJECTION_ADDRESS, address);
    aw_int_set(AW_EJECTION_TYPE, type);
    aw_int_set(AW_EJECTION_EXPIRATION_TIME, expiry);
    // At most 255 bytes of the comment are sent.
    aw_string_set(AW_EJECTION_COMMENT, comment.substr(0, 255).c_str());
    aw_world_ejection_add();
  } else if (e.HasRemove()) {
    if (!allowed()) {
      e.ClearDeleteQueue();
      return;
    }
    // Address and type are enough to name the entry to delete; expiry and comment matter only when
    // adding.
    e.PopRemove(address, type);
    if (SelectInstance() != 0) return;
    aw_int_set(AW_EJECTION_ADDRESS, address);
    aw_int_set(AW_EJECTION_TYPE, type);
    aw_world_ejection_delete();
  }
}

void TqvRoBot::StepEjectLookup() {
  // Shares its flag with StepEjections, which alone clears it, once the lookups are gone too.
  if (!TickWork.Has(kTickEjections)) return;
  TqvEjections& e = Presence->Ejections;
  if (!e.HasLookup()) return;
  if (!(IsInWorld() && IsCaretaker() && !IsSuspended())) {
    e.ClearLookupQueue();
    return;
  }
  std::int32_t address = 0, type = 0;
  e.PopLookup(address, type);
  if (SelectInstance() != 0) return;
  aw_int_set(AW_EJECTION_ADDRESS, address);
  aw_int_set(AW_EJECTION_TYPE, type);
  aw_world_ejection_next();
}

void TqvRoBot::StepEjectsClicksTeleports() {
  if (!TickWork.Has(kTickPeopleQueue)) return;
  // An exception here skips the three steps below for this tick. The flag is still set then, so
  // the next tick starts again with whatever is left.
  ExecuteEjects();
  SendClicks();
  ExecuteTeleports();
  SendUrls();
  // Reached only when every queue was emptied: a failing entry leaves the flag for the next tick.
  if (Presence->EjectQueue.Empty() && Output->ClickQueue.Empty() && Presence->TeleportQueue.Empty() &&
      Output->UrlQueue.Empty())
    TickWork.Clear(kTickPeopleQueue);
}

}  // namespace qv
