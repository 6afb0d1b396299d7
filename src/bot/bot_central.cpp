/*
 * Keeps the bots in numbered slots and carries work and answers between them and the shared
 * facilities: the AW SDK, look-ups, downloads, mail, FTP, games and the links. The constructor
 * points most facilities' callbacks at handlers here, which turn a requester number back into a
 * bot and drop the answer or report it centrally when that slot is empty. Tick runs one round and
 * drives these facilities in a fixed order; a bot's own tick comes through TickBot. When a slot
 * changes its bot, the work queued under that slot is withdrawn first, so a newcomer does not
 * receive its predecessor's answers. The server, client and mailer are optional and are passed
 * over until their Create method has run.
 */
#include "bot/bot_central.h"

#include <algorithm>
#include <cerrno>

#include "bot/cache_pruner.h"
#include "bot/robot.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/universe_profiles.h"
#include "games/game_centrals.h"
#include "link/client_login_manager.h"
#include "link/db_com_in.h"
#include "link/tcp_client.h"
#include "link/tcp_server.h"
#include "net/dns_lookup.h"
#include "net/ftp_queue.h"
#include "net/get_url.h"
#include "net/host_name.h"
#include "net/email.h"
#include "net/mailer.h"
#include "people/address_host_register.h"
#include "people/browser_collection.h"
#include "people/session_registers.h"
#include "platform/aw/aw.h"
#include "script/script_file_access.h"
#include "zip/aw_zipper.h"

