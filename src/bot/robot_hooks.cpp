// The bot's small services between its core and the people around it:
// messages to single persons (a console message where the person's browser
// shows one and the bot sees the whole world, else a whisper), changes of
// other persons' avatars as caretaker, the world's avatar definitions (the
// archive on the world's object path, else a local browser's cache), the
// connection levels, DNS answers, the universe's user list, and the answer
// of work a chat line asked for.
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "bot/attribute_facts.h"
#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/random.h"
#include "core/report.h"
#include "core/text.h"
#include "link/tcp_client.h"
#include "net/dns_lookup.h"
#include "net/get_url.h"
#include "people/address_host_register.h"
#include "people/avatar.h"
#include "people/chat_output.h"
#include "people/avatar_register.h"
#include "people/avatars_dat.h"
#include "people/aw_person.h"
#include "people/browser_collection.h"
#include "people/chat_output.h"
#include "people/presence.h"
#include "people/presence_rules.h"
#include "people/response.h"
#include "platform/aw/aw.h"
#include "script/action_script.h"
#include "script/script_events.h"

namespace qv {

namespace {
// Blue in the platform's blue-green-red order.
constexpr std::int32_t kMessageBlue = 0xFF0000;
// The user list is asked for again after this long at the earliest.
constexpr double kMinUserListInterval = 20.0 / 86400.0;
// Twenty minutes as a fraction of a day. GetUserListInterval puts it in place of any interval
// under the twenty-second minimum.
constexpr double kUserListInterval = 20.0 / 1440.0;
}  // namespace

// ---- messages to single persons ---------------------------------------------------------------

void TqvRoBot::MessageToAvatar(const TqvAvatar* avatar, const std::string& text) {
  if (avatar == nullptr) return;
  if (IsGlobalModeActive() && SupportsConsoleMessages(avatar))
    ConsoleMessageToAvatar(avatar, text, kMessageBlue, false, true, true);
  else
    WhisperToAvatar(avatar, text);
}

// The register is asked only to learn what the person's browser can show. A session it does not
// know gets nothing, not even a whisper; the name is passed on as given and not compared with the
// avatar's.
void TqvRoBot::MessageToSession(std::int32_t session, const std::string& name, const std::string& text) {
  const TqvAvatar* avatar = Avatars->FindBySession(session, LoggedInUniverse);
  if (avatar == nullptr) return;
  if (IsGlobalModeActive() && SupportsConsoleMessages(avatar))
    QueueConsoleMessage(session, name, text, kMessageBlue, false, true, true);
  else
    Whisper(session, name, text);
}

// ReplyMode alone picks the way back to the asker. The asker's text serves as the receiver's name
// in modes -2 and -3 and as the label of the line in mode -5; a mode outside -5 to 2 drops the
// answer silently.
void TqvRoBot::SendReply(const TqvResponse& reply, const std::string& text) {
  const std::string& asker = reply.Text;
  switch (reply.ReplyMode) {
    case 2: WhisperToAvatar(reply.Asker.get(), text); break;
    case 0:
    case 1: Say(text); break;
    case -1:
      RaiseMessage(text, BotName, HasPublicSpeakerRight() ? 5 : 4);
      // The answer goes to the technical and full logs but not to the chat log, because nothing
      // was said in the world.
      WriteLogLine(TimeToHmsText(VrtNow()) + "\t" + text, false, true, true);
      break;
    case -2: ChatToBot(asker, text); break;
    case -3: WriteToBot(asker, "Answer," + text); break;
    case -4: WriteReport("", "", "Answer," + text); break;
    case -5:
      // Asker "Guard" and text "done" travel as "BCR_Guard:done". Without a connected client the
      // answer is lost and nobody is told.
      if (Client() && Client()->IsConnected()) Client()->SendLine("BCR_" + asker + ":" + text);
      break;
    default: break;
  }
}

// ---- other persons' avatars -------------------------------------------------------------------

void TqvRoBot::QueueAvatarChange(const TqvAvatar* avatar, std::int32_t avatarNumber, std::int32_t gesture) {
  if (avatar == nullptr) return;
  QueueAvatarChangeFor(avatar->GetSession(), avatarNumber, gesture, avatar->GetName());
}

// Changes wait as one text line each, and ApplyAvatarChanges takes that line apart again, so the
// two must agree on the order of the fields.
void TqvRoBot::QueueAvatarChangeFor(std::int32_t session, std::int32_t avatarNumber, std::int32_t gesture,
                                    const std::string& name) {
  TStringList& queue = Output->AvatarChangeQueue;
  // A full queue refuses the newcomer and keeps the older changes in their order.
  // ApplyAvatarChanges clears the noted limit once it has emptied the queue.
  if (queue.Count() >= kMaxQueuedOutputs) {
    NoteOutputLimit(*Output, TqvChatOutput::kAvatarChangeLimit,
                    BotName + " has " + IntToStr(kMaxQueuedOutputs) + " avatar changes waiting: the change of " + name +
                        " dropped");
    return;
  }
  // The name stands last because it may hold blanks itself: session 12, avatar 3, gesture 0 and
  // the name "Old Tom" give "12 3 0 Old Tom".
  queue.Add(Format("%d %d %d %s", session, avatarNumber, gesture, name));
}

// Works through the whole queue in one call and then empties it. A change that fails or is skipped
// is not tried again.
void TqvRoBot::ApplyAvatarChanges() {
  TStringList& queue = Output->AvatarChangeQueue;
  if (queue.Count() == 0) return;
  for (int i = 0; i < queue.Count(); ++i) {
    // Asked anew for each entry, since the bot's standing belongs to the moment of the call. A
    // skipped entry still goes with the Clear at the end.
    if (!IsInWorld() || !IsCaretaker()) continue;
    std::string rest = queue[i], sessionText, avatarText, gestureText;
    // Each split moves the part before the first blank into its own field and leaves the remainder
    // in rest. "12 3 0 Old Tom" yields "12", "3" and "0", and rest ends as "Old Tom" with its
    // blank intact.
    SplitAtFirst(rest, " ", rest, sessionText, 0);
    SplitAtFirst(rest, " ", rest, avatarText, 0);
    SplitAtFirst(rest, " ", rest, gestureText, 0);
    const std::string& name = rest;
    std::int32_t session = 0, avatarNumber = 0, gesture = 0;
    if (!TryStrToInt(sessionText, session) || !TryStrToInt(avatarText, avatarNumber) ||
        !TryStrToInt(gestureText, gesture)) {
      LogTechMessage(BotName + ": the avatar change \"" + queue[i] +
                     "\" holds no session, avatar and gesture; dropped");
      continue;
    }
    // The SDK calls below name no bot and act on the current instance, so this bot's instance has
    // to be selected before the first attribute is set.
    SelectInstance();
    aw_int_set(AW_AVATAR_NUMBER, avatarNumber);
    aw_int_set(AW_AVATAR_GESTURE, gesture);
    // The call takes only the session; avatar and gesture are read from the two attributes set
    // just before it.
    const int rc = aw_avatar_set(session);
    if (rc == 0) {
      const std::string text = Format("%s modified %s: avatar %d, gesture %d", BotName, name, avatarNumber, gesture);
      RaiseMessage(text, "", 21);
      WriteLogLine(TimeToHmsText(VrtNow()) + "\t" + text, true, true, true);
    } else {
      // The wording is the one operators know from the logs.
      RaiseMessage(Format("%s could not modified %s (avatar %d, gesture %d) reason %s", BotName, name, avatarNumber,
                          gesture, ReasonOf(*this, rc)),
                   "", 20);
    }
  }
  // Changes the bot could not make (not caretaker, not in a world) go too.
  queue.Clear();
  Output->ClearHit(TqvChatOutput::kAvatarChangeLimit);
}

// ---- the bot's own avatar and its levels --------------------------------------------------------

void TqvRoBot::SetAvatarState(std::uint8_t state) {
  // Setting the state the bot already has raises no event and asks for no state change.
  if (state == TargetState->GetAvatarState()) return;
  TargetState->SetAvatarState(state);
  // The target state is already changed here, so a listener that reads it sees the new value. The
  // event comes for an invisible bot too; only the state change below needs visibility.
  if (OnAvatarStateChanged) OnAvatarStateChanged(BotNumber);
  if (IsVisible()) StateChangeNeeded = true;
}

std::int32_t TqvRoBot::GetDesiredLevel() const { return TargetState->GetLevel(); }

void TqvRoBot::SetDesiredLevel(std::int32_t level) {
  // Levels outside 0..4 name no connection; they keep the level as 0 does.
  TargetState->SetLevel(level >= 0 && level <= BotStateWorldVisible ? static_cast<std::uint8_t>(level) : 0);
}

// ---- the world's avatar definitions ----------------------------------------------------------------

bool TqvRoBot::HasAvatarList() const { return IsInWorld() && avatarListLoaded_; }

std::string TqvRoBot::GetAvatarTypeName(std::int32_t avatarNumber) const {
  // Without loaded definitions the name is empty, so callers need no check of their own.
  return AvatarsDat ? AvatarsDat->GetAvatarName(avatarNumber) : std::string();
}

void TqvRoBot::GetAvatarNames(TStringList& list) const {
  // Cleared first, so that a bot without definitions hands back an empty list and not the caller's
  // old entries.
  list.Clear();
  if (AvatarsDat) AvatarsDat->GetAvatarNames(list);
}

// Only queues the archive's download; no definition has changed when this returns. An empty object
// path ends it quietly, while a refused request is logged with its reason.
void TqvRoBot::DownloadAvatarList(const std::string& objectPath) {
  if (objectPath.empty()) return;
  const std::string url = AvatarArchiveUrl(objectPath);
  if (Facilities == nullptr) return;
  // The random number makes it unlikely that two downloads of the same bot write to one file.
  const std::string file = GetDownloadsPath() + BotName + "-" + IntToStr(RandomInt(2147483646)) + ".zip";
  std::unique_ptr<TObject> noContext;
  TqvGetURL& downloads = Facilities->Downloads();
  if (!downloads.QueueRequest(url, file, noContext, BotNumber + 1, "URL_AD", false, GetDownloadsPath()))
    LogTechMessage(BotName + ": the avatar archive " + ShownForReport(url) + " is not fetched, " +
                   downloads.Refusal(url, file, BotNumber + 1));
}

// Looks through the folders of all browsers registered for the target universe and loads the
// avatars.dat written last. Without a browser, a usable folder name or a file, the present
// definitions stay and no event is raised.
void TqvRoBot::LoadAvatarsFromBrowserCache(const std::string& url) {
  if (Facilities == nullptr) return;
  TStringList folders;
  Facilities->Browsers().BrowsersForUniverse(GetUniverseName(), folders);
  if (folders.Count() == 0) return;

  const std::string cache = AvatarCacheFolderName(url);
  // A world's object path must not lead out of the cache folder.
  if (!IsSafeNamePart(cache)) return;

  std::string newest;
  std::filesystem::file_time_type newestTime{};
  for (int i = 0; i < folders.Count(); ++i) {
    const std::string candidate = ResolvePathCase(NormalizeDirPath(folders[i]) + "cache/art/" + cache + "/avatars.dat");
    if (!FileExists(candidate)) continue;
    std::error_code error;
    // The form with an error code does not throw: a file that vanishes after the check above
    // merely drops out of the choice.
    const auto time = std::filesystem::last_write_time(candidate, error);
    if (error) continue;
    // The first file found is taken without a comparison, as newestTime means nothing until then.
    // Of two files with equal times the earlier folder's stays.
    if (newest.empty() || time > newestTime) {
      newest = candidate;
      newestTime = time;
    }
  }
  if (newest.empty()) return;
  const int count = AvatarsDat->LoadFromFile(newest);
  // The names reach the register only while the bot is in a world with its list marked as loaded,
  // since they are filed under that world and universe. The event below is raised in either case.
  if (HasAvatarList()) {
    TStringList names;
    GetAvatarNames(names);
    Avatars->SetAvatarNames(names, CurrentWorld, LoggedInUniverse);
  }
  if (OnAvatarsLoaded) OnAvatarsLoaded(BotNumber, count);
}

// ---- DNS ---------------------------------------------------------------------------------------------

bool TqvRoBot::QueueDnsLookup(const std::string& tag, const std::string& nameOrAddress) {
  // False also when the bot has no central, so the caller knows that no answer will come.
  return Facilities && Facilities->QueueDnsLookup(BotNumber, tag, nameOrAddress);
}

// Hands a finished look-up to the bot's action script. The event's fields must be complete before
// PlayScript runs, because the script reads them there.
void TqvRoBot::OnDnsLookupDone(int, const std::string& tag, const std::string& query, const TStringList& answers,
                               int result) {
  std::string name, kind;
  // The tag "ACT_door" splits into the kind "ACT" and the name "door". The "BOT_" tag of
  // ResolveAvatarHost has another kind and ends at the next line.
  SplitAtFirst(tag, "_", name, kind, 0);
  if (!SameText(kind, "ACT") || !ActionScript) return;
  TqvActionScript& script = *ActionScript;
  TqvAwPerson& speaker = script.ChatPerson();
  script.EventResult = result;
  // Only the text of the speaker's last line is replaced; its time and kind are read and written
  // back unchanged.
  speaker.SetLastLine(name, speaker.GetLastLineTime(), speaker.GetLastLineKind());
  script.EventText = name;
  // Emptied before the result is looked at, so that a failed look-up does not show the answers of
  // an earlier one.
  script.EventAnswers.Clear();
  const bool address = IsDottedQuad(query);
  // After a failure only the side that was asked for is filled, address or host, and the other is
  // blanked. After a success the first answer fills the other side, or an empty text if the list
  // is empty.
  if (result != 0) {
    script.EventAddress = address ? query : std::string();
    script.EventHost = address ? std::string() : query;
  } else {
    script.EventAnswers.Assign(answers);
    const std::string first = answers.Count() > 0 ? answers[0] : std::string();
    script.EventAddress = address ? query : first;
    script.EventHost = address ? first : query;
  }
  PlayScript(kEventOnDNSLookup);
}

void TqvRoBot::OnReverseLookup(const std::string& address, const std::string& hostNames, int) {
  // The names are filed by address, not by session, so the register can apply them to everyone who
  // shares it.
  if (Avatars) Avatars->SetHostNamesForAddress(DottedQuadToAddr(address), hostNames);
}

// Tries the central's register first and asks DNS only when that holds neither names nor a
// failure. Avatars with no address or with known names are left alone.
void TqvRoBot::ResolveAvatarHost(TqvAvatar* avatar) {
  if (avatar == nullptr || avatar->GetAddress() == 0 || !avatar->GetHostNames().empty() || Facilities == nullptr)
    return;
  std::int32_t result = 0;
  std::string hosts;
  Facilities->AddressHostRegister().Find(avatar->GetAddress(), result, hosts);
  // A failed look-up is remembered by the cache and not repeated.
  if (result != 0) return;
  if (!hosts.empty()) {
    avatar->SetHostNames(hosts);
    Avatars->SetHostNamesForAddress(avatar->GetAddress(), hosts);
    return;
  }
  const std::string dotted = AddrToDottedQuad(avatar->GetAddress());
  // Several persons may share an address; the check keeps them from queueing the same look-up
  // twice.
  if (!Facilities->Dns().IsQueued(dotted)) QueueDnsLookup("BOT_", dotted);
}

// ---- the universe's user list -----------------------------------------------------------------------

bool TqvRoBot::IsUserListEnabled() const {
  return IsLoggedIn() && UniverseFacts().UniUserlistEnabled;
}

bool TqvRoBot::IsUserListAvailable() const {
  // Citizen 1 may have the list even where the universe has it switched off, provided the
  // universe's build is above 50.
  return IsLoggedIn() && (IsUserListEnabled() || (GetUniBuildNumber() > 50 && GetOwnerCitizen() == 1));
}

bool TqvRoBot::IsUserListActive() const { return Presence->UserListWanted && IsUserListAvailable(); }

double TqvRoBot::GetUserListInterval() {
  TqvPresence& p = *Presence;
  // The correction is stored, not just returned. An interval of 5 seconds becomes 20 minutes, not
  // 20 seconds, while 30 seconds stays as it is.
  if (p.UserListInterval < kMinUserListInterval) p.UserListInterval = kUserListInterval;
  return p.UserListInterval;
}

// True means that the request is scheduled, not sent: the flag and the tick work set here leave
// the sending to a later tick. A request still pending or in progress refuses a second one.
bool TqvRoBot::RequestUserList() {
  TqvPresence& p = *Presence;
  if (!IsLoggedIn() || !IsUserListAvailable() || p.UserListInProgress || p.UserListSendPending) return false;
  p.UserListWanted = true;
  p.NextUserListAt = VrtNow() + GetUserListInterval();
  p.UserListFresh = true;
  p.UserListSendPending = true;
  TickWork.Set(kTickUserList);
  return true;
}

void TqvRoBot::OnUserListResult(int rc, bool more) {
  TqvPresence& p = *Presence;
  // While more is to come both flags stay set, which keeps RequestUserList from starting a new
  // list in between, and the tick is asked to send the follow-up.
  p.UserListInProgress = more;
  p.UserListSendPending = more;
  if (more) TickWork.Set(kTickUserList);
  if (!more) {
    // A list that ended with an error counts as completed too; listeners and the script tell the
    // difference by rc.
    p.UserList.SetCompletedAt(VrtNow());
    if (OnUserListNotice) OnUserListNotice(BotNumber, rc, true);
    if (ActionScript) {
      ActionScript->EventResult = rc;
      PlayScript(kEventOnUserListComplete);
    }
  }
  if (rc != 0) RaiseMessage(Format("Universe User List failed, reason %s", ReasonOf(*this, rc)), "", 20);
}

}  // namespace qv
