/*
 * Builds the header lines of a mail and takes address texts apart. BuildMailHeaderLines passes its
 * text values through OneLineText and hands the address lists to FoldAddressHeader, which shares
 * CutAddressText with AddRecipients, so header and recipient list are cut by the same rule.
 * SplitAddress then parts a single entry into name and address. Dates and message ids are given in
 * UTC, which TimeZoneBias derives from the current clock.
 */
#include "net/mail_headers.h"

#include <cmath>
#include <cstdio>

#include "core/dates.h"
#include "core/numbers.h"
#include "core/random.h"
#include "core/report.h"
#include "core/string_list.h"
#include "core/text.h"
#include "net/winsock.h"

namespace qv {

// The flag tells whether a separator followed the piece. Separators inside double quotes do not
// cut: "a, b"; c gives "a, b" with true and c with false. Empty pieces are kept, and an empty text
// gives one empty piece, so callers skip those themselves.
std::vector<std::pair<std::string, bool>> CutAddressText(const std::string& text) {
  std::vector<std::pair<std::string, bool>> pieces;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == ',' || c == ';')) {
      pieces.emplace_back(Trim(text.substr(start, i - start)), true);
      start = i + 1;
    }
  }
  pieces.emplace_back(Trim(text.substr(start)), false);
  return pieces;
}

namespace {

// What stands between the first "<" at or after `from` and the next ">" (or
// the end); empty when there is no "<".
std::string BracketedAfter(const std::string& text, std::size_t from) {
  const std::size_t lt = text.find('<', from);
  if (lt == std::string::npos) return "";
  const std::size_t gt = text.find('>', lt + 1);
  return gt == std::string::npos ? text.substr(lt + 1) : text.substr(lt + 1, gt - lt - 1);
}

}  // namespace

// The text must not be the same string as name or address, since both are cleared before it is
// read.
void SplitAddress(const std::string& text, std::string& name, std::string& address) {
  name.clear();
  address.clear();
  const bool hasBracket = text.find('<') != std::string::npos;
  const std::string rest = TrimLeft(text);
  if (rest.empty()) return;
  const char first = rest[0];
  if (first == '"' || first == '\'') {
    const std::size_t close = rest.find(first, 1);
    name = close == std::string::npos ? rest.substr(1) : rest.substr(1, close - 1);
    const std::string after = close == std::string::npos ? std::string() : rest.substr(close + 1);
    // Brackets count only after the closing quote, so a "<" within the quoted name is not taken
    // for the start of the address.
    address = hasBracket ? BracketedAfter(after, 0) : Trim(after);
  } else if (hasBracket) {
    const std::size_t lt = rest.find('<');
    name = Trim(rest.substr(0, lt));
    address = BracketedAfter(rest, lt);
  } else {
    // Only a real blank separates: a line break stays inside the address, which
    // is then refused as a whole instead of leaving a command behind it.
    const std::size_t blank = rest.find(' ');
    if (blank == std::string::npos) {
      name = Trim(rest);
    } else {
      name = Trim(rest.substr(0, blank));
      address = Trim(rest.substr(blank + 1));
    }
  }
  // A bare address has no bracket or blank to part it and lands in name; the "@" shows what it is,
  // and it moves over. A lone word without "@" stays a name with an empty address.
  if (address.empty() && name.find('@') != std::string::npos) {
    address = name;
    name.clear();
  }
}

void AddRecipients(TStringList& recipients, const std::string& to, const std::string& cc, const std::string& bcc) {
  // The added ";" keeps the last entry of one list apart from the first of the next. Empty lists
  // only produce empty pieces, which are skipped.
  for (const auto& piece : CutAddressText(to + ";" + cc + ";" + bcc))
    if (!piece.first.empty()) recipients.Add(piece.first);
}

void FoldAddressHeader(TStringList& lines, const std::string& name, const std::string& text) {
  const std::string head = Trim(name);
  bool first = true;
  for (const auto& piece : CutAddressText(text)) {
    if (piece.first.empty()) continue;
    // Further addresses go on lines of their own that begin with a tab, which marks them as a
    // continuation of the same header: "a; b" under "To: " gives "To: a," and then a tab and "b".
    std::string line = first ? head + " " + piece.first : "\t" + piece.first;
    if (piece.second) line += ",";
    lines.Add(line);
    first = false;
  }
}