namespace qv {

namespace {

// Reverse look-ups stay in the address-host cache this long.
constexpr double kAddressHostMaxAgeHours = 2.0;

}  // namespace

// A negative slot count becomes 0. The two vectors are sized from slotCount_, so that member has
// to be initialized before them.
TqvBotCentral::TqvBotCentral(int slotCount, int timerInterval)
    : slotCount_(slotCount < 0 ? 0 : slotCount), bots_(static_cast<std::size_t>(slotCount_), nullptr),
      botSerials_(static_cast<std::size_t>(slotCount_), 0),
      timerInterval_(timerInterval) {
  // A slot without an instance holds the text "0" and is filed under instance 0, so
  // SetSlotInstance later finds an old entry to move it from.
  for (int i = 0; i < slotCount_; ++i) {
    slots_.Add("0");
    instanceSlots_[0].insert(i);
  }
  // Has to follow the loop, since it reads the set just filled. With no slots the set does not
  // exist, and instance 0 then leads to no slot.
  NoteFirstSlot(0);
  citnumRegister_ = std::make_unique<TqvCitnumRegister>();
  addressRegister_ = std::make_unique<TqvAddressRegister>();
  addressHostRegister_ = std::make_unique<TqvAddressHostRegister>();
  for (TqvCacheBound* bound : {&citnumRegister_->Bound, &addressRegister_->Bound, &addressHostRegister_->Bound})
    bound->OnReport = [this](Severity severity, const std::string& text) { Report(severity, text); };
  profiles_ = std::make_unique<TqvUniProfile>();
  browsers_ = std::make_unique<TqvBrowserCollection>("Alphaworld");
  getUrl_ = std::make_unique<TqvGetURL>();
  dns_ = std::make_unique<TqvDNSLookup>();
  dns_->OnResult = [this](TqvDNSLookup&, int requester, int code, const TStringList& results, const std::string& name,
                          const std::string& tag) { OnDnsResult(requester, tag, name, results, code); };
  dns_->OnCache = [this](const std::string& name, TStringList& results) { return DnsCacheLookup(name, results); };
  dns_->OnError = [this](TqvDNSLookup&) { OnDnsError(); };
  dns_->OnSocksError = [this](TqvDNSLookup&, int code, const std::string& text) { OnDnsSocksError(code, text); };
  dbCom_ = std::make_unique<TqvKw88DBComIn>();
  loginManager_ = std::make_unique<TqvClientLoginManager>();
  chess_ = std::make_unique<TqvChessCentral>();
  chess_->SetAnswerSink([this](const std::string& requester, const std::string& key, const std::string& answer) {
    OnChessMove(requester, key, answer);
  });
  checkers_ = std::make_unique<TqvCheckersCentral>();
  checkers_->SetAnswerSink([this](const std::string& requester, const std::string& key, const std::string& answer) {
    OnCheckersMove(requester, key, answer);
  });
  // A refused game goes to the technical log of the bot that asked.
  for (TqvNamedGameCentral* referee : {static_cast<TqvNamedGameCentral*>(chess_.get()),
                                       static_cast<TqvNamedGameCentral*>(checkers_.get())}) {
    // The lambda keeps its own copy of the word, because this variable ends with the loop's pass
    // while the referee holds the callback much longer.
    const std::string kind = referee == chess_.get() ? "chess" : "checkers";
    referee->OnLimit = [this, kind](const std::string& requester, const std::string& text) {
      if (TqvRoBot* bot = BotOfRefereeRequester(requester))
        bot->Report(Severity::Warning, kind + " " + text, TqvRoBot::TextSource::Part);
      else
        Report(Severity::Warning, kind + " " + text);
    };
  }
  zipper_ = std::make_unique<TqvAWZipper>();
  cachePruner_ = std::make_unique<TqvCachePruner>();
  ftp_ = std::make_unique<TqvFTP>();
  ftp_->SetOnJobDone([this](int owner, int jobId, const std::string& error, int code, int received, int sent) {
    OnFtpJobDone(owner, jobId, error, code, received, sent);
  });
  ftp_->SetOnWarning([this](int owner, const std::string& text) {
    // FTP owners are plain slot numbers, unlike the download owners below, which count from 1.
    if (TqvRoBot* bot = BotBySlot(owner))
      bot->Report(Severity::Warning, text, TqvRoBot::TextSource::Part);
    else
      Report(Severity::Warning, text);
  });
  // A step's local file passed the owner's access test when the script named
  // it; it is judged again as opened when the transfer starts.
  ftp_->SetLocalOpener([this](int owner, const std::string& path, std::string& name) {
    name = ExtractFileName(path);
    // An owner whose slot has been emptied since the step was queued gets a default handle in
    // place of the folder: with no bot there are no access rights to judge by.
    TqvRoBot* bot = BotBySlot(owner);
    return bot ? OpenJudgedFileFolder(*bot, path, name) : TqvFolderHandle();
  });
  // The web downloads report to the bot that asked; their started and error reports do nothing here.
  getUrl_->OnStarted = [](TqvGetURL&) {};
  getUrl_->OnError = [](TqvGetURL&) {};
  getUrl_->OnFinished = [this](TqvGetURL& downloads) { OnDownloadDone(downloads); };
  // A file a script or a peer named passed its bot's access test when it was
  // named; it is judged again as opened when the download starts.
  getUrl_->OpenJudgedFile = [this](int owner, const std::string& file, std::string& name) {
    name = ExtractFileName(file);
    // Download owners are the slot plus one, so that 0 can mean no owner: owner 4 is the bot in
    // slot 3, and owner 0 gives slot -1, which BotBySlot answers with nullptr.
    TqvRoBot* bot = BotBySlot(owner - 1);
    // No system call has run on this path, so errno would still hold the code of some earlier,
    // unrelated failure.
    if (bot == nullptr) errno = EACCES;
    return bot ? OpenJudgedFileFolder(*bot, file, name) : TqvFolderHandle();
  };
}

// These go while all other members still exist. The mailer's callbacks, for one, use the bot table
// and the technical log, which the implicit member destruction would take down in an order set by
// the class declaration.
TqvBotCentral::~TqvBotCentral() {
  loginManager_.reset();
  mailer_.reset();
  pendingCitizen_.reset();
  pendingAddress_.reset();
}

// ---- slots ------------------------------------------------------------------------

void TqvBotCentral::PutBot(int slot, TqvRoBot* bot) {
  if (slot >= 0 && slot < slotCount_) {
    const auto at = static_cast<std::size_t>(slot);
    // Serial 0 stands for an empty slot.
    const std::uint64_t serial = bot ? bot->Serial : 0;
    // The serial decides, not the pointer, since a new bot may be allocated at the address of a
    // deleted one. Putting the same bot again keeps its work; going from serial 7 to serial 9, or
    // to an empty slot, drops it.
    if (botSerials_[at] != serial) DropSlotWork(slot);
    bots_[at] = bot;
    botSerials_[at] = serial;
  }
  dbCom_->AddBotQueue(slot);
}

// Withdraws what the slot still has waiting. Each facility knows the slot by its own key: the
// plain number, the number plus one for downloads, the number as text for the referees and the
// instance number for address look-ups. Mails are left queued, as they carry their owner's serial
// and are matched against it on delivery. The slot must be in range, which PutBot has checked.
void TqvBotCentral::DropSlotWork(int slot) {
  dns_->DropRequester(slot);
  getUrl_->DropOwner(slot + 1);
  ftp_->DropOwner(slot);
  chess_->DropRequester(RefereeRequester(slot));
  checkers_->DropRequester(RefereeRequester(slot));
  DropCitizenRequests(slot);
  if (const int instance = StrToIntDef(slots_[slot], 0); instance != 0) DropAddressRequests(instance);
}

// Gives nullptr both for an empty slot and for a number out of range. Callers lean on this:
// TickBot asks beyond the last slot, and a requester text that is no number arrives as -1.
TqvRoBot* TqvBotCentral::BotBySlot(int slot) const {
  if (slot < 0 || slot >= slotCount_) return nullptr;
  return bots_[static_cast<std::size_t>(slot)];
}

// For work that can outlive its bot. A mail queued by the bot with serial 7 finds nobody once slot
// 2 holds serial 9, although the slot number still fits.
TqvRoBot* TqvBotCentral::BotBySlot(int slot, std::uint64_t serial) const {
  TqvRoBot* bot = BotBySlot(slot);
  return bot && botSerials_[static_cast<std::size_t>(slot)] == serial ? bot : nullptr;
}

// Brackets and quotes are removed wherever they stand, so "[Guide]" is looked up as Guide. With
// two bots of the same name the lower slot wins. When nothing matches, slot is left as it was.
bool TqvBotCentral::FindBotSlot(const std::string& name, int& slot) const {
  std::string bare = ReplaceAll(ReplaceAll(ReplaceAll(name, "[", ""), "]", ""), "\"", "");
  for (int i = 0; i < slotCount_; ++i) {
    TqvRoBot* bot = BotBySlot(i);
    if (bot && SameText(bot->BotName, bare)) {
      slot = i;
      return true;
    }
  }
  return false;
}

TqvRoBot* TqvBotCentral::BotByName(const std::string& name) const {
  // Left unset on purpose: it is read only after FindBotSlot has returned true and filled it.
  int slot;
  return FindBotSlot(name, slot) ? BotBySlot(slot) : nullptr;
}

namespace {

// Instance numbers below this are looked up in a table indexed by the number.
constexpr int kDirectInstances = 1 << 16;

}  // namespace

// Small instance numbers are answered from a table by index, negative and large ones by binary
// search in the sorted firstSlots_. Both hold just one slot per instance, kept up to date by
// NoteFirstSlot. Number 0 is looked up like the others and gives the first slot that has no
// instance.
int TqvBotCentral::SlotOfInstance(int instance) const {
  if (instance >= 0 && static_cast<std::size_t>(instance) < slotByInstance_.size())
    return slotByInstance_[static_cast<std::size_t>(instance)];
  // The table grows to take in each small number that gets a slot and never shrinks, so a small
  // number past its end has no slot. With 13 entries, instance 40 ends here without a search.
  if (instance >= 0 && instance < kDirectInstances) return -1;
  auto it = std::lower_bound(firstSlots_.begin(), firstSlots_.end(), instance,
                             [](const std::pair<int, int>& entry, int number) { return entry.first < number; });
  return it == firstSlots_.end() || it->first != instance ? -1 : it->second;
}

// Brings both look-up indexes in line with instanceSlots_ for one instance number. The set must
// already be changed when this is called, because its first element is what gets published.
// Inserting at the lower bound keeps firstSlots_ sorted, which the binary search in SlotOfInstance
// depends on.
void TqvBotCentral::NoteFirstSlot(int instance) {
  auto at = std::lower_bound(firstSlots_.begin(), firstSlots_.end(), instance,
                             [](const std::pair<int, int>& entry, int number) { return entry.first < number; });
  const bool listed = at != firstSlots_.end() && at->first == instance;
  auto slots = instanceSlots_.find(instance);
  const bool none = slots == instanceSlots_.end() || slots->second.empty();
  if (none) {
    if (listed) firstSlots_.erase(at);
  } else if (listed) {
    at->second = *slots->second.begin();
  } else {
    firstSlots_.insert(at, {instance, *slots->second.begin()});
  }
  if (instance < 0 || instance >= kDirectInstances) return;
  const auto number = static_cast<std::size_t>(instance);
  if (none) {
    // The entry is only marked empty. A number past the end of the table needs no mark, since
    // SlotOfInstance already answers -1 for it.
    if (number < slotByInstance_.size()) slotByInstance_[number] = -1;
    return;
  }
  // Numbers skipped by the growth are marked as having no slot. Instance 12 on a table of one
  // entry makes it 13 long, with 1 to 11 set to -1. The limit on direct numbers keeps the table at
  // 65536 entries or fewer.
  if (slotByInstance_.size() <= number) slotByInstance_.resize(number + 1, -1);
  slotByInstance_[number] = *slots->second.begin();
}

// Moves a slot from its old instance to a new one, where 0 means none. The slot number is not
// checked here: CreateInstance tests the range, and DestroyInstance takes the slot from
// SlotOfInstance.
void TqvBotCentral::SetSlotInstance(int slot, int instance) {
  const int oldInstance = StrToIntDef(slots_[slot], 0);
  auto old = instanceSlots_.find(oldInstance);
  if (old != instanceSlots_.end()) {
    old->second.erase(slot);
    if (old->second.empty()) instanceSlots_.erase(old);
  }
  slots_.Put(slot, IntToStr(instance));
  instanceSlots_[instance].insert(slot);
  // Both numbers are noted only after both sets are final. If slot 2 goes from 0 to 12, instance 0
  // moves on to its next free slot and instance 12 now leads to slot 2. When the two numbers are
  // equal, the slot was taken out and put back, and the second call changes nothing.
  NoteFirstSlot(oldInstance);
  NoteFirstSlot(instance);
}

TqvRoBot* TqvBotCentral::BotByInstance(int instance) const { return BotBySlot(SlotOfInstance(instance)); }

void TqvBotCentral::RegisterBotName(int slot, const std::string& name) { dbCom_->SetBotName(slot, name); }

std::string TqvBotCentral::SlotText(int slot) const { return slots_[slot]; }

// ---- folders -------------------------------------------------------------------------

void TqvBotCentral::SetChatPath(const std::string& dir) { chatPath_ = NormalizeDirPath(dir); }
void TqvBotCentral::SetObjectsPath(const std::string& dir) { objectsPath_ = NormalizeDirPath(dir); }
void TqvBotCentral::SetPreferencesPath(const std::string& dir) { preferencesPath_ = NormalizeDirPath(dir); }
void TqvBotCentral::SetUserPath(const std::string& dir) { userPath_ = NormalizeDirPath(dir); }
void TqvBotCentral::SetDownloadsPath(const std::string& dir) { downloadsPath_ = NormalizeDirPath(dir); }
void TqvBotCentral::SetAttributesPath(const std::string& dir) { attributesPath_ = NormalizeDirPath(dir); }
void TqvBotCentral::SetWorldPath(const std::string& dir) { worldPath_ = NormalizeDirPath(dir); }
void TqvBotCentral::SetProgramPath(const std::string& dir) {
  programPath_ = NormalizeDirPath(dir);
  // The browser collection holds its own copy of the setting, so a new program folder has to be
  // passed on here.
  browsers_->SetProgramPath(programPath_);
}
void TqvBotCentral::SetTerrainPath(const std::string& dir) { terrainPath_ = NormalizeDirPath(dir); }
void TqvBotCentral::SetReservedPath(const std::string& dir) { reservedPath_ = NormalizeDirPath(dir); }

std::string TqvBotCentral::GetUniverseObjectsDir(const std::string& universe) const {
  return NormalizeDirPath(objectsPath_ + universe);
}
std::string TqvBotCentral::GetUniversePreferencesDir(const std::string& universe) const {
  return NormalizeDirPath(preferencesPath_ + universe);
}
std::string TqvBotCentral::GetUniverseWorldDir(const std::string& universe) const {
  return NormalizeDirPath(worldPath_ + universe);
}
// The parts are joined as they stand, with no separator put after the base path, so that path must
// already end in one: "objects/" with universe "aw" and world "mars" gives "objects/aw/mars/".
std::string TqvBotCentral::GetWorldObjectsDir(const std::string& universe, const std::string& world) const {
  return objectsPath_ + universe + "/" + world + "/";
}
std::string TqvBotCentral::GetWorldTerrainDir(const std::string& universe, const std::string& world) const {
  return terrainPath_ + universe + "/" + world + "/";
}

// ---- SDK wrappers ------------------------------------------------------------------------

void TqvBotCentral::Trace(const std::string& text) {
  if (OnTrace) OnTrace(text);
}

// A blank host is passed as a null pointer, which leaves the choice of universe to the SDK's
// default. On failure both the caller's instance and the slot are set to 0, so neither keeps an
// older number. A slot out of range does not stop the creation; the instance is just not recorded.
int TqvBotCentral::CreateInstance(int slot, const std::string& host, int port, int& instance) {
  std::string h = Trim(host);
  Trace("calling aw_create");
  int rc = aw_create(h.empty() ? nullptr : h.c_str(), port, &instance);
  Trace(Format("%d aw_create, rc %d", instance, rc));
  if (rc != 0) instance = 0;
  if (slot >= 0 && slot < slotCount_) SetSlotInstance(slot, rc == 0 ? instance : 0);
  return rc;
}

int TqvBotCentral::Login(int instance, int citizen, const std::string& privilegePassword,
                         const std::string& application, const std::string& botName) {
  // SDK attributes and calls apply to the currently selected instance, so each wrapper selects its
  // own first; another bot's instance may have been current until now.
  int rc = aw_instance_set(instance);
  if (rc != 0) return rc;
  rc = aw_int_set(AW_LOGIN_OWNER, citizen);
  Trace(Format("%d AW_LOGIN_OWNER, rc %d", instance, rc));
  // Each step runs only while rc is still 0, so the first failure is the code returned and
  // aw_login is not reached. The trace lines are written either way, which makes the later ones
  // repeat that code.
  if (rc == 0) rc = aw_string_set(AW_LOGIN_PRIVILEGE_PASSWORD, privilegePassword.c_str());
  Trace(Format("%d AW_LOGIN_PRIVILEGE_PASSWORD, rc %d", instance, rc));
  if (rc == 0) rc = aw_string_set(AW_LOGIN_APPLICATION, application.c_str());
  Trace(Format("%d AW_LOGIN_APPLICATION, rc %d", instance, rc));
  if (rc == 0) rc = aw_string_set(AW_LOGIN_NAME, botName.c_str());
  Trace(Format("%d AW_LOGIN_NAME, rc %d", instance, rc));
  Trace(Format("%d calling aw_login", instance));
  if (rc == 0) rc = aw_login();
  Trace(Format("%d aw_login, rc %d", instance, rc));
  return rc;
}

int TqvBotCentral::Enter(int instance, const std::string& world, bool global) {
  int rc = aw_instance_set(instance);
  if (rc != 0) return rc;
  // Has to be set before aw_enter, which takes the mode from the attribute and not from an
  // argument.
  aw_bool_set(AW_ENTER_GLOBAL, global ? 1 : 0);
  return aw_enter(world.c_str());
}

int TqvBotCentral::Exit(int instance) {
  int rc = aw_instance_set(instance);
  return rc != 0 ? rc : aw_exit();
}

int TqvBotCentral::DestroyInstance(int instance) {
  int rc = aw_instance_set(instance);
  if (rc == 0) rc = aw_destroy();
  // The slot is released whatever the SDK answered, so a refused destroy does not leave the bot
  // tied to the instance. The SDK's code still goes back to the caller.
  int slot = SlotOfInstance(instance);
  if (slot >= 0) SetSlotInstance(slot, 0);
  return rc;
}

int TqvBotCentral::AvatarClick(int instance, int session) {
  int rc = aw_instance_set(instance);
  return rc != 0 ? rc : aw_avatar_click(session);
}

int TqvBotCentral::SendUrl(int instance, int session, const std::string& url, const std::string& target,
                           const std::string& postData, bool threeD) {
  int rc = aw_instance_set(instance);
  // The attributes are set whatever the selection gave, as the callers expect.
  aw_bool_set(AW_URL_TARGET_3D, threeD ? 1 : 0);
  aw_string_set(AW_URL_POST, postData.c_str());
  if (rc != 0) return rc;
  return aw_url_send(session, url.c_str(), target.c_str());
}

// ---- citizen and address look-ups ------------------------------------------------------------

bool TqvBotCentral::QueueCitizenRequest(std::unique_ptr<TqvCitnumRequest>& request) {
  // Takes the request over in either outcome: it is moved into the queue or destroyed, and the
  // caller's pointer ends up empty. False means that nothing was queued.
  if (!request) return false;
  ++request->Attempts;
  bool duplicate = pendingCitizen_ && request->SameAs(pendingCitizen_.get());
  for (int i = 0; i < citizenQueue_.Count() && !duplicate; ++i)
    duplicate = request->SameAs(static_cast<TqvCitnumRequest*>(citizenQueue_.Objects(i)));
  // Attempts counts every time the request is queued, including the returns from Tick after a
  // missing answer. The call that raises it from 5 to 6 gives the request up.
  if (request->Attempts > 5 || duplicate) {
    request.reset();
    return false;
  }
  std::string key = request->IsByNumber() ? "citnum" : "citname";
  // From here on the list holds the object, until TakeCitizenQueueHead extracts it into
  // pendingCitizen_ or DropCitizenRequests deletes the entry.
  citizenQueue_.AddObject(key, request.release());
  return true;
}

void TqvBotCentral::DropCitizenRequests(int botNumber) {
  if (pendingCitizen_ && pendingCitizen_->BotNumber == botNumber) pendingCitizen_.reset();
  // Runs backwards because a deletion shifts the later entries down; going forwards would skip the
  // one after each deleted entry.
  for (int i = citizenQueue_.Count() - 1; i >= 0; --i)
    if (static_cast<TqvCitnumRequest*>(citizenQueue_.Objects(i))->BotNumber == botNumber) citizenQueue_.Delete(i);
}

// Only a look at the next request: it stays in the queue, and the pointer must not be deleted.
TqvCitnumRequest* TqvBotCentral::CitizenQueueHead() const {
  return citizenQueue_.Count() ? static_cast<TqvCitnumRequest*>(citizenQueue_.Objects(0)) : nullptr;
}

// Makes the head of the queue the one request awaiting an answer; a request still pending is
// destroyed by this. The due time is compared with VrtNow in Tick, so it must come from that
// clock. The returned pointer stays owned by the central.
TqvCitnumRequest* TqvBotCentral::TakeCitizenQueueHead(TDateTime due) {
  if (citizenQueue_.Count() == 0) return nullptr;
  pendingCitizen_.reset(static_cast<TqvCitnumRequest*>(citizenQueue_.Extract(0)));
  pendingCitizenDue_ = due;
  return pendingCitizen_.get();
}

// Empties the pending place, so Tick no longer sees the request as overdue and does not queue it
// again.
std::unique_ptr<TqvCitnumRequest> TqvBotCentral::TakePendingCitizenRequest() { return std::move(pendingCitizen_); }

// Emptying the pending place also lets PumpAddressRequests send the next look-up in its next run.
std::unique_ptr<TqvAddressRequest> TqvBotCentral::TakePendingAddressRequest() { return std::move(pendingAddress_); }

namespace {

// Session numbers belong to a universe, so a request is the same only for the same instance.
bool SameAddressRequest(const TqvAddressRequest* request, int instance, int session) {
  // A null request matches nothing, so the pending one can be passed without a test.
  return request != nullptr && request->Instance == instance && request->Session == session;
}

}  // namespace

// A request for a session already pending or waiting is dropped silently, so repeated questions
// about one avatar cost one look-up. The name plays no part in the comparison.
void TqvBotCentral::QueueAddressRequest(int instance, int session, const std::string& name) {
  if (SameAddressRequest(pendingAddress_.get(), instance, session)) return;
  for (int i = 0; i < addressQueue_.Count(); ++i)
    if (SameAddressRequest(static_cast<TqvAddressRequest*>(addressQueue_.Objects(i)), instance, session)) return;
  addressQueue_.AddObject("", new TqvAddressRequest(instance, name, session));
}

void TqvBotCentral::DropAddressRequests(int instance) {
  if (pendingAddress_ && pendingAddress_->Instance == instance) pendingAddress_.reset();
  for (int i = addressQueue_.Count() - 1; i >= 0; --i)
    if (static_cast<TqvAddressRequest*>(addressQueue_.Objects(i))->Instance == instance) addressQueue_.Delete(i);
}

// Keeps at most one address look-up under way. The spacing is how long an answer is waited for,
// not a gap between look-ups: once a request has been answered and taken, the next one goes out in
// the following run without waiting for the time to pass.
void TqvBotCentral::PumpAddressRequests() {
  TDateTime now = LocalNow();
  if (now >= nextAddressLookup_ && pendingAddress_) {
    nextAddressLookup_ = now + addressSpacing_;
    // An unanswered request goes to the end of the queue, so it cannot block the others. With A
    // pending and B waiting, the queue becomes B, A and B is sent next; if A was alone, it is
    // asked again at once.
    addressQueue_.AddObject("", pendingAddress_.release());
  }
  if (addressQueue_.Count() == 0 || pendingAddress_) return;
  nextAddressLookup_ = now + addressSpacing_;
  pendingAddress_.reset(static_cast<TqvAddressRequest*>(addressQueue_.Extract(0)));
  int rc = aw_instance_set(pendingAddress_->Instance);
  if (rc == 0) rc = aw_address(pendingAddress_->Session);
  // A refused look-up gets no answer, and without the callback none comes at
  // all: the request goes, so it cannot come round again for ever.
  if (rc != 0 || !AddressCallbackActive) pendingAddress_.reset();
}

bool TqvBotCentral::QueueDnsLookup(int requesterSlot, const std::string& tag, const std::string& nameOrAddress) {
  const std::string name = Trim(nameOrAddress);
  // A refusal can mean a full queue or an overlong name, and the result does not say which. The
  // length is tested again below just to choose the trace text.
  if (dns_->Queue(requesterSlot, tag, name)) return true;
  Trace(HostNameLengthFits(name) ? "nsLookup queue full, dropped " + name
                                 : "nsLookup name longer than a host name, dropped " + QuotedForReport(name));
  return false;
}

void TqvBotCentral::OnDnsResult(int requesterSlot, const std::string& tag, const std::string& query,
                                const TStringList& results, int errorCode) {
  // A query that is itself an address was a reverse look-up. Its names are cached and told to each
  // bot in a slot, and the requester then gets its own answer as well. The result of a forward
  // look-up goes to the requester alone.
  if (IsDottedQuad(query)) {
    const std::string names = results.CommaText();
    addressHostRegister_->StoreText(query, names, errorCode);
    for (int i = 0; i < slotCount_; ++i)
      if (TqvRoBot* bot = BotBySlot(i)) bot->OnReverseLookup(query, names, errorCode);
  }
  if (TqvRoBot* bot = BotBySlot(requesterSlot)) bot->OnDnsLookupDone(requesterSlot, tag, query, results, errorCode);
}

// Answers a reverse look-up from the register. The list is cleared first, so a miss leaves it
// empty. Entries without names, such as those of a look-up that found none, count as a miss, and
// the question goes out again.
bool TqvBotCentral::DnsCacheLookup(const std::string& address, TStringList& names) {
  names.Clear();
  const TqvAddressHost* entry = addressHostRegister_->FindEntry(DottedQuadToAddr(address));
  // An entry older than the cache keeps its entries counts as expired, purged or not.
  if (!entry || entry->HostNames.empty() || LocalNow() - entry->TimeStamp >= kAddressHostMaxAgeHours / 24.0)
    return false;
  names.SetCommaText(entry->HostNames);
  return true;
}

void TqvBotCentral::OnDnsError() { Trace("nsLookup Error"); }

void TqvBotCentral::OnDnsSocksError(int code, const std::string& message) {
  Trace(Format("nsLookup SocksError %d - %s", code, message));
}

// ---- the round ----------------------------------------------------------------------------------

void TqvBotCentral::Tick() {
  TDateTime now = VrtNow();
  // First, so that a facility failing further on never keeps the lines back.
  if (tecLog_.FlushDue()) tecLog_.Flush();
  if (OnBeforeTick) OnBeforeTick();
  // A wait of 0 handles the SDK events already there and returns without blocking. The event
  // procedures and callbacks run inside this call, so their effects are in place for the rest of
  // the round.
  lastWaitResult_ = aw_wait(0);
  if (OnAfterTick) OnAfterTick();
  if (pendingCitizen_ && pendingCitizenDue_ <= now) {
    // The request is moved out before it is queued again. Were it still pending,
    // QueueCitizenRequest would compare it with itself and drop it as a duplicate.
    std::unique_ptr<TqvCitnumRequest> overdue = std::move(pendingCitizen_);
    QueueCitizenRequest(overdue);
  }
  PumpAddressRequests();
  // The disconnect is looked at before the connect, so when both have been asked for, the server
  // closes and opens again within the same round.
  if (dbCom_->TakeServerDisconnect() && server_) server_->Close();
  dbCom_->ReadFolder();
  if (server_) {
    server_->Tick();
    if (dbCom_->TakeServerConnect() && dbCom_->GetServerPort() > 0) server_->Open(dbCom_->GetServerPort());
  }
  if (client_) client_->Tick();
  getUrl_->Tick();
  if (mailer_) mailer_->Tick();
  chess_->ProcessRequests();
  checkers_->ProcessRequests();
  dns_->Tick();
  // Uses the same age limit as DnsCacheLookup, which tests the age itself and so does not depend
  // on when this last ran.
  addressHostRegister_->Purge(kAddressHostMaxAgeHours);
  ftp_->Tick();
}

// ---- facilities ------------------------------------------------------------------------------------

std::string TqvBotCentral::RefereeRequester(int slot) { return IntToStr(slot); }

// Reverses RefereeRequester. A text that is no number becomes -1, which is no slot.
TqvRoBot* TqvBotCentral::BotOfRefereeRequester(const std::string& requester) const {
  return BotBySlot(StrToIntDef(requester, -1));
}

// A failing script handler must not end the central's tick: it is logged on its bot.
void TqvBotCentral::OnChessMove(const std::string& slotText, const std::string& gameKey,
                                const std::string& answer) {
  TqvRoBot* bot = BotOfRefereeRequester(slotText);
  if (!bot) return;
  try {
    bot->RaiseChessEvent(slotText, gameKey, answer);
  } catch (const std::exception& e) {
    bot->ReportHandlerError("OnChessMove", e);
  }
}

void TqvBotCentral::OnCheckersMove(const std::string& slotText, const std::string& gameKey,
                                   const std::string& answer) {
  TqvRoBot* bot = BotOfRefereeRequester(slotText);
  if (!bot) return;
  try {
    bot->RaiseCheckersEvent(slotText, gameKey, answer);
  } catch (const std::exception& e) {
    bot->ReportHandlerError("OnCheckersMove", e);
  }
}

void TqvBotCentral::OnDownloadDone(TqvGetURL& downloads) {
  int owner = downloads.GetLastOwner();
  if (owner == 0) return;  // the queue frees the context
  TqvRoBot* bot = BotBySlot(owner - 1);
  // Returns before TakeContext, so the context is handed over only when there is a bot to receive
  // it.
  if (!bot) return;
  // The report runs between rounds: a failing handler must not end the service.
  try {
    bot->DownloadFinished(downloads.GetLastUrl(), downloads.GetLastFile(), downloads.TakeContext(),
                          downloads.GetLastByteCount(), downloads.GetLastMessage(), downloads.GetLastTag());
  } catch (const std::exception& e) {
    bot->ReportHandlerError("OnDownloadDone", e);
  }
}

void TqvBotCentral::OnMailEvent(const TqvEmail& mail, const std::string& word) {
  // The host's hook hears of each mail event first, even when the bot that sent the mail is gone.
  if (OnMail) {
    try {
      OnMail(mail.BotName, mail.Tag, word, mail.Id);
    } catch (const std::exception&) {
      // A host's hook must not stop the mailer.
    }
  }
  // A mail can wait in the queue longer than its bot lives, hence the look-up by serial as well as
  // slot.
  TqvRoBot* bot = BotBySlot(mail.Owner, mail.OwnerSerial);
  if (!bot) return;
  try {
    bot->RaiseMailEvent(mail.Tag, word, mail.Id);
  } catch (const std::exception& e) {
    bot->ReportHandlerError("OnMailEvent", e);
  }
}

void TqvBotCentral::CreateMailer() {
  mailer_ = std::make_unique<TqvMailer>(
      [this](const TqvEmail& mail, const std::string& word) { OnMailEvent(mail, word); });
  // A script sees only the failure's word: the reason goes to its bot's technical log.
  mailer_->OnFailure = [this](const TqvEmail& mail, const std::string& text) {
    if (TqvRoBot* bot = BotBySlot(mail.Owner, mail.OwnerSerial))
      bot->Report(Severity::Warning, text, TqvRoBot::TextSource::Part);
    else
      Report(Severity::Warning, text);
  };
  // An attachment passed its bot's access test when the script named it; it
  // is judged again as opened when the mail is sent.
  mailer_->OpenAttachment = [this](const TqvEmail& mail, const std::string& path, int& error) {
    TqvRoBot* bot = BotBySlot(mail.Owner, mail.OwnerSerial);
    std::string name;
    // The file is then opened by name through this folder handle instead of by its full path. The
    // handle lives until the return, so closing it cannot change errno before the next statement
    // but one reads it.
    const TqvFolderHandle folder = bot ? OpenJudgedFileFolder(*bot, path, name) : TqvFolderHandle();
    const int fd = folder.IsOpen() ? folder.OpenFileForRead(name) : -1;
    // Without a bot no open was tried and errno would mean nothing, so the code is set to a
    // refusal. On success it is 0, and the descriptor passes to the mailer, as nothing here closes
    // it.
    error = fd < 0 ? (bot ? errno : EACCES) : 0;
    return fd;
  };
}

void TqvBotCentral::OnFtpJobDone(int ownerSlot, int jobId, const std::string& error, int code, int filesReceived,
                                 int filesSent) {
  // The slot number alone is enough here, since PutBot drops a slot's FTP jobs whenever its bot
  // changes.
  TqvRoBot* bot = BotBySlot(ownerSlot);
  if (!bot) return;
  // The report runs between rounds: a failing script handler must not end the service.
  try {
    bot->OnFtpJobDone(jobId, code, filesReceived, filesSent, error);
  } catch (const std::exception& e) {
    bot->ReportHandlerError("OnFtpJobDone", e);
  }
}

// The server is only set up, not listening: the port is opened by Tick on a connect request or by
// OpenServerListener.
void TqvBotCentral::CreateServer() {
  server_ = std::make_unique<TqvServer>();
  server_->OnTrace = [this](const std::string& connection, const std::string& roles, const std::string& detail,
                            const std::string& word, TDateTime time, const std::string& line) {
    OnServerTrace(connection, roles, detail, word, time, line);
  };
  server_->OnLine = [this](int mode, const std::string& botName, const std::string& connection,
                           const std::string& line) { OnServerLine(mode, botName, connection, line); };
  server_->OnReport = [this](Severity severity, const std::string& text) { Report(severity, text); };
  server_->OnRolesChanged = [this](const std::string& connection, const std::string& rolesBefore,
                                   const std::string& rolesNow) {
    OnServerRolesChanged(connection, rolesBefore, rolesNow);
  };
}

void TqvBotCentral::CreateClient() {
  client_ = std::make_unique<TqvClient>();
  client_->OnEvent = [this](bool loggedIn, const std::string& word, const std::string& text) {
    OnClientEvent(loggedIn, word, text);
  };
}

bool TqvBotCentral::IsNameInList(const std::string& name, const TStringList& list) {
  // Without this test an empty name would match a blank line in the list.
  if (name.empty()) return false;
  for (int i = 0; i < list.Count(); ++i)
    if (SameText(list[i], name)) return true;
  return false;
}

// The parts are not written in the order of the parameters: login "bob" with a to e as 1 to 5
// gives "4,5,bob=1,2;3;". Nothing is escaped, so a comma or semicolon inside a part reads as a
// separator.
std::string TqvBotCentral::FormatAccountRecord(const std::string& login, const std::string& a, const std::string& b,
                                               const std::string& c, const std::string& d, const std::string& e) {
  return d + "," + e + "," + login + "=" + a + "," + b + ";" + c + ";";
}

void TqvBotCentral::SetIdentity(const std::string& title, const std::string& version, const std::string& webAddress,
                                const std::string& email, const std::string& notice) {
  productTitle_ = title;
  productVersion_ = version;
  webAddress_ = webAddress;
  email_ = email;
  notice_ = notice;
  tecLog_.SetIdentity(title + " " + version, notice, email);
}

void TqvBotCentral::Report(Severity severity, const std::string& text) {
  Journal(severity, text);
  tecLog_.Line(text);
}

// The program folder is handed over as it is at this moment, so SetProgramPath has to come first;
// a later change of folder reaches the log only with the next call.
void TqvBotCentral::SetTecLogOn(bool on) { tecLog_.SetOn(on, programPath_); }

// ---- the service's view -------------------------------------------------------------------------

void TqvBotCentral::TickBot(int slot) {
  // The crew ticks in slot order, and a bot's lines are rarely in the cache
  // by its turn: the next bot's objects and the one after's own lines are
  // asked for while this one ticks.
  if (const TqvRoBot* next = BotBySlot(slot + 1)) next->WarmForTick(true);
  // Near the end of the crew these slots do not exist, and BotBySlot then gives nullptr, so the
  // last two bots need no special case.
  if (const TqvRoBot* after = BotBySlot(slot + 2)) after->WarmForTick(false);
  if (TqvRoBot* bot = BotBySlot(slot)) bot->Tick();
}

int TqvBotCentral::ServerPort() const { return server_ ? server_->GetPort() : 0; }

void TqvBotCentral::OpenServerListener(int port) {
  if (server_) server_->Open(port);
}

void TqvBotCentral::CloseServerListener() {
  if (server_) server_->Close();
}

void TqvBotCentral::ConnectBotClient(int slot) {
  TqvRoBot* bot = BotBySlot(slot);
  TqvClient* c = bot ? bot->Client() : nullptr;
  // Connects only when host, port and login have all been filled in; a bot with an unfinished
  // client setup is passed over silently.
  if (c && !c->GetHost().empty() && c->GetPort() > 0 && !c->GetLogin().empty()) c->Connect(c->GetHost(), c->GetPort());
}

void TqvBotCentral::DisconnectBotClient(int slot) {
  TqvRoBot* bot = BotBySlot(slot);
  if (bot && bot->Client()) bot->Client()->Disconnect();
}

void TqvBotCentral::DisconnectCentralClient() {
  if (client_) client_->Disconnect();
}

void TqvBotCentral::TakeBotOffline(int slot) {
  if (TqvRoBot* bot = BotBySlot(slot)) bot->GoOffline();
}

// Storing nullptr also withdraws the work the slot had waiting. The bot object is not destroyed
// here, as the slots hold plain pointers.
void TqvBotCentral::ClearSlot(int slot) { PutBot(slot, nullptr); }

}  // namespace qv
