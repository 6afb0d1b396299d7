// TqvBotCentral: the hub the crew shares. It holds the bot slots and finds
// bots by slot, name and SDK instance; wraps the SDK calls that create, log
// in, enter, leave and destroy instances; serialises the crew's citizen and
// address look-ups; owns the shared facilities and runs them once per round.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bot/tec_log.h"
#include "core/clock.h"
#include "core/report.h"
#include "core/string_list.h"
#include "service/service_central.h"

namespace qv {

class TqvRoBot;
class TqvCitnumRequest;
class TqvAddressRequest;
class TqvCitnumRegister;
class TqvAddressRegister;
class TqvAddressHostRegister;
class TqvUniProfile;
class TqvBrowserCollection;
class TqvServer;
class TqvClient;
class TqvClientLoginManager;
class TqvKw88DBComIn;
class TqvGetURL;
class TqvFTP;
class TqvMailer;
class TqvEmail;
class TqvDNSLookup;
class TqvChessCentral;
class TqvCheckersCentral;
class TqvAWZipper;
class TqvCachePruner;

// Look-ups the chat and the scripts may have waiting in the crew's citizen
// queue at once; more are refused and logged.
inline constexpr int kMaxWaitingCitizenLookups = 1000;

class TqvBotCentral : public TqvServiceCentral {
 public:
  TqvBotCentral(int slotCount, int timerInterval);
  ~TqvBotCentral() override;
  TqvBotCentral(const TqvBotCentral&) = delete;
  TqvBotCentral& operator=(const TqvBotCentral&) = delete;
  // The service's tick interval in milliseconds, as the central was made with.
  int TimerInterval() const { return timerInterval_; }

  // ---- slots -------------------------------------------------------------
  // A slot given another bot, or none, drops the work the bot before left
  // waiting (DropSlotWork). Bots are told apart by their serials, so a bot
  // made at the address of the one before is another bot all the same.
  void PutBot(int slot, TqvRoBot* bot);
  TqvRoBot* BotBySlot(int slot) const;
  // The bot of that slot while it is still the one of that serial: work
  // queued by a bot reports to it alone, not to one that took its slot since.
  TqvRoBot* BotBySlot(int slot, std::uint64_t serial) const;
  bool FindBotSlot(const std::string& name, int& slot) const;
  TqvRoBot* BotByName(const std::string& name) const;
  int SlotOfInstance(int instance) const;
  TqvRoBot* BotByInstance(int instance) const;
  void RegisterBotName(int slot, const std::string& name);

  // ---- folders (stored with a trailing "/") ----------------------------------
  void SetChatPath(const std::string& dir);
  void SetObjectsPath(const std::string& dir);
  void SetPreferencesPath(const std::string& dir);
  void SetUserPath(const std::string& dir);
  void SetDownloadsPath(const std::string& dir);
  void SetAttributesPath(const std::string& dir);
  void SetWorldPath(const std::string& dir);
  void SetProgramPath(const std::string& dir);
  void SetTerrainPath(const std::string& dir);
  void SetReservedPath(const std::string& dir);
  const std::string& ChatPath() const { return chatPath_; }
  const std::string& ObjectsPath() const { return objectsPath_; }
  const std::string& PreferencesPath() const { return preferencesPath_; }
  const std::string& UserPath() const { return userPath_; }
  const std::string& DownloadsPath() const { return downloadsPath_; }
  const std::string& AttributesPath() const { return attributesPath_; }
  const std::string& WorldPath() const { return worldPath_; }
  const std::string& ProgramPath() const { return programPath_; }
  const std::string& TerrainPath() const { return terrainPath_; }
  const std::string& ReservedPath() const { return reservedPath_; }
  std::string GetUniverseObjectsDir(const std::string& universe) const;
  std::string GetUniversePreferencesDir(const std::string& universe) const;
  std::string GetUniverseWorldDir(const std::string& universe) const;
  std::string GetWorldObjectsDir(const std::string& universe, const std::string& world) const;
  std::string GetWorldTerrainDir(const std::string& universe, const std::string& world) const;

