// The header of an outgoing mail: the header lines in their fixed order, the
// folding of address headers, the date line in GMT, the Message-ID, and the two
// address parsers the SMTP client and the mail queue use. Mail texts come from
// scripts (and through templates from chat), so no header value or envelope
// address may carry a line break onto the wire.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/text.h"

namespace qv {

class TStringList;

enum TSmtpPriority : int {
  smtpPriorityNone = 0,
  smtpPriorityHighest = 1,
  smtpPriorityHigh = 2,
  smtpPriorityNormal = 3,
  smtpPriorityLow = 4,
  smtpPriorityLowest = 5,
};

// The client's header texts that the header lines are made of.
struct TMailHeaderValues {
  std::string ReplyTo;
  std::string ReturnPath;
  std::string From;
  std::string To;
  std::string Cc;
  std::string Subject;
  std::string Sender;
  std::string CharSet;
  std::string ContentTypeText;  // "text/plain" or "text/html"
  TSmtpPriority Priority = smtpPriorityNone;
  bool ConfirmReceipt = false;
};

// An address text cut at every "," or ";" outside double quotes: each piece
// trimmed, with whether a separator ended it. Empty pieces are kept.
std::vector<std::pair<std::string, bool>> CutAddressText(const std::string& text);

// Display name and mail address of an address text ("Name <a@b>", "a@b",
// "\"Name\" <a@b>", "Name a@b").
void SplitAddress(const std::string& text, std::string& name, std::string& address);
// Appends every non-empty piece of "to;cc;bcc" to the recipient list.
void AddRecipients(TStringList& recipients, const std::string& to, const std::string& cc, const std::string& bcc);
// Appends the folded lines of an address header: the first piece after the
// trimmed name and a blank, each further piece on a line of its own after a
// TAB; a piece that a separator ended keeps a ",".
void FoldAddressHeader(TStringList& lines, const std::string& name, const std::string& text);

// The offset that turns the Clock's local time into UTC (UTC = local + bias),
// in whole minutes.
TDateTime TimeZoneBias();
// "Fri, 5 Mar 2004 09:00:00 GMT" for a local time.
std::string FormatMailDate(TDateTime localTime);
// The UTC time in 17 digits, ".", four random 4-digit hex numbers, "@" and the
// local host name.
std::string MakeMessageId();

// The version the X-Mailer line names.
inline constexpr int kSmtpCliVersionMajor = 2;
inline constexpr int kSmtpCliVersionMinor = 48;

// Appends the header lines in their order (without the empty line that ends
// the header); messageId receives the new Message-ID (without brackets).
// Every value has its line breaks made blanks.
void BuildMailHeaderLines(const TMailHeaderValues& values, TStringList& lines, std::string& messageId);

}  // namespace qv
