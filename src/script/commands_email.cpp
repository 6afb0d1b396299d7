// E-mail commands: a script fills its own pending mail (server, sender,
// recipients, subject, body, attachments) and hands copies of it to the
// central's mailer; each mail's start, success or failure comes back later as
// a script event carrying the id EmailSend gave. Recipients and attachments
// add up across sends until EmailClearParameters. Line breaks in the texts
// that become header lines or SMTP commands turn into blanks, so no script
// text can add a header or a command of its own.
#include <algorithm>
#include <cstdint>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/string_list.h"
#include "core/text.h"
#include "net/email.h"
#include "net/mail_headers.h"
#include "net/mailer.h"
#include "net/mime.h"
#include "script/action_script.h"
#include "script/bot_command_args.h"
#include "script/list_support.h"
#include "script/pointer_list.h"
#include "script/script_commands.h"

namespace qv {

namespace {

// Entries one list of the pending mail may reach; a command that finds a list
// this long adds nothing and says so. Scripts that never clear would
// otherwise grow the mail without end.
constexpr int kMaxMailEntries = 10000;

// The lists of the pending mail, each with its own "said once" flag.
enum MailList { kToList, kCcList, kBccList, kAttachmentList };

// Whether the list has room; a full list is said once (here, or by the
// command that filled it), until it has room again.
bool HasRoom(TqvScriptCall& c, const TStringList& list, MailList which, const std::string& what) {
  bool& reported = c.Script.MailListFullReported[which];
  if (list.Count() < kMaxMailEntries) {
    reported = false;
    return true;
  }
  if (!reported) {
    reported = true;
    c.Report("e-mail " + what + " list holds " + IntToStr(list.Count()) + " entries (at most " +
             IntToStr(kMaxMailEntries) + "), nothing added - use EmailClearParameters" + c.ErrorInLine());
  }
  return false;
}

// Appends the entries while the list has room; one line says how many did not
// fit. Nothing is added when the script's memory has no room for them.
void AddWithinRoom(TqvScriptCall& c, TStringList& target, const TStringList& entries, MailList which,
                   const std::string& what) {
  const int room = std::max(0, kMaxMailEntries - target.Count());
  const int taken = std::min(room, entries.Count());
  std::size_t bytes = static_cast<std::size_t>(taken) * kScriptItemBytes;
  for (int i = 0; i < taken; ++i) bytes += entries[i].size();
  if (!c.Script.ReserveMemory(bytes)) return;
  for (int i = 0; i < taken; ++i) target.Add(entries[i]);
  if (taken < entries.Count()) {
    c.Script.MailListFullReported[which] = true;
    c.Report("e-mail " + what + " list is full (at most " + IntToStr(kMaxMailEntries) + " entries), " +
             IntToStr(entries.Count() - taken) + " not added - use EmailClearParameters" + c.ErrorInLine());
  }
}

// EmailHost, EmailUserID, EmailFromName, EmailFromAddress, EmailReplyTo, EmailSubject.
enum MailTextWord { kMailHost, kUserId, kFromName, kFromAddress, kReplyTo, kSubject };

TqvFlow SetText(TqvScriptCall& c) {
  TqvEmail& mail = c.Script.PendingMail();
  const std::string text = OneLineText(c.Script.GetTextArg(c.FirstField()));
  switch (c.Def->Variant) {
    case kMailHost: mail.Host = text; break;
    case kUserId: mail.UserID = text; break;
    case kFromName: mail.HeloName = text; break;
    case kFromAddress: mail.FromAddress = text; break;
    case kReplyTo: mail.ReplyTo = text; break;
    default: mail.Subject = text; break;
  }
  return TqvFlow::Next;
}

enum MailNumberWord { kMailPort, kTimeout };

// EmailPort, EmailTimeout: the absolute value; a number beyond 32 bits is the run's fault.
TqvFlow SetMailNumber(TqvScriptCall& c) {
  double value = 0;
  if (!c.Script.GetNumberArg(c.FirstField(), value)) return TqvFlow::Next;
  const std::int32_t n = ScriptAbsRound32(value, 1);
  TqvEmail& mail = c.Script.PendingMail();
  if (c.Def->Variant == kMailPort)
    mail.Port = n;
  else
    mail.Timeout = n;
  return TqvFlow::Next;
}

enum RecipientWord { kTo, kCc, kBcc };

// EmailToAddress, EmailToCC, EmailToBCC: a string list's lines, or the items of a text.
TqvFlow AddMailRecipients(TqvScriptCall& c) {
  TqvEmail& mail = c.Script.PendingMail();
  const int word = c.Def->Variant;
  TStringList& target = word == kTo ? mail.ToList : word == kCc ? mail.CcList : mail.BccList;
  const std::string what = word == kTo ? "To" : word == kCc ? "Cc" : "Bcc";
  const MailList which = word == kTo ? kToList : word == kCc ? kCcList : kBccList;
  if (!HasRoom(c, target, which, what)) return TqvFlow::Next;
  const std::string field = c.FirstField();
  // Read into a scratch list first, so a long list or text adds no more than fits.
  TStringList entries;
  if (const TqvPointerList* list = ListArg(c, field)) {
    // Each line kept on one line.
    for (int i = 0; i < list->Count(); ++i) entries.Add(OneLineText((*list)[i]));
  } else {
    TqvEmail scratch;
    scratch.AddToText(OneLineText(c.Script.GetTextArg(field)));
    entries.Assign(scratch.ToList);
  }
  AddWithinRoom(c, target, entries, which, what);
  return TqvFlow::Next;
}

// The folder attachment names are resolved against: the second argument when
// it names an existing folder as written (no aliases; a relative one counts
// from the script's folder), else the script's folder.
std::string AttachmentFolder(TqvScriptCall& c, const std::string& field) {
  const std::string text = Trim(c.Script.GetTextArg(field));
  if (!text.empty() && !StartsStr("$:", text)) {
    const std::string folder = ResolveInputPath(c.ScriptFolder(), NativePath(text));
    if (DirectoryExists(folder)) return NormalizeDirPath(folder);
  }
  return NormalizeDirPath(c.ScriptFolder());
}

// EmailAttachments names, folder: the files that exist and may be read are
// added; one that is no regular file (a FIFO, a device) or is larger than a
// mail may carry is named in the script's report and left out, at once.
TqvFlow AddAttachments(TqvScriptCall& c) {
  TqvEmail& mail = c.Script.PendingMail();
  if (!HasRoom(c, mail.Attachments, kAttachmentList, "attachment")) return TqvFlow::Next;
  std::string rest = c.Args;
  const std::string namesField = Field(rest);
  const std::string folder = AttachmentFolder(c, Field(rest));
  TStringList names;
  if (const TqvPointerList* list = ListArg(c, namesField)) {
    names.Assign(*list);
  } else {
    // ";" reads as ","; empty items are skipped.
    for (const std::string& item : ListWords(c.Script.GetTextArg(namesField), ",;")) names.Add(item);
  }
  TStringList files;
  // No more names are looked up on the disk than the list has room for.
  const int room = kMaxMailEntries - mail.Attachments.Count();
  for (int i = 0; i < names.Count(); ++i) {
    if (files.Count() >= room) {
      c.Script.MailListFullReported[kAttachmentList] = true;
      c.Report("e-mail attachment list is full (at most " + IntToStr(kMaxMailEntries) + " entries), " +
               IntToStr(names.Count() - i) + " names not looked at - use EmailClearParameters" + c.ErrorInLine());
      break;
    }
    const std::string name = Trim(names[i]);
    if (name.empty()) continue;
    const std::string path = c.Bot.ResolveScriptPath(folder, name);
    if (!c.Bot.IsPathAllowed(path) || !FileExists(path)) continue;
    std::int64_t size = 0;
    std::string why;
    if (!CheckAttachmentFile(path, kMaxMailAttachmentBytes, size, why)) {
      c.Report("e-mail attachment " + QuotedForReport(path) + " " + why + ", not added" + c.ErrorInLine());
      continue;
    }
    files.Add(path);
  }
  if (!c.Script.ReserveListLines(TStringList(), files)) return TqvFlow::Next;
  mail.AddAttachments(files);
  return TqvFlow::Next;
}

// EmailBody: a string list's lines (one blank line for an empty list) or one text.
TqvFlow SetBody(TqvScriptCall& c) {
  TqvEmail& mail = c.Script.PendingMail();
  const std::string field = c.FirstField();
  // Made aside first: the body counts against the script's memory.
  TqvEmail scratch;
  if (const TqvPointerList* list = ListArg(c, field))
    scratch.SetBodyList(*list);
  else
    scratch.SetBodyText(c.Script.GetTextArg(field));
  if (!c.Script.ReserveListLines(mail.Body, scratch.Body)) return TqvFlow::Next;
  mail.Body.Assign(scratch.Body);
  return TqvFlow::Next;
}

TqvFlow ClearParameters(TqvScriptCall& c) {
  c.Script.PendingMail().ClearMessage();
  return TqvFlow::Next;
}

// EmailSend [$id]: a copy of the pending mail, under a new id, to the mailer.
TqvFlow Send(TqvScriptCall& c) {
  TqvActionScript& s = c.Script;
  TqvEmail& mail = s.PendingMail();
  s.MailEventWord = "SendingMail";
  mail.BotName = c.Bot.BotName;
  mail.Tag = "ActionScript";
  NewEmailId(mail);
  s.MailEventId = mail.Id;
  s.SetAlphaVar(c.FirstField(), mail.Id);
  TqvMailer* mailer = c.Bot.Facilities ? c.Bot.Facilities->Mailer() : nullptr;
  if (mailer == nullptr)
    c.Report("e-mail " + mail.Id + " not sent: the service has no mailer" + c.ErrorInLine());
  else if (!mailer->QueueMail(&mail, c.Bot.BotNumber, c.Bot.Serial)) {
    const std::string refusal = mailer->Refusal(mail, c.Bot.BotNumber);
    if (s.MailQueueFull.Begin(refusal))
      c.Report("e-mail " + mail.Id + " not sent: " + refusal + c.ErrorInLine());
  } else {
    s.MailQueueFull.End();
  }
  return TqvFlow::Next;
}

TqvFlow Abort(TqvScriptCall& c) {
  if (TqvMailer* mailer = c.Bot.Facilities ? c.Bot.Facilities->Mailer() : nullptr) mailer->Abort();
  return TqvFlow::Next;
}

enum GetWord { kMailId, kEventMailId, kEventMailCode };

// GetEmailID, GetEventEmailID, GetEventEmailCode: into an existing "$" variable.
TqvFlow GetMailText(TqvScriptCall& c) {
  TqvActionScript& s = c.Script;
  const int word = c.Def->Variant;
  s.SetAlphaVar(c.FirstField(), word == kMailId        ? s.PendingMail().Id
                                : word == kEventMailId ? s.MailEventId
                                                       : s.MailEventWord);
  return TqvFlow::Next;
}

}  // namespace

void RegisterEmailCommands(TqvCommandTable& table) {
  table.Add("EmailSend", Send, 3000);
  table.Add("EmailClearParameters", ClearParameters, 3001);
  table.Add("EmailHost", SetText, 3002, kMailHost);
  table.Add("EmailPort", SetMailNumber, 3003, kMailPort);
  table.Add("EmailUserID", SetText, 3004, kUserId);
  table.Add("EmailTimeout", SetMailNumber, 3005, kTimeout);
  table.Add("EmailFromName", SetText, 3006, kFromName);
  table.Add("EmailFromAddress", SetText, 3007, kFromAddress);
  table.Add("EmailReplyTo", SetText, 3008, kReplyTo);
  table.Add("EmailSubject", SetText, 3009, kSubject);
  table.Add("EmailToAddress", AddMailRecipients, 3010, kTo);
  table.Add("EmailToCC", AddMailRecipients, 3011, kCc);
  table.Add("EmailToBCC", AddMailRecipients, 3012, kBcc);
  table.Add("EmailAttachments", AddAttachments, 3013);
  table.Add("EmailBody", SetBody, 3014);
  table.Add("GetEmailID", GetMailText, 3020, kMailId);
  table.Add("GetEventEmailID", GetMailText, 3021, kEventMailId);
  table.Add("GetEventEmailCode", GetMailText, 3022, kEventMailCode);
  table.Add("EmailAbort", Abort, 3023);
}

}  // namespace qv