  // ---- SDK wrappers: each answers the SDK's result code ------------------------
  int CreateInstance(int slot, const std::string& host, int port, int& instance);
  int Login(int instance, int citizen, const std::string& privilegePassword, const std::string& application,
            const std::string& botName);
  int Enter(int instance, const std::string& world, bool global);
  int Exit(int instance);
  int DestroyInstance(int instance);
  int AvatarClick(int instance, int session);
  int SendUrl(int instance, int session, const std::string& url, const std::string& target,
              const std::string& postData, bool threeD);

  // ---- citizen and address look-ups ------------------------------------------------
  // Takes the request; false (request freed, variable cleared) for a duplicate
  // or a request past its fifth attempt.
  bool QueueCitizenRequest(std::unique_ptr<TqvCitnumRequest>& request);
  void DropCitizenRequests(int botNumber);
  // A request already queued or pending for the same instance and session is not queued again.
  void QueueAddressRequest(int instance, int session, const std::string& name);
  // Frees the pending and queued address requests of an instance.
  void DropAddressRequests(int instance);
  // False when the DNS queue refused it (full, or full of this requester's).
  bool QueueDnsLookup(int requesterSlot, const std::string& tag, const std::string& nameOrAddress);
  // The DNS queue's relays: a reverse answer goes into the address-host cache
  // and to every bot, every answer to the bot that asked.
  void OnDnsResult(int requesterSlot, const std::string& tag, const std::string& query, const TStringList& results,
                   int errorCode);
  // Fills names from the address-host cache; true when it knows the address.
  bool DnsCacheLookup(const std::string& address, TStringList& names);
  void OnDnsError();
  void OnDnsSocksError(int code, const std::string& message);
  // The queue head and the pending request, for the bots' sending step.
  TqvCitnumRequest* CitizenQueueHead() const;
  bool CitizenQueueEmpty() const { return citizenQueue_.Count() == 0; }
  // Moves the queue head to pending with the given due time and returns it.
  TqvCitnumRequest* TakeCitizenQueueHead(TDateTime due);
  TqvCitnumRequest* PendingCitizenRequest() const { return pendingCitizen_.get(); }
  std::unique_ptr<TqvCitnumRequest> TakePendingCitizenRequest();
  TqvAddressRequest* PendingAddressRequest() const { return pendingAddress_.get(); }
  std::unique_ptr<TqvAddressRequest> TakePendingAddressRequest();
  int AddressQueueCount() const { return addressQueue_.Count(); }
  int CitizenQueueCount() const { return citizenQueue_.Count(); }
  // The chat and the scripts queue no more look-ups once this holds.
  bool CitizenQueueFull() const { return CitizenQueueCount() >= kMaxWaitingCitizenLookups; }

  // ---- the round ---------------------------------------------------------------
  void Tick() override;
  int LastWaitResult() const { return lastWaitResult_; }
  void Trace(const std::string& text);

