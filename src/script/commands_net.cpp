// FTP, web download and DNS commands. A script composes an FTP job of its
// own (server, login, steps) and queues copies of it; it queues web downloads
// into the bot's downloads folder and name or address look-ups. Each result
// comes back later as a script event of this bot (10350, 9110, 10300) whose
// fields the Get words here read. Local files pass the file-access test first;
// a refused name drops its step or request without a word, as a failed
// transfer would show only in its event.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/string_list.h"
#include "core/text.h"
#include "dialogue/chat_action_rules.h"
#include "dialogue/chat_state.h"
#include "net/dns_lookup.h"
#include "net/ftp_job.h"
#include "net/ftp_queue.h"
#include "net/get_url.h"
#include "net/host_name.h"
#include "people/avatar.h"
#include "script/action_script.h"
#include "script/bot_command_args.h"
#include "script/list_support.h"
#include "script/pointer_list.h"
#include "script/script_commands.h"
#include "script/script_file_access.h"
#include "script/script_values.h"
#include "script/world_command_args.h"

namespace qv {

namespace {

// Steps one FTP job may hold; a step beyond them is refused with a line.
constexpr int kMaxFtpSteps = 10000;

// A look-up's tag comes back as its event's chat line, which is handled up
// to kMaxChatLineBytes; a longer one would only hold the queue's memory.
bool DnsTagFits(const std::string& tag) { return tag.size() <= kMaxChatLineBytes; }

// Every path of the FTP job, local or remote, is held to the path rule; a
// longer one is refused and said once, until a path is taken again.
bool FtpPathsFit(TqvScriptCall& c, const char* what, std::initializer_list<const std::string*> paths) {
  for (const std::string* path : paths) {
    if (PathLengthFits(*path)) continue;
    if (c.Script.FtpPathTooLong.Begin(what))
      c.Report(std::string(what) + " " + QuotedForReport(*path) + " not taken: a path has at most " +
               IntToStr(static_cast<std::int64_t>(kMaxPathLength)) + " characters" + c.ErrorInLine());
    return false;
  }
  c.Script.FtpPathTooLong.End();
  return true;
}

// ---- the FTP job ------------------------------------------------------------------------------------

TqvFlow FtpConnect(TqvScriptCall& c) {
  const int id = c.Bot.QueueFtpJob(c.Script.FtpJob());
  if (id != 0) {
    c.Script.FtpQueueFull.End();
  } else if (c.Bot.Facilities) {
    const std::string refusal = c.Bot.Facilities->Ftp().Refusal(c.Script.FtpJob(), c.Bot.BotNumber, c.Bot.BotName);
    if (c.Script.FtpQueueFull.Begin(refusal)) c.Report("FTP job not queued: " + refusal + c.ErrorInLine());
  }
  c.Script.SetNumVarInt(c.FirstField(), id);
  return TqvFlow::Next;
}

TqvFlow FtpClear(TqvScriptCall& c) {
  c.Script.FtpJob().Reset();
  return TqvFlow::Next;
}

TqvFlow FtpClearSteps(TqvScriptCall& c) {
  c.Script.FtpJob().ClearFiles();
  return TqvFlow::Next;
}

enum TextWord { kHost, kUser, kPassword, kRemoteDir };

// FTPHost, FTPUser, FTPPassword, FTPRemoteDir.
TqvFlow FtpText(TqvScriptCall& c) {
  TqvFTPUnit& job = c.Script.FtpJob();
  const std::string text = c.Script.GetTextArg(c.FirstField());
  switch (c.Def->Variant) {
    case kHost: job.SetHost(text); break;
    case kUser: job.SetUser(text); break;
    case kPassword: job.SetPassword(text); break;
    default:
      if (FtpPathsFit(c, "FTP folder", {&text})) job.SetRemoteDir(text);
      break;
  }
  return TqvFlow::Next;
}

// FTPPort: a number as its decimal text, any other text as it is ("" and "0" mean 21).
TqvFlow FtpPort(TqvScriptCall& c) {
  const std::string field = c.FirstField();
  std::int64_t number = 0;
  c.Script.FtpJob().SetPort(c.Script.GetIntegerArg(field, number) ? IntToStr(number)
                                                                   : c.Script.GetTextArg(field));
  return TqvFlow::Next;
}

// FTPTimeout %var: kept with the job; a literal is ignored.
TqvFlow FtpTimeout(TqvScriptCall& c) {
  const std::string field = c.FirstField();
  int timeout = 0;
  if (c.Script.IsNumVar(field) && IntArg(c.Script, field, timeout)) c.Script.FtpJob().SetTimeout(timeout);
  return TqvFlow::Next;
}

TqvFlow FtpPassive(TqvScriptCall& c) {
  bool on = false;
  if (ScriptOnOff(c.Script, c.FirstField(), on)) c.Script.FtpJob().SetPassive(on);
  return TqvFlow::Next;
}

// Room in the job, and in the script's memory, for a step naming `bytes`
// characters. A full job is said once, until it has room again.
bool HasStepRoom(TqvScriptCall& c, std::size_t bytes) {
  const std::size_t steps = c.Script.FtpJob().Files.size();
  if (steps < static_cast<std::size_t>(kMaxFtpSteps)) {
    c.Script.FtpStepsFullReported = false;
    return c.Script.ReserveMemory(kScriptItemBytes + bytes);
  }
  if (!c.Script.FtpStepsFullReported) {
    c.Script.FtpStepsFullReported = true;
    c.Report("FTP job holds " + IntToStr(static_cast<std::int64_t>(steps)) + " steps (at most " +
             IntToStr(kMaxFtpSteps) + "), step not added - use FTPClearCMD" + c.ErrorInLine());
  }
  return false;
}

enum StepWord { kPutBin, kPutAsc, kGetBin, kGetAsc };

// FTPPutBin, FTPPutAsc local [remote]: remote empty is the local file's name,
// "*" that name in lower case. Whether the file exists is the transfer's business.
TqvFlow FtpPut(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string path = ScriptFileArg(c, c.ScriptFolder(), Field(rest));
  std::string remote = c.Script.GetTextArg(Field(rest));
  if (path.empty() || !c.Bot.IsPathAllowed(path)) return TqvFlow::Next;
  if (remote.empty())
    remote = ExtractFileName(path);
  else if (remote == "*")
    remote = LowerCase(ExtractFileName(path));
  if (!FtpPathsFit(c, "FTP path", {&path, &remote}) || !HasStepRoom(c, path.size() + remote.size()))
    return TqvFlow::Next;
  c.Script.FtpJob().AddFile(path, remote, TqvFTPFile::kUpload, c.Def->Variant == kPutBin);
  return TqvFlow::Next;
}

// FTPGetBin, FTPGetAsc local remote: an empty local name takes the remote one;
// the local file's folders are made.
TqvFlow FtpGet(TqvScriptCall& c) {
  std::string rest = c.Args;
  std::string local = Trim(c.Script.GetTextArg(Field(rest)));
  const std::string remote = c.Script.GetTextArg(Field(rest));
  if (local.empty()) local = Trim(remote);
  if (local.empty()) return TqvFlow::Next;
  const std::string path = c.Bot.ResolveScriptPath(c.ScriptFolder(), local);
  if (!c.Bot.IsPathAllowed(path) || !FtpPathsFit(c, "FTP path", {&path, &remote}) ||
      !HasStepRoom(c, path.size() + remote.size()))
    return TqvFlow::Next;
  MakeMissingFoldersIfAllowed(c.Bot, ExtractParentDir(path));
  c.Script.FtpJob().AddFile(path, remote, TqvFTPFile::kDownload, c.Def->Variant == kGetBin);
  return TqvFlow::Next;
}

TqvFlow FtpChangeDir(TqvScriptCall& c) {
  const std::string folder = c.Script.GetTextArg(c.FirstField());
  if (FtpPathsFit(c, "FTP folder", {&folder}) && HasStepRoom(c, folder.size()))
    c.Script.FtpJob().AddFile("", folder, TqvFTPFile::kChangeDir, true);
  return TqvFlow::Next;
}

enum ResultWord { kId, kError, kUploaded, kDownloaded };

// GetFTPID, GetFTPError, GetFTPUploaded, GetFTPDownloaded: the last FTP result.
TqvFlow FtpResult(TqvScriptCall& c) {
  TqvActionScript& s = c.Script;
  const std::string field = c.FirstField();
  switch (c.Def->Variant) {
    case kId: s.SetNumVarInt(field, s.FtpJobId); break;
    case kError: s.SetAlphaVar(field, s.FtpError); break;
    case kUploaded: s.SetNumVarInt(field, s.FtpUploaded); break;
    default: s.SetNumVarInt(field, s.FtpDownloaded); break;
  }
  return TqvFlow::Next;
}

// ---- web downloads ------------------------------------------------------------------------------------

// The local name a URL gives: its last part, decoded and encoded again, the
// codes of blanks, "-", ".", "@" and "~" made points. Empty (nothing to
// fetch) when the URL ends with "/" or the name would be no file of the
// downloads folder.
std::string DownloadName(const std::string& url) {
  const std::string name = DownloadNameOfUrl(url);
  return name == "." || name == ".." ? std::string() : name;
}

// Download url [local]: into the bot's downloads folder, tag "URL_AS".
TqvFlow Download(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string urlText = Trim(c.Script.GetTextArg(Field(rest)));
  std::string local = Trim(c.Script.GetTextArg(Field(rest)));
  if (urlText.empty()) return TqvFlow::Next;
  // "www." and texts without ":/" become http URLs. Anything but http, https
  // and ftp (a local file among them) is refused by the download itself,
  // whose event then tells the script.
  std::string url;
  ChatDownloadUrl(urlText, url);
  if (local.empty()) local = DownloadName(url);
  if (local.empty() || c.Bot.Facilities == nullptr) return TqvFlow::Next;
  const std::string path = c.Bot.ResolveScriptPath(c.Bot.GetDownloadsDir(), local);
  if (!c.Bot.IsPathAllowed(path)) return TqvFlow::Next;
  TqvGetURL& downloads = c.Bot.Facilities->Downloads();
  if (downloads.IsDisabled()) return TqvFlow::Next;
  const int owner = c.Bot.BotNumber + 1;
  // Asked before any folder is made for a request that would not be taken.
  const std::string refusal = downloads.Refusal(url, path, owner);
  std::unique_ptr<TObject> noContext;
  if (refusal.empty()) MakeMissingFoldersIfAllowed(c.Bot, ExtractParentDir(path));
  if (!refusal.empty() || !downloads.QueueRequest(url, path, noContext, owner, "URL_AS", true)) {
    if (c.Script.DownloadQueueFull.Begin(refusal))
      c.Report("download of " + QuotedForReport(url) + " not queued: " + refusal + c.ErrorInLine());
  } else {
    c.Script.DownloadQueueFull.End();
  }
  return TqvFlow::Next;
}

// ---- DNS ------------------------------------------------------------------------------------------------

// DNSLookup host-or-&person tag: a person gives the address the bot knows of it.
TqvFlow DnsLookup(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string hostField = Field(rest);
  const std::string tag = c.Script.GetTextArg(Field(rest));
  std::string host;
  if (const TqvASAvatar* person = c.Script.FindAvatarVar(hostField))
    host = GetAvatarAddressText(*person);
  else
    host = c.Script.GetTextArg(hostField);
  host = Trim(host);
  if (host.empty() || !c.Bot.Facilities) return TqvFlow::Next;
  const bool longTag = !DnsTagFits(tag);
  if (!longTag && c.Bot.QueueDnsLookup("ACT_" + tag, host)) {
    c.Script.DnsQueueFull.End();
    return TqvFlow::Next;
  }
  const TqvDNSLookup& dns = c.Bot.Facilities->Dns();
  const bool tooLong = !HostNameLengthFits(host);
  const bool own = !tooLong && dns.QueueCountOf(c.Bot.BotNumber) >= TqvDNSLookup::kMaxQueuedPerRequester;
  if (c.Script.DnsQueueFull.Begin(tooLong ? "long" : longTag ? "tag" : own ? "own" : "all"))
    c.Report("look-up of " + QuotedForReport(host) + " not queued: " +
             (tooLong   ? "a host name has at most " + IntToStr(static_cast<std::int64_t>(kMaxHostNameLength)) +
                            " characters"
              : longTag ? "a tag has at most " + IntToStr(static_cast<std::int64_t>(kMaxChatLineBytes)) + " characters"
              : own     ? IntToStr(TqvDNSLookup::kMaxQueuedPerRequester) + " look-ups of this bot wait already"
                        : IntToStr(TqvDNSLookup::kMaxQueued) + " look-ups wait already") +
             c.ErrorInLine());
  return TqvFlow::Next;
}

// GetEventAnswers /s_list or $var: the answers of the last look-up.
TqvFlow GetEventAnswers(TqvScriptCall& c) {
  const std::string field = c.FirstField();
  const TStringList& answers = c.Script.EventAnswers;
  if (TqvPointerList* list = ListArg(c, field)) {
    ReplaceListLines(c, *list, field, answers);
    return TqvFlow::Next;
  }
  c.Script.SetAlphaVar(field, answers.Count() == 0 ? std::string() : answers.CommaText());
  return TqvFlow::Next;
}

}  // namespace

void RegisterNetCommands(TqvCommandTable& table) {
  table.Add("Download", Download, 3700);
  table.Add("DNSLookup", DnsLookup, 6600);
  table.Add("GetEventAnswers", GetEventAnswers, 6601);
  table.Add("FTPConnect", FtpConnect, 7000);
  table.Add("FTPClear", FtpClear, 7001);
  table.Add("FTPClearCMD", FtpClearSteps, 7002);
  table.Add("FTPHost", FtpText, 7010, kHost);
  table.Add("FTPPort", FtpPort, 7011);
  table.Add("FTPUser", FtpText, 7012, kUser);
  table.Add("FTPPassword", FtpText, 7013, kPassword);
  table.Add("FTPRemoteDir", FtpText, 7014, kRemoteDir);
  table.Add("FTPTimeout", FtpTimeout, 7015);
  table.Add("FTPPassive", FtpPassive, 7016);
  table.Add("FTPPutBin", FtpPut, 7030, kPutBin);
  table.Add("FTPPutAsc", FtpPut, 7031, kPutAsc);
  table.Add("FTPGetBin", FtpGet, 7032, kGetBin);
  table.Add("FTPGetAsc", FtpGet, 7033, kGetAsc);
  table.Add("FTPChangeDir", FtpChangeDir, 7034);
  table.Add("GetFTPID", FtpResult, 7040, kId);
  table.Add("GetFTPError", FtpResult, 7041, kError);
  table.Add("GetFTPUploaded", FtpResult, 7042, kUploaded);
  table.Add("GetFTPDownloaded", FtpResult, 7043, kDownloaded);
}

}  // namespace qv
