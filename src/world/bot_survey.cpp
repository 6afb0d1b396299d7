// The bot's side of the survey: starting queries, copies and backups, and the
// handlers of the world's query, cell-block, delete-all and object answers,
// which turn them into survey progress, script events, report lines, scan
// progress and the delayed answers of chat and command requests.
#include "world/bot_survey.h"

#include <exception>
#include <utility>

#include "bot/bot_central.h"
#include "bot/delayed_answer.h"
#include "bot/robot.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/reason_texts.h"
#include "core/text.h"
#include "link/bot_tasks.h"
#include "link/tcp_client.h"
#include "people/avatar.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "script/action_script.h"
#include "script/script_events.h"
#include "script/script_values.h"
#include "world/mason.h"
#include "world/query.h"
#include "world/rwx_collection.h"

namespace qv {

TqvBotSurvey::TqvBotSurvey(TqvRWXCollection* surveyCollection)
    : Query(std::make_unique<TqvQuery>(surveyCollection)) {}

// Defined where world/query.h makes TqvQuery a complete type, which a unique_ptr needs to delete
// it.
TqvBotSurvey::~TqvBotSurvey() = default;

// Builds the survey and connects the query's callbacks to this bot. It must run before any query
// is started, since the start methods use Survey->Query without a check. The callbacks capture the
// bot's address, so they are valid only while the bot lives at that address.
void TqvRoBot::CreateSurvey() {
  Survey = std::make_unique<TqvBotSurvey>(&SurveyCollection());
  TqvQuery& query = *Survey->Query;
  query.SetTickWake(TqvTickWake(&TickWork, kTickQuery));
  query.OnTrace = [this](TqvQuery&, const std::string& text) { OnSurveyorTrace(text); };
  query.OnQueryIssued = [this](int result, std::int32_t, std::int32_t, int) { OnQueryDone(result); };
  query.OnObjectAdded = [this](int instance, int session, std::int32_t cellNS, std::int32_t cellWE, int size,
                               std::int32_t sequence, int objectSession, std::unique_ptr<TqvRWX> object) {
    // The callback owns the object it receives and moves it on, so the handler becomes its owner
    // and frees it on return.
    OnSurveyObjectAdd(instance, session, cellNS, cellWE, size, sequence, objectSession, std::move(object));
  };
  query.OnObjectDeleted = [this](int instance, int session, std::int32_t cellNS, std::int32_t cellWE, int size,
                                 std::int32_t sequence, int objectSession, std::unique_ptr<TqvRWX> object) {
    OnSurveyObjectDelete(instance, session, cellNS, cellWE, size, sequence, objectSession, std::move(object));
  };
  query.OnNote = [this](const std::string& text) { NoteTrouble(text, Severity::Warning, TextSource::Part); };
}

void TqvRoBot::OnSurveyorTrace(const std::string& text) {
  if (Facilities) Facilities->Trace(Format("%s - Surveyor says: %s", BotName, text));
}

// ---- starts ------------------------------------------------------------------------------------

bool TqvRoBot::StartDirectQuery(std::int32_t ns, std::int32_t we, bool threeByThree) {
  // A direct query uses no collection, hence the null pointer. ScriptQueryWait ends up equal to
  // the result returned.
  ScriptQueryWait = StartSurveyQuery(ns, we, threeByThree, "QueryDirect", nullptr);
  return ScriptQueryWait;
}

// Starts one of four kinds of query, chosen by the text of `kind`; an unknown kind starts nothing
// and returns false. ScriptQueryWait is cleared first, so a refused start leaves no wait behind
// from an earlier query.
bool TqvRoBot::StartSurveyQuery(std::int32_t ns, std::int32_t we, bool threeByThree, const std::string& kind,
                                TqvRWXCollection* collection) {
  ScriptQueryWait = false;
  if (!IsInWorld()) return false;
  // Mode 1 needs both a build number above 32 and no request for three by three: build 40 gives 1,
  // build 32 gives 0, and build 40 with threeByThree gives 0.
  const int mode = !threeByThree && GetBuildNumber() > 32 ? 1 : 0;
  const std::string folder = GetWorldObjectsDir();
  TqvQuery& query = *Survey->Query;
  query.ObjectsRoot = GetObjectsPath();
  bool started = false;
  if (kind == "QueryDirect")
    started = query.StartQuery(SdkInstance, CurrentWorld, folder, ns, we, mode);
  else if (kind == "QueryDumpCell")
    started = query.StartQueryDumpCell(SdkInstance, CurrentWorld, collection, folder, mode, ns, we);
  else if (kind == "QueryDumpSector")
    started = query.StartQueryDumpSector(SdkInstance, CurrentWorld, collection, folder, mode, ns, we);
  else if (kind == "QueryDumpZone")
    started = query.StartQueryDumpZone(SdkInstance, CurrentWorld, collection, folder, mode, ns, we);
  ScriptQueryWait = started;
  return started;
}

bool TqvRoBot::StartProjectBackup(std::int32_t ns1, std::int32_t ns2, std::int32_t we1, std::int32_t we2,
                                  TqvRWXCollection* collection, std::int64_t& zoneCount,
                                  std::function<bool(std::size_t)> room) {
  ScriptQueryWait = false;
  // Zeroed before the world check, so the caller reads 0 rather than an old count when the backup
  // is refused.
  zoneCount = 0;
  if (!IsInWorld()) return false;
  TqvQuery& query = *Survey->Query;
  query.ObjectsRoot = GetObjectsPath();
  ScriptQueryWait = query.StartProjectBackup(SdkInstance, CurrentWorld, collection, GetWorldObjectsDir(), zoneCount,
                                             ns1, ns2, we1, we2, std::move(room));
  return ScriptQueryWait;
}

// ---- delayed answers -----------------------------------------------------------------------------

void TqvRoBot::DeliverDelayedAnswer(const std::string& text, const TqvDelayedAnswer& answer) {
  // The reply mode picks the route: 0 and -1 raise a message and write the log, -5 goes through
  // the client, and the other listed codes go to SendByRouteCode with the requester's session and
  // name. An unlisted code drops the text.
  switch (answer.ReplyMode) {
    case 0:
    case -1:
      RaiseMessage(text, BotName, HasPublicSpeakerRight() ? 5 : 4);
      WriteLogLine(TimeToHmsText(VrtNow()) + "\t" + text, true, false, true);
      break;
    case -5:
      // Sent only while the client is logged in; otherwise the answer is dropped, not queued. For
      // requester Ann and text Success the line is "BCR_Ann:Success".
      if (Client() && Client()->IsLoggedIn()) Client()->SendLine("BCR_" + answer.RequesterName + ":" + text);
      break;
    case 1:
    case 2:
    case -2:
    case -3:
    case -4:
      SendByRouteCode(answer.ReplyMode, answer.RequesterSession, answer.RequesterName, text);
      break;
    default:
      break;
  }
}

// ---- the world's answers ----------------------------------------------------------------------------

void ReportScanProgress(TqvRoBot& bot, const std::string& text) {
  bot.RaiseMessage(text, "", 14);
  bot.WriteLogLine(text, true, true, true);
}

// Moves the running query on, then, for a complete and successful answer, runs the script event,
// counts the scan's zones and delivers the delayed answer. The order matters: CarryOnQuery can
// change the query's state, and the checks after it look at the new state.
void TqvRoBot::OnQueryResult(int resultCode, bool complete, int session) {
  UpdateSession(session);
  TqvQuery& query = *Survey->Query;
  auto trace = [this](const std::string& text) {
    if (Facilities) Facilities->Trace(text);
  };
  if (query.IsLive()) trace("in live update 1");
  trace(Format("%s - Callback Query received rc=%d, complete=%d; in live update=%d", BotName, resultCode,
               complete ? 1 : 0, query.IsLive() ? 1 : 0));
  // Taken before CarryOnQuery, so that a query which was live already can be told from one that
  // has only just become live.
  const bool wasLive = query.IsLive();
  if (resultCode == 0 && query.IsStarted()) query.CarryOnQuery(complete);
  // A backup cut short by the script's budget completes as a failure.
  const bool cut = query.TakeBackupCut();
  // Live before and after means this answer finished no survey, so neither the script event nor
  // the delayed answer follows.
  if (wasLive && query.IsLive()) {
    trace(Format("%s - Callback Query received while in live update, rc=%d, complete=%d", BotName, resultCode,
                 complete ? 1 : 0));
    return;
  }
  if (query.IsLive()) trace("in live update 2");
  // Failed and partial answers stop here; only a complete one with result 0 counts as a finished
  // query.
  if (resultCode != 0 || !complete) return;
  if (query.IsStarted()) {
    if (ActionScript) {
      // The script learns of a shortened backup through -1, although the world's own result code
      // was 0.
      ActionScript->EventResult = cut ? -1 : 0;
      try {
        PlayScript(kEventOnQueryComplete);
      } catch (const std::exception&) {
        // The survey and the scan go on whatever the script did.
      }
    }
    if (IsScanning()) {
      // With three zones, the first completion makes the count 1 and announces "scanning zone 2 of
      // 3"; the third makes it 3, which is no longer below the total, and the scan is closed.
      ++Survey->BackupZonesDone;
      if (Survey->BackupZonesDone < Survey->BackupZoneCount) {
        ReportScanProgress(*this, "scanning zone " + IntToStr(Survey->BackupZonesDone + 1) + " of " +
                                IntToStr(Survey->BackupZoneCount));
      } else {
        std::string source, name;
        // Split before the requester is cleared on the next line. The source then decides where
        // the end is told: DB by a report, BOT by a progress message, and any other source gets
        // neither.
        SplitAtFirst(GetScanRequester(), "_", name, source, 0);
        SetScanRequester("");
        SetTaskLine("");
        SetScanning(false);
        if (IsTrashAfterScan()) {
          // The request is cleared before the destroy starts, so a later scan does not trash the
          // world again unless asked to. StartDestroy works on the project collection.
          SetTrashAfterScan(false);
          SetTrashRunning(true);
          if (source == "DB") WriteReport("starting world trash", name, "BeginTrash");
          if (source == "BOT") ReportScanProgress(*this, "finished scanning, starting world trash");
          StartDestroy(0, -1);
        } else {
          if (source == "DB") ReportEndScan(name);
          if (source == "BOT") ReportScanProgress(*this, "finished scanning");
        }
      }
    }
  }
  // The query answer stays: every later complete result delivers it again.
  // The requester's name goes in after the expansion, so a name can expand no token.
  const std::string text = ReplaceAll(ExpandTemplate(SurveyAnswer->AnswerText), "{p}", SurveyAnswer->RequesterName);
  // An empty answer text means nobody is waiting for a reply, so nothing is sent.
  if (!text.empty()) DeliverDelayedAnswer(text, *SurveyAnswer);
}

void TqvRoBot::OnCellIterationResult(int resultCode, std::int32_t nextIterator) {
  TqvQuery& query = *Survey->Query;
  // An answer that arrives while no scan is awaited is ignored, and the cell contents stay as they
  // are.
  if (query.GetMode() != TqvQuery::kScanAwaited) return;
  // Emptied before the query gets the list, so the script's event does not see cells left from the
  // previous block.
  CellContents().Clear();
  query.OnScanCellsResult(resultCode, nextIterator, CellContents());
  if (ActionScript) {
    ActionScript->EventResult = resultCode;
    PlayScript(kEventOnCellContents);
  }
}

void TqvRoBot::OnDeleteAllObjectsResult(int resultCode) { Survey->Query->SetDeleteAllResult(resultCode); }

void TqvRoBot::OnReloadRegistryResult(int) {}

// Matches a world answer to the build queue's entry, then tells the database requester, the script
// and the waiting or announced build answer, in that order. The session is updated even for an
// answer of another instance, which goes no further.
void TqvRoBot::OnObjectResult(int resultCode, int instance, std::int32_t number, int session) {
  UpdateSession(session);
  const std::string reason = ReasonTexts ? ReasonTexts->ReasonText(resultCode) : IntToStr(resultCode);
  if (instance != SdkInstance) return;
  std::string operation;
  bool found = false, change = false;
  TqvRWX booked, replaced;
  // Fills in the operation, the flags and both objects; when no entry is found, the script below
  // still gets its event.
  Mason->ConfirmResult(resultCode, number, operation, found, change, &booked, &replaced);
  if (found && booked.GetRequestSource() == "DB") {
    std::string word;
    if (operation == "ADD") word = "ObjectAdd,";
    if (operation == "DEL") word = "ObjectDelete,";
    if (operation == "CHA") word = "ObjectChange,";
    // An operation other than the three above leaves the word empty and writes no report. For an
    // add with request id 17, object number 4021 and reason text 0, the line reads
    // "ObjectAdd,17,4021,0".
    if (!word.empty())
      WriteReport("", booked.GetRequestInfo(),
                  word + booked.GetRequestId() + "," + IntToStr(booked.GetNumber()) + "," + reason);
  }
  if (ActionScript) {
    // Every answer of the own instance, found or not: an unknown one with empty objects.
    ActionScript->EventFound = found;
    ActionScript->EventObject().Assign(&booked);
    // `replaced` is a local that ends with this call, so the script is given a clone.
    ActionScript->SecondEventObject = replaced.Clone();
    ActionScript->ActionCodeText = operation;
    ActionScript->EventResult = resultCode;
    try {
      PlayScript(kEventOnObjectResult);
    } catch (const std::exception&) {
      // The build answer below is given whatever the script did.
    }
  }
  const std::string text = resultCode == 0 ? std::string("Success") : Format("Failed: %s", reason);
  if (Survey->BuildAnswerPending) {
    // Cleared before delivery, so one request gets one answer; later object results go to the
    // announcement branch if it is on.
    Survey->BuildAnswerPending = false;
    DeliverDelayedAnswer(text, *BuildAnswer);
  } else if (Survey->AnnounceBuildSuccess) {
    // Both outcomes are announced here, a failure with its reason.
    Say(text);
  }
}

// ---- live update -----------------------------------------------------------------------------------

namespace {

// The script's event person: the builder of an object event, the bot itself
// when the builder's session is its own; a person nobody knows carries only
// the session.
void SetObjectEventPerson(TqvRoBot& bot, int session, int objectSession) {
  // The caller must have checked ActionScript, which is used here without a test.
  TqvActionScript& script = *bot.ActionScript;
  const TqvAvatar* builder = nullptr;
  // The bot's own session is tested first, so its own builds need no lookup in the register.
  // Should the own avatar be null, the event falls back to the session alone.
  if (objectSession == session) {
    builder = bot.GetOwnAvatar();
  } else if (bot.Avatars) {
    bool present = false;
    builder = bot.Avatars->FindBySessionAny(objectSession, bot.GetUniverseName(), present);
  }
  script.EventResult = 0;
  if (builder != nullptr) {
    script.SourceDefined = true;
    script.EventPerson().CopyFrom(builder);
  } else {
    script.SourceDefined = false;
    // Cleared before the session is set, or the details of the previous event's person would
    // remain beside the new session.
    script.EventPerson().Clear();
    script.EventPerson().SetSession(objectSession);
  }
}

}  // namespace

void TqvRoBot::OnSurveyObjectAdd(int, int session, std::int32_t, std::int32_t, int, std::int32_t,
                                 int objectSession, std::unique_ptr<TqvRWX> object) {
  if (!ActionScript || !object) return;
  // Person and object are both set before the script plays, since the event reads them from the
  // shared script state.
  SetObjectEventPerson(*this, session, objectSession);
  ActionScript->EventObject().Assign(object.get());
  PlayScript(kEventOnObjectAdd);
}

// Takes the same path as an added object, with the delete event played instead; without a script
// or an object nothing happens.
void TqvRoBot::OnSurveyObjectDelete(int, int session, std::int32_t, std::int32_t, int, std::int32_t,
                                    int objectSession, std::unique_ptr<TqvRWX> object) {
  if (!ActionScript || !object) return;
  SetObjectEventPerson(*this, session, objectSession);
  ActionScript->EventObject().Assign(object.get());
  PlayScript(kEventOnObjectDelete);
}

}  // namespace qv