  // ---- facilities ------------------------------------------------------------------
  void CreateMailer();
  // The link's server and the central's own client, with their sinks below.
  void CreateServer();
  void CreateClient();
  // ---- the link's message hub (link/central_messages.cpp) ----------------------------
  // The server's trace sink carries out the messages of the lines read (the
  // line comes whole; the detail shows it masked) and sends the notices of
  // logins and disconnections; its line sink hands lines to the bots.
  void OnServerTrace(const std::string& connection, const std::string& roles, const std::string& detail,
                     const std::string& word, TDateTime time, const std::string& line);
  void OnServerLine(int mode, const std::string& botName, const std::string& connection, const std::string& line);
  // A live peer's roles changed with its account: the bots and masters hear
  // it go ("XSD_") and, when it is still announced, come back ("XSA_").
  void OnServerRolesChanged(const std::string& connection, const std::string& rolesBefore,
                            const std::string& rolesNow);
  // The central client's sink: it obeys the server's "SRE" and "SRC" orders.
  void OnClientEvent(bool loggedIn, const std::string& word, const std::string& text);
  TqvCitnumRegister& CitnumRegister() { return *citnumRegister_; }
  TqvAddressRegister& AddressRegister() { return *addressRegister_; }
  TqvAddressHostRegister& AddressHostRegister() { return *addressHostRegister_; }
  TqvUniProfile& Profiles() { return *profiles_; }
  // Local browsers: their folders, languages and window titles.
  TqvBrowserCollection& Browsers() { return *browsers_; }
  TqvKw88DBComIn& DBCom() { return *dbCom_; }
  TqvGetURL& Downloads() { return *getUrl_; }
  TqvFTP& Ftp() { return *ftp_; }
  TqvDNSLookup& Dns() { return *dns_; }
  TqvClientLoginManager& LoginManager() { return *loginManager_; }
  TqvMailer* Mailer() const { return mailer_.get(); }
  TqvAWZipper& Zipper() { return *zipper_; }
  // The object and terrain caches' upkeep, shared by every bot's world entry.
  TqvCachePruner& CachePruner() { return *cachePruner_; }
  TqvChessCentral& Chess() { return *chess_; }
  TqvCheckersCentral& Checkers() { return *checkers_; }
  // The requester text a slot's bot gives the referees; the answer sinks and
  // DropSlotWork read it back.
  static std::string RefereeRequester(int slot);
  // The referees' answer sinks: the bot of the slot the requester text names
  // (requester, game key, answer); a missing bot is ignored.
  void OnChessMove(const std::string& slotText, const std::string& gameKey, const std::string& answer);
  void OnCheckersMove(const std::string& slotText, const std::string& gameKey, const std::string& answer);
  // The web downloads' finished report: the bot of slot (owner - 1) gets the
  // download and its context object; without one the context is freed.
  void OnDownloadDone(TqvGetURL& downloads);
  // The mailer's relay: the mail-event hook first (bot name, tag, result
  // word, mail id), then the bot that queued the mail; the bot's failure is
  // logged on it.
  void OnMailEvent(const TqvEmail& mail, const std::string& word);
  // The FTP queue's report of a finished job: the bot of the owner slot gets
  // the job id, the code (0 or -1), the counts and the error text.
  void OnFtpJobDone(int ownerSlot, int jobId, const std::string& error, int code, int filesReceived, int filesSent);
  TqvServer* Server() const { return server_.get(); }
  TqvClient* Client() const { return client_.get(); }
  void SetSqlMaxRows(int rows) { sqlMaxRows_ = rows; }
  int SqlMaxRows() const { return sqlMaxRows_; }
  void SetFileAccessRestricted(bool on) { fileAccessRestricted_ = on; }
  bool FileAccessRestricted() const { return fileAccessRestricted_; }
  void SetBrowserName(const std::string& name) { browserName_ = name; }
  const std::string& BrowserName() const { return browserName_; }
  static bool IsNameInList(const std::string& name, const TStringList& list);
  static std::string FormatAccountRecord(const std::string& login, const std::string& a, const std::string& b,
                                         const std::string& c, const std::string& d, const std::string& e);

  // ---- identity and the technical log -------------------------------------------------
  void SetIdentity(const std::string& title, const std::string& version, const std::string& webAddress,
                   const std::string& email, const std::string& notice);
  const std::string& ProductTitle() const { return productTitle_; }
  const std::string& ProductVersion() const { return productVersion_; }
  const std::string& WebAddress() const { return webAddress_; }
  const std::string& Email() const { return email_; }
  const std::string& Notice() const { return notice_; }
  void SetTecLogOn(bool on) override;
  void TecLogLine(const std::string& text) { tecLog_.Line(text); }
  // An operator report of the crew: on the journal at its level and in the technical log.
  void Report(Severity severity, const std::string& text);
  void FlushTecLog() { tecLog_.Flush(); }
  TqvTecLog& TecLog() { return tecLog_; }

  // ---- callback state (set by the SDK dispatch) --------------------------------------
  bool LoginCallbackActive = false;
  bool EnterCallbackActive = false;
  bool CitizenCallbackActive = false;
  bool WorldListCallbackActive = false;
  bool UserListCallbackActive = false;
  bool ObjectResultCallbackActive = false;
  bool AddressCallbackActive = false;
  void (*EjectionProcedure)(int) = nullptr;
  void (*EjectResultProcedure)(int) = nullptr;

  // ---- hooks (none installed by the service) ---------------------------------------
  std::function<void()> OnBeforeTick;
  std::function<void()> OnAfterTick;
  std::function<void(const std::string&)> OnTrace;
  std::function<void(const std::string& botName, const std::string& tag, const std::string& word,
                     const std::string& mailId)>
      OnMail;

