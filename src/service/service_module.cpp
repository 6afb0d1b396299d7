#include "service/service_module.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string_view>

#include "bot/aw_event_dispatch.h"
#include "core/dates.h"
#include "core/exceptions.h"
#include "core/file_io.h"
#include "core/numbers.h"
#include "core/reason_texts.h"
#include "core/text.h"
#include "platform/aw/aw.h"
#include "platform/service/event_loop.h"
#include "bot/robot.h"
#include "dialogue/dialect_pool.h"
#include "service/service_central.h"
#include "core/paths.h"

namespace qv {

namespace {

struct EventInstall {
  int event;
  AW_EVENT_HANDLER procedure;
};

// The order in which the event procedures are installed.
const EventInstall kEventInstallOrder[] = {
    {13, OnAwEventWorldDisconnect}, {11, OnAwEventWorldAttributes}, {9, OnAwEventUniverseAttributes},
    {6, OnAwEventChat},             {0, OnAwEventAvatarAdd},        {1, OnAwEventAvatarChange},
    {2, OnAwEventAvatarDelete},     {12, OnAwEventWorldInfo},       {20, OnAwEventAvatarClick},
    {18, OnAwEventObjectClick},     {19, OnAwEventObjectSelect},    {21, OnAwEventUrl},
    {23, OnAwEventTeleport},        {29, OnAwEventConsoleMessage},  {26, OnAwEventTerrainBegin},
    {27, OnAwEventTerrainData},     {28, OnAwEventTerrainEnd},      {30, OnAwEventTerrainChanged},
};

}  // namespace

TdtmSrvcQvlBot2::TdtmSrvcQvlBot2(const std::string& exeDir)
    : loop_(std::make_unique<EventLoop>()) {
  SdkReady = false;
  ExeDir = WithTrailingSlash(exeDir);
  IniPath = ExeDir + "qvbot.ini";
  StartTime = VrtNow();
  StartWaitUntil = StartTime;
}

TdtmSrvcQvlBot2::~TdtmSrvcQvlBot2() {
  GoOffline();
  TearDown();
  if (bugFd_ >= 0) ::close(bugFd_);
}

void TdtmSrvcQvlBot2::EventLogLine(const std::string& text) { EventLogLine(Severity::Info, text); }

void TdtmSrvcQvlBot2::EventLogLine(Severity severity, const std::string& text) {
  if (OnEventLog) {
    OnEventLog(text);
  } else {
    Journal(severity, text);
  }
}

std::string TdtmSrvcQvlBot2::BeforeInstall() { return kInstalledDisplayName; }

bool TdtmSrvcQvlBot2::Start() {
  if (!central_ && !ReadSettings()) return false;
  return GoOnline();
}

bool TdtmSrvcQvlBot2::Continue() { return Start(); }

bool TdtmSrvcQvlBot2::Pause() { return GoOffline(); }

bool TdtmSrvcQvlBot2::Stop() {
  GoOffline();
  TearDown();
  return true;
}

bool TdtmSrvcQvlBot2::GoOnline() {
  if (!central_) return false;
  if (!SdkReady) {
    int rc = aw_init(kSdkBuild);
    SdkReady = rc == 0;
    EventLogLine(Format("aw_init, rc %d", rc));
    if (!SdkReady) return false;
  }
  for (const EventInstall& e : kEventInstallOrder) {
    if (aw_event_set(e.event, e.procedure) != 0) return false;
  }
  EnableAwLoginCallback(true);
  EnableAwEnterCallback(true);
  EnableAwCitizenCallback(true);
  EnableAwWorldListCallbacks(true);
  EnableAwObjectResultCallback(true);
  EnableAwAddressCallback(true);
  EnableAwQueryHandlers(true);
  EnableAwTerrainCallbacks(true);
  EnableAwWorldEjectionCallback(true);
  EnableAwWorldEjectResultCallback(true);
  StartWaitGate = StartWait > 0;
  if (central_->ServerPort() > 0) central_->OpenServerListener(central_->ServerPort());
  int bots = central_->SlotCount() - 5;
  for (int i = 0; i < bots; ++i)
    if (central_->HasBot(i)) central_->ConnectBotClient(i);
  return true;
}

bool TdtmSrvcQvlBot2::GoOffline() {
  if (central_) {
    int bots = central_->SlotCount() - 5;
    for (int i = 0; i < bots; ++i)
      if (central_->HasBot(i)) central_->DisconnectBotClient(i);
    central_->DisconnectCentralClient();
    central_->CloseServerListener();
    central_->SetTecLogOn(false);
    for (int i = 0; i < bots; ++i) {
      if (!central_->HasBot(i)) continue;
      // One bot's failure must not keep the others online or stop the SDK's end.
      try {
        central_->TakeBotOffline(i);
      } catch (const std::exception& e) {
        EventLogLine(Severity::Warning, "Bot " + IntToStr(i + 1) + " going offline: " + e.what());
      }
    }
  }
  if (SdkReady) {
    aw_term();
    EventLogLine("aw_term");
  }
  SdkReady = false;
  return true;
}

void TdtmSrvcQvlBot2::TearDown() {
  if (central_) {
    central_->SetTecLogOn(false);
    for (int i = 0; i < central_->SlotCount(); ++i)
      if (central_->HasBot(i)) central_->ClearSlot(i);
  }
  bots_.clear();
  tecLogReady_ = false;
  pendingTecLines_.clear();
  dialectPool_.reset();
  reasonTexts_.reset();
  SetAwEventCentral(nullptr);
  botCentral_ = nullptr;
  central_.reset();
}

void TdtmSrvcQvlBot2::SetApplicationTitle(const std::string& title) {
  if (title == applicationTitle_) return;
  applicationTitle_ = title;
  if (OnTitleChanged) OnTitleChanged(title);
}

void TdtmSrvcQvlBot2::RunTicks(std::string& context) {
  context = "Facilities - ";
  if (central_) central_->Tick();
  int bots = central_ ? central_->SlotCount() - 5 : 0;
  for (int i = 0; i < bots && central_; ++i) {
    if (!central_->HasBot(i)) continue;
    // The bot's name goes into the context only for a report: a crew ticks every round.
    try {
      central_->TickBot(i);
    } catch (...) {
      context = "Bot " + IntToStr(i + 1) + " - ";
      throw;
    }
  }
}

std::int64_t TdtmSrvcQvlBot2::RunRound() {
  TDateTime now = VrtNow();
  TDateTime due = now + TimerInterval / 86400000.0;
  int hour, minute, second, ms;
  DecodeTime(now, hour, minute, second, ms);
  SetApplicationTitle(Title + "  " + Format("%.2d:%.2d", hour, minute));
  if (StartWaitGate && StartWaitUntil < now) StartWaitGate = false;
  // While the SDK is down (paused) the ticks would only meet failed calls and back-offs.
  if (!StartWaitGate && SdkReady) RunGuarded([this](std::string& context) { RunTicks(context); }, "");
  if (OnRound) RunGuarded([this](std::string&) { OnRound(); }, "Round - ");
  RunGuarded([this](std::string&) { loop_->Pump(0); }, "Control - ");
  std::int64_t sleepMs = Round((due - VrtNow()) * 86400000.0);
  return sleepMs < 1 ? 1 : sleepMs;
}

void TdtmSrvcQvlBot2::Execute() {
  // bug.txt is made only when there is a failure to write into it.
  // A stop that came while the service started ends it before any round.
  RunGuarded([this](std::string&) { loop_->Pump(0); }, "Control - ");
  while (!terminated_) {
    std::int64_t sleepMs = RunRound();
    if (terminated_) break;
    Clock& clock = CurrentClock();
    if (!clock.IsRealtime()) {
      clock.SleepMs(sleepMs);
      continue;
    }
    // Wait for the next round, handling control requests and hand-overs as they arrive.
    std::int64_t until = clock.TickMs() + sleepMs;
    for (std::int64_t left = sleepMs; left > 0 && !terminated_; left = until - clock.TickMs())
      RunGuarded([this, left](std::string&) { loop_->Pump(static_cast<int>(left)); }, "Control - ");
  }
}

void TdtmSrvcQvlBot2::RunGuarded(const std::function<void(std::string&)>& part, std::string context) {
  try {
    part(context);
  } catch (const std::exception& e) {
    WriteBugReport(context, e.what());
    throw;
  } catch (...) {
    WriteBugReport(context, "unknown exception");
    throw;
  }
}

void TdtmSrvcQvlBot2::WriteBugReport(const std::string& context, const std::string& message) {
  if (bugFd_ < 0) {
    std::string problem;
    bugFd_ = OpenFileForAppend(ExeDir + "bug.txt", 0600, &problem);
    if (bugFd_ < 0) EventLogLine(Severity::Error, "cannot write " + ExeDir + "bug.txt: " + problem);
  }
  TDateTime t = VrtNow();
  std::string text;
  for (int i = 0; i < RecentLines.Count(); ++i) text += RecentLines[i] + "\r\n";
  RecentLines.Clear();
  text += DateToYmdText(t) + " " + TimeToHmsText(t) + " - " + context + message + "\r\n";
  // A report that does not reach the file is said, as one that has no file is.
  if (bugFd_ >= 0 && !WriteAllBytes(bugFd_, text.data(), text.size())) {
    const int error = errno;
    EventLogLine(Severity::Error, "cannot write " + ExeDir + "bug.txt: " + std::strerror(error));
  }
}

void TdtmSrvcQvlBot2::PostControl(Control code) {
  loop_->Post([this, code] { HandleControl(code); });
}

void TdtmSrvcQvlBot2::HandleControl(Control code) {
  switch (code) {
    case Control::Stop:
      Stop();
      terminated_ = true;
      if (OnCrewOffline) OnCrewOffline();
      EventLogLine("stopped");
      break;
    case Control::Pause:
      Pause();
      paused_ = true;
      if (OnCrewOffline) OnCrewOffline();
      EventLogLine("paused");
      break;
    case Control::Continue:
      // Going online again while online would reopen the link listener and
      // reconnect every bot's client, cutting every link connection.
      if (!paused_) {
        EventLogLine(Severity::Warning, "continue ignored: the service is not paused");
        break;
      }
      // A failed continue leaves the service paused, to be continued again:
      // a half-done one (the SDK up, its events partly installed) is undone,
      // or the crew would tick on an SDK that delivers it nothing.
      if (Continue()) {
        paused_ = false;
        EventLogLine("continued");
      } else {
        GoOffline();
        EventLogLine(Severity::Error, "continue failed");
      }
      break;
    case Control::Interrogate:
      break;
  }
}

void TqvRecentLines::KeepNewest(int keep) {
  const size_t kept = static_cast<size_t>(std::max(0, keep));
  if (count_ <= kept) return;
  head_ = (head_ + count_ - kept) % starts_.size();
  count_ = kept;
  if (count_ == 0) end_ = 0;
}

TqvRecentLines::Head TqvRecentLines::HeadAt(size_t start) const {
  Head head;
  std::memcpy(&head, bytes_.data() + start, sizeof head);
  return head;
}

size_t TqvRecentLines::RecordSize(const Head& head) {
  return sizeof(Head) + (head.nameSize == kWorded ? 0 : size_t{head.nameSize} + head.speakerSize) + head.textSize;
}

void TqvRecentLines::Repack(size_t capacity) {
  std::vector<char> bytes(capacity);
  size_t at = 0;
  for (size_t i = 0; i < count_; ++i) {
    std::uint32_t& start = starts_[(head_ + i) % starts_.size()];
    const size_t size = RecordSize(HeadAt(start));
    std::memcpy(bytes.data() + at, bytes_.data() + start, size);
    start = static_cast<std::uint32_t>(at);
    at += size;
  }
  bytes_.swap(bytes);
  end_ = at;
}

void TqvRecentLines::Put(const Head& head, const std::string& name, const std::string& speaker,
                         const std::string& text) {
  const size_t size = RecordSize(head);
  // The kept records lie in one run from the oldest to end_, or in two when
  // the newest went on from the front; a record never wraps.
  constexpr size_t kNoRoom = static_cast<size_t>(-1);
  size_t at = 0;
  if (count_ > 0) {
    const size_t oldest = StartOf(0);
    if (end_ > oldest)
      at = end_ + size <= bytes_.size() ? end_ : size <= oldest ? 0 : kNoRoom;
    else
      at = end_ + size <= oldest ? end_ : kNoRoom;
  }
  if (at == kNoRoom || at + size > bytes_.size()) {
    size_t kept = 0;
    for (size_t i = 0; i < count_; ++i) kept += RecordSize(HeadAt(StartOf(i)));
    // An eighth more than is needed: the kept lines come and go between the
    // limit and a hundred more, so after a few growths the ring holds the
    // most ever kept, and every byte of it is written again and again.
    Repack(std::max<size_t>(4096, kept + size + (kept + size) / 8));
    at = end_;
  }
  if (count_ == starts_.size()) {
    // Full: the starts are put in order from the first entry, then one more is made.
    std::rotate(starts_.begin(), starts_.begin() + static_cast<std::ptrdiff_t>(head_), starts_.end());
    head_ = 0;
    starts_.push_back(0);
  }
  char* out = bytes_.data() + at;
  std::memcpy(out, &head, sizeof head);
  out += sizeof head;
  if (head.nameSize != kWorded) {
    std::memcpy(out, name.data(), name.size());
    out += name.size();
    std::memcpy(out, speaker.data(), speaker.size());
    out += speaker.size();
  }
  std::memcpy(out, text.data(), text.size());
  starts_[(head_ + count_) % starts_.size()] = static_cast<std::uint32_t>(at);
  ++count_;
  end_ = at + size;
}

namespace {

// "<h:mm:ss> bot <number + 1> <name>[ - <speaker>:  ] <text>".
std::string WordedMessage(TDateTime time, int botNumber, std::string_view botName, std::string_view speaker,
                          std::string_view text) {
  std::string line = TimeToHmsText(time);
  line += " bot ";
  line += IntToStr(static_cast<std::int64_t>(botNumber) + 1);
  line += ' ';
  line += botName;
  if (!speaker.empty()) {
    line += " - ";
    line += speaker;
    line += ":  ";
  }
  line += ' ';
  line += text;
  return line;
}

}  // namespace

void TqvRecentLines::Add(std::string line) {
  Head head{0, 0, kWorded, 0, static_cast<std::uint32_t>(line.size())};
  Put(head, std::string(), std::string(), line);
}

void TqvRecentLines::AddMessage(TDateTime time, int botNumber, const std::string& botName,
                                const std::string& speaker, const std::string& text) {
  if (botNumber < 0 || botNumber > 0xFFFF || botName.size() >= kWorded || speaker.size() > 0xFF) {
    Add(WordedMessage(time, botNumber, botName, speaker, text));
    return;
  }
  Head head{time, static_cast<std::uint16_t>(botNumber), static_cast<std::uint8_t>(botName.size()),
            static_cast<std::uint8_t>(speaker.size()), static_cast<std::uint32_t>(text.size())};
  Put(head, botName, speaker, text);
}

std::string TqvRecentLines::operator[](int index) const {
  if (index < 0 || static_cast<size_t>(index) >= count_) throw std::out_of_range("no recent line " + IntToStr(index));
  const size_t start = StartOf(static_cast<size_t>(index));
  const Head head = HeadAt(start);
  const char* at = bytes_.data() + start + sizeof head;
  if (head.nameSize == kWorded) return std::string(at, head.textSize);
  const std::string_view name(at, head.nameSize), speaker(at + head.nameSize, head.speakerSize);
  return WordedMessage(head.time, head.botNumber, name, speaker,
                       std::string_view(at + head.nameSize + head.speakerSize, head.textSize));
}

void TdtmSrvcQvlBot2::LogBotMessage(int botNumber, const std::string& botName, int limit, const std::string& text,
                                    const std::string& speaker, int /*category*/, TDateTime time) {
  // Only the newest `limit` lines stay, cut back once per hundred lines.
  if (RecentLines.Count() > limit + 100) RecentLines.KeepNewest(limit);
  RecentLines.AddMessage(time, botNumber, botName, speaker, text);
}

void TdtmSrvcQvlBot2::BotNameChanging(int, const std::string&) {}
void TdtmSrvcQvlBot2::BotNameChanged(int, const std::string&) {}

}  // namespace qv