TDateTime TimeZoneBias() {
  const Clock& clock = CurrentClock();
  // The two clock readings are taken one after the other, so their difference is rounded to whole
  // minutes, 1440 to the day. Local time two hours ahead of UTC gives -120 minutes; adding the
  // bias to a local time gives UTC.
  const double minutes = std::round((clock.UtcNow() - clock.LocalNow()) * 1440.0);
  return minutes / 1440.0;
}

std::string FormatMailDate(TDateTime localTime) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const TDateTime utc = localTime + TimeZoneBias();
  int year, month, day, hour, minute, second, ms;
  DecodeDateTime(utc, year, month, day, hour, minute, second, ms);
  const int weekday = DayOfWeek(utc);
  char text[64];
  // The names are fixed English ones, as mail dates require, whatever the system's language.
  // Weekday 1 gives (1 + 6) % 7 = 0, "Sun", and month 12 gives (12 + 11) % 12 = 11, "Dec".
  std::snprintf(text, sizeof text, "%s, %d %s %4d %02d:%02d:%02d GMT", kDays[(weekday + 6) % 7], day,
                kMonths[(month + 11) % 12], year, hour, minute, second);
  return text;
}

std::string MakeMessageId() {
  std::string id = DateTimeToDigits17(LocalNow() + TimeZoneBias()) + ".";
  // The random groups tell apart ids made at the same moment on one host. No value exceeds four
  // hex digits, as 32767 is 7FFF.
  for (int i = 0; i < 4; ++i) id += IntToHex(static_cast<std::uint64_t>(RandomInt(32767)), 4);
  return id + "@" + LocalHostName();
}

void BuildMailHeaderLines(const TMailHeaderValues& values, TStringList& lines, std::string& messageId) {
  // Done before any line is built: a line break left in a value would start a header line of its
  // own.
  const std::string replyTo = OneLineText(values.ReplyTo);
  const std::string returnPath = OneLineText(values.ReturnPath);
  const std::string from = OneLineText(values.From);
  const std::string to = OneLineText(values.To);
  const std::string cc = OneLineText(values.Cc);
  const std::string sender = OneLineText(values.Sender);
  if (!Trim(replyTo).empty()) FoldAddressHeader(lines, "Reply-To: ", replyTo);
  if (!Trim(returnPath).empty()) lines.Add("Return-Path: " + returnPath);
  if (!from.empty()) lines.Add("From: " + from);
  if (!to.empty()) FoldAddressHeader(lines, "To: ", to);
  if (!cc.empty()) FoldAddressHeader(lines, "Cc: ", cc);
  lines.Add("Subject: " + OneLineText(values.Subject));
  // Sender falls back to From, and is left out when both are blank.
  if (!Trim(sender).empty()) {
    lines.Add("Sender: " + sender);
  } else if (!Trim(from).empty()) {
    lines.Add("Sender: " + from);
  }
  lines.Add("Mime-Version: 1.0");
  lines.Add("Content-Type: " + OneLineText(values.ContentTypeText) + "; charset=\"" + OneLineText(values.CharSet) +
            "\"");
  lines.Add("Date: " + FormatMailDate(LocalNow()));
  if (values.Priority != smtpPriorityNone) {
    lines.Add("X-Priority: " + IntToStr(values.Priority));
    // Smaller numbers are more urgent: up to smtpPriorityHigh counts as urgent, and what lies
    // above smtpPriorityNormal as non-urgent.
    if (values.Priority <= smtpPriorityHigh) {
      lines.Add("Priority: urgent");
      lines.Add("X-MSMail-Priority: High");
    } else if (values.Priority == smtpPriorityNormal) {
      lines.Add("Priority: Normal");
      lines.Add("X-MSMail-Priority: Normal");
    } else {
      lines.Add("Priority: non-urgent");
      lines.Add("X-MSMail-Priority: Low");
    }
  }
  // The caller gets the id without the angle brackets that the header line puts around it.
  messageId = MakeMessageId();
  lines.Add("Message-ID: <" + messageId + ">");
  if (values.ConfirmReceipt && !Trim(from).empty()) lines.Add("Disposition-Notification-To: " + Trim(from));
  lines.Add("X-Mailer: qv SMTP Component V" + IntToStr(kSmtpCliVersionMajor) + "." + IntToStr(kSmtpCliVersionMinor));
}

}  // namespace qv