  // ---- the service's view (TqvServiceCentral) -----------------------------------
  int SlotCount() const override { return slotCount_; }
  bool HasBot(int slot) const override { return BotBySlot(slot) != nullptr; }
  void TickBot(int slot) override;
  int ServerPort() const override;
  void OpenServerListener(int port) override;
  void CloseServerListener() override;
  void ConnectBotClient(int slot) override;
  void DisconnectBotClient(int slot) override;
  void DisconnectCentralClient() override;
  void TakeBotOffline(int slot) override;
  void ClearSlot(int slot) override;

 private:
  void PumpAddressRequests();
  // The slot's bot is gone: its DNS look-ups, downloads, FTP jobs, referee
  // requests, citizen look-ups and its instance's address look-ups waiting
  // are dropped, and the answers of those under way reach no bot, so a bot
  // taking the slot starts with its whole share and none of them.
  void DropSlotWork(int slot);
  std::string SlotText(int slot) const;
  TqvRoBot* BotOfRefereeRequester(const std::string& requester) const;
  // The slot's instance number (0: none), in slots_ and instanceSlots_ alike.
  void SetSlotInstance(int slot, int instance);

  int slotCount_;
  TStringList slots_;  // instance number as text
  // The bot of each slot (not owned), by slot: every event's hearers are found
  // here, 8 bytes a slot rather than a 40-byte list entry.
  std::vector<TqvRoBot*> bots_;
  // The serial of each slot's bot (0: none), read without touching a bot that may be gone.
  std::vector<std::uint64_t> botSerials_;
  // The slots of each instance number ("0": no instance), kept with slots_:
  // every SDK event is routed by its instance.
  std::map<int, std::set<int>> instanceSlots_;
  // Each instance number with its first slot in instanceSlots_, sorted by the
  // number: a delivery's bot is found in one small array, not through the tree.
  std::vector<std::pair<int, int>> firstSlots_;
  // The same for small instance numbers, indexed by the number (-1: none): the
  // platform numbers its instances from 1, and every delivery asks.
  std::vector<int> slotByInstance_;
  // firstSlots_ takes the instance's entry of instanceSlots_ again.
  void NoteFirstSlot(int instance);
  std::unique_ptr<TqvCitnumRequest> pendingCitizen_;
  TDateTime pendingCitizenDue_ = 0;
  std::unique_ptr<TqvAddressRequest> pendingAddress_;
  TDateTime nextAddressLookup_ = 0;  // local clock
  TDateTime addressSpacing_ = 5.0 / 86400.0;
  int lastWaitResult_ = 0;
  int timerInterval_;
  std::string chatPath_, objectsPath_, preferencesPath_, worldPath_, userPath_, downloadsPath_, attributesPath_;
  std::string programPath_, terrainPath_, reservedPath_;
  std::string browserName_;
  TqvTecLog tecLog_;
  std::string productTitle_, productVersion_, webAddress_, email_, notice_;
  bool fileAccessRestricted_ = false;
  int sqlMaxRows_ = 0;
  TqvOList citizenQueue_;  // "citname"/"citnum" with the owned request
  TqvOList addressQueue_;  // owned requests
  std::unique_ptr<TqvCitnumRegister> citnumRegister_;
  std::unique_ptr<TqvAddressRegister> addressRegister_;
  std::unique_ptr<TqvAddressHostRegister> addressHostRegister_;
  std::unique_ptr<TqvUniProfile> profiles_;
  std::unique_ptr<TqvBrowserCollection> browsers_;
  std::unique_ptr<TqvMailer> mailer_;
  std::unique_ptr<TqvServer> server_;
  std::unique_ptr<TqvClient> client_;
  std::unique_ptr<TqvDNSLookup> dns_;
  std::unique_ptr<TqvClientLoginManager> loginManager_;
  std::unique_ptr<TqvGetURL> getUrl_;
  std::unique_ptr<TqvKw88DBComIn> dbCom_;
  std::unique_ptr<TqvChessCentral> chess_;
  std::unique_ptr<TqvCheckersCentral> checkers_;
  std::unique_ptr<TqvAWZipper> zipper_;
  std::unique_ptr<TqvCachePruner> cachePruner_;
  std::unique_ptr<TqvFTP> ftp_;
};

}  // namespace qv
