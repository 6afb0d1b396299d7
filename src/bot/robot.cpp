// The bot object and its tick driver.
#include "bot/robot.h"

#include <exception>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/delayed_answer.h"
#include "core/dates.h"
#include "core/exceptions.h"
#include "core/location.h"
#include "core/numbers.h"
#include "dialogue/brain_language.h"
#include "link/tcp_client.h"
#include "people/avatar.h"
#include "people/aw_person.h"
#include "people/avatar_register.h"
#include "people/owner_register.h"
#include "script/action_script.h"

namespace qv {

namespace {
std::unique_ptr<TqvLocation> MakeLocation(bool withDoubles) {
  return withDoubles ? TqvLocation::CreateWithDoubles() : std::make_unique<TqvLocation>();
}
}  // namespace

TqvRoBot::TqvRoBot(int botNumber, TMededeling* reasonTexts, TqvBotCentral* central, TqvDialectPool* pool)
    : BotNumber(botNumber), ReasonTexts(reasonTexts), DialectPool(pool) {
  OwnAvatar = std::make_unique<TqvAvatar>(true);
  Language = std::make_unique<TBrainLanguage>(this, pool);
  Facilities = central;
  if (Facilities) Facilities->PutBot(BotNumber, this);
  LastSentState = MakeLocation(true);
  MotionDestination = MakeLocation(true);
  MotionProbe = MakeLocation(true);
  FollowMotion = std::make_unique<TqvBotMotion>();
  WatchTarget = std::make_unique<TqvAwPerson>();
  ChasePerson = std::make_unique<TqvAwPerson>();
  EjectTarget = std::make_unique<TqvAwPerson>();
  FirstTick = true;
  WarpRequesterSession = -1;
  AnnounceInArea = false;
  AnnounceNW = MakeLocation(false);
  AnnounceSE = MakeLocation(false);
  BlimpCentre = MakeLocation(false);
  BlimpFocus1 = MakeLocation(false);
  BlimpFocus2 = MakeLocation(false);
  MotionCentre = MakeLocation(false);
  SetChatLines(700);
  SetKeyWalkSpeed(1.0);
  SetKeyTurnRate(5.0);
  SetKeyRunTurnRate(45.0);
  SetKeyRunSpeed(10.0);
  BuildAnswer = std::make_unique<TqvDelayedAnswer>();
  SurveyAnswer = std::make_unique<TqvDelayedAnswer>();
  WorldList = std::make_unique<TqvWorldList>();
  Avatars = std::make_unique<TqvAvatarRegister>();
  Owners = std::make_unique<TqvOwnerRegister>();
  Language->SetWorldAttributes(&WorldAttributes);
  ActionScript = std::make_unique<TqvActionScript>();
  ActionScript->SetErrorCallback([this](const std::string& text) { LogTechMessage(text); });
  ASClientList = std::make_unique<TqvASClientList>();
  OnLogFileSwitched = [this] { RaiseSettingsChanged(); };
  SetMaxCache(0);
  SetLoggedIn(false);
  SetInWorld(false);
  Identify = true;
}

TqvRoBot::~TqvRoBot() {
  Client_.reset();
  OnNameChanging = nullptr;
  OnNameChanged = nullptr;
  OwnAvatar.reset();
  // The central keeps its slot until the service clears it.
  Facilities = nullptr;
  ReasonTexts = nullptr;
}

void TqvRoBot::CreateClient() { Client_ = std::make_unique<TqvClient>(); }

void TqvRoBot::GoOffline() { FirstTick = true; }

void TqvRoBot::SetMaxCache(std::int64_t bytes) {
  // In 64 bits and capped, so a large setting never turns negative and empties the caches.
  std::int64_t mib = Round(static_cast<double>(bytes) / 1048576.0);
  if (mib < 1) mib = 1;
  if (mib > 2047) mib = 2047;
  MaxCache = static_cast<std::int32_t>(mib * 1048576);
}

void TqvRoBot::RaiseMessage(const std::string& text, const std::string& speaker, int category, int flag) {
  (void)flag;
  if (OnBotMessage) OnBotMessage(BotNumber, BotName, GetChatLines(), text, speaker, category, VrtNow());
}

void TqvRoBot::ReportHandlerError(const std::string& handlerName, const std::exception& e) {
  RaiseMessage("ERROR in " + handlerName + ": " + ExceptionClassName(e) + " - " + e.what(), " ", 19);
}

void TqvRoBot::PlayScript(int) {}
void TqvRoBot::DoActionScript() { PlayScript(0); }
void TqvRoBot::DrainScriptEvents() {}

void TqvRoBot::Tick() {
  PreviousTickStart = TickStart;
  TickStart = LocalNow();
  std::string step;
  try {
    RunTickSteps(step);
  } catch (const std::exception& e) {
    std::string text = "ERROR in " + step + ": " + ExceptionClassName(e) + " - " + e.what();
    RaiseMessage(text, " ", 19);
  }
}

void TqvRoBot::RunTickSteps(std::string& step) {
  auto enter = [&](const char* trace) {
    step = trace;
    if (OnStepForTest) OnStepForTest(step);
  };
  if (FirstTick) {
    step.clear();
    FirstTick = false;
  }
  enter("Facilities.DBCom.GetBotCmd(BotNumber, DBList)");
  enter("DoDBScript(DBList)");
  enter("Client.HeartBeat");
  enter("DoDBScript(FromCLWriteList)");
  enter("ScanClients");
  enter("CheckASTimeout");
  enter("while FromBotChatList");
  enter("while FromBotMsgList");
  enter("while ASClientList");
  enter("ScanAvatars(ScanavRadius)");
  enter("PlayScript(ActionScript, EventTypeInput)");
  enter("DoActionScript");
  enter("Session check");
  enter("Universe...");
  enter("World...");
  enter("UserList");
  enter("Say......");
  enter("Ejections...");
  enter("Eject lookup...");
  enter("Do eject, AvClick, AvTeleport...");
  enter("World attribs...");
  enter("Bot chase...");
  enter("aw_state_change...");
  enter("build and destroy...");
  enter("terrain query...");
  enter("property query...");
  enter("dee-jay...");
  enter("DoApply, DoExpel, DoDestroy IFs...");
  enter("citizen attributes...");
  DrainScriptEvents();
}

void TqvRoBot::StepGestureReset(std::int32_t) {}

}  // namespace qv
