// TqvEmail: one mail as a script composes it (server, sender, recipients,
// subject, body, attachments). Sending queues a copy with the central's mailer;
// the script keeps its own record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/string_list.h"

namespace qv {

class TqvEmail : public TObject {
 public:
  static constexpr int kDefaultPort = 25;
  static constexpr int kDefaultTimeoutMs = 10000;

  TqvEmail() = default;
  TqvEmail(const TqvEmail&) = delete;
  TqvEmail& operator=(const TqvEmail&) = delete;

  // The sending bot's name, as the mail's reports name it.
  std::string BotName;
  // The bot that queued the mail, set on the mailer's copy: its number
  // (TqvMailer::kServiceOwner for the service's own) and its serial. Results
  // go back to that bot only, whatever its name is by then.
  int Owner = -1;
  std::uint64_t OwnerSerial = 0;
  // The mail's origin; "ActionScript" for script mails.
  std::string Tag;
  std::string Id;
  std::string Host;
  int Port = kDefaultPort;
  std::string UserID;
  int Timeout = kDefaultTimeoutMs;
  // The name sent with HELO.
  std::string HeloName;
  std::string FromAddress;
  std::string ReplyTo;
  std::string Subject;
  // The program's identification text; not written into the message.
  std::string Banner;
  TStringList ToList;
  TStringList CcList;
  TStringList BccList;
  TStringList Attachments;
  TStringList Body;

  // Copies every field but Timeout; the five lists become copies of the other's.
  void Assign(const TqvEmail& other);
  // What the mail holds: the characters of its texts and of its lists' lines,
  // and `perLine` more for each line's entry.
  std::size_t HeldBytes(std::size_t perLine) const;
  // Empties Subject and the five lists; server and sender fields stay.
  void ClearMessage();
  // ";" reads as ","; trimmed items are appended in order up to the first empty one.
  void AddToText(const std::string& text);
  void AddCcText(const std::string& text);
  void AddBccText(const std::string& text);
  void AddToList(const TStringList& list);
  void AddCcList(const TStringList& list);
  void AddBccList(const TStringList& list);
  void AddAttachments(const TStringList& list);
  // The body becomes that one text.
  void SetBodyText(const std::string& text);
  // The body becomes the list's lines; an empty list gives one line holding a blank.
  void SetBodyList(const TStringList& list);
};

// Gives the mail a fresh id: a random integer 0 .. 2,147,483,645 as text.
void NewEmailId(TqvEmail& mail);

}  // namespace qv
