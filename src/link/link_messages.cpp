/*
 * Cuts link lines into their parts, carries out a server's reconnect order and hides passwords in
 * text meant for traces. MaskLinkSecrets chooses what to hide by the line's code and hands "BCW"
 * payloads to MaskCommandSecrets, which chooses by command word. Both find the password by its
 * place in the text and leave the replacing to MaskSpan. No state is kept and the masked text is a
 * new string, so the line itself stays as it was.
 */
#include "link/link_messages.h"

#include <cstddef>
#include <initializer_list>

#include "core/numbers.h"
#include "core/text.h"
#include "link/link_lines.h"
#include "link/tcp_client.h"

namespace qv {

namespace {

constexpr std::size_t npos = std::string::npos;

// The n-th comma of the text at or after from (n counted from 1); npos when there are fewer.
std::size_t NthComma(const std::string& text, std::size_t from, int n) {
  std::size_t at = from;
  for (int i = 0; i < n; ++i) {
    at = text.find(',', at);
    if (at == npos) return npos;
    // Steps past each comma but the last one, so the answer is a comma's own position: in "a,b,c"
    // from 0 the second comma is at 3.
    if (i + 1 < n) ++at;
  }
  return at;
}

// The text with [from, to) replaced by the mask, when that part holds more than blanks.
std::string MaskSpan(const std::string& text, std::size_t from, std::size_t to) {
  // A comma that ends the text gives a start equal to its size, and an empty field gives an end
  // equal to its start; neither leaves anything to mask.
  if (from >= text.size() || to <= from) return text;
  if (Trim(text.substr(from, to - from)).empty()) return text;
  return text.substr(0, from) + kLinkMaskedSecret + text.substr(to);
}

// Masks to the end of the text, not to the next comma, so a password that holds commas is covered
// whole.
std::string MaskAfterComma(const std::string& text, std::size_t from, int commas) {
  const std::size_t at = NthComma(text, from, commas);
  return at == npos ? text : MaskSpan(text, at + 1, text.size());
}

bool IsAnyWord(const std::string& word, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (SameText(word, w)) return true;
  return false;
}

// The password of an account description or account list entry: after the
// first "=" up to the next ",".
std::string MaskAccountPassword(const std::string& payload) {
  const std::size_t equals = payload.find('=');
  if (equals == npos) return payload;
  std::size_t end = payload.find(',', equals + 1);
  if (end == npos) end = payload.size();
  return MaskSpan(payload, equals + 1, end);
}

}  // namespace

TqvLinkMessage SplitLinkMessage(const std::string& line) {
  TqvLinkMessage m;
  const std::size_t colon = line.find(':');
  const std::string head = Trim(colon == npos ? line : line.substr(0, colon));
  if (colon != npos) m.Payload = line.substr(colon + 1);
  const std::size_t underscore = head.find('_');
  // Without an underscore the whole head is the code. "XSA_bob,x:1" gives Code "XSA", Target
  // "bob,x", Name "bob", Extra "x" and Payload "1".
  m.Code = head.substr(0, underscore);
  if (underscore != npos) m.Target = head.substr(underscore + 1);
  const std::size_t comma = m.Target.find(',');
  m.Name = Trim(m.Target.substr(0, comma));
  if (comma != npos) m.Extra = Trim(m.Target.substr(comma + 1));
  return m;
}

void ObeyReconnectOrder(TqvClient& client, const std::string& payload) {
  std::string rest = payload, delay, port, host, login;
  SplitAtFirst(rest, ",", rest, delay, 1);
  SplitAtFirst(rest, ",", rest, port, 1);
  SplitAtFirst(rest, ",", rest, host, 1);
  SplitAtFirst(rest, ",", rest, login, 1);
  // The password is what remains after the four splits, the same part MaskLinkSecrets hides past
  // the fourth comma.
  const std::string password = Trim(rest);
  if (host == "0") host.clear();
  const int seconds = StrToIntDef(delay, 0);
  const int number = StrToIntDef(port, 0);
  // Without a login the password is not passed on.
  if (!login.empty())
    client.ReconnectLaterAs(seconds, number, host, login, password);
  else
    client.ReconnectLater(seconds, number, host);
}

std::string MaskCommandSecrets(const std::string& command) {
  std::size_t from = 0;
  // Relays carry a whole command line after their target: that line is looked at in turn.
  for (;;) {
    const std::size_t comma = command.find(',', from);
    if (comma == npos) return command;
    const std::string word = Trim(command.substr(from, comma - from));
    const std::size_t args = comma + 1;
    if (IsAnyWord(word, {"WriteToBot", "AnyWriteToBot", "CLWriteToBot"})) {
      const std::size_t target = command.find(',', args);
      if (target == npos) return command;
      // Goes on behind the relay's target: "WriteToBot,bob,ClientPassword,abc" is read again from
      // "ClientPassword", and "abc" gets masked. The start moves forward each round, so relays
      // inside relays come to an end.
      from = target + 1;
      continue;
    }
    if (IsAnyWord(word, {"ClientPassword", "ClPassword"})) return MaskSpan(command, args, command.size());
    // Three arguments stay readable and the rest is masked: "ClConnect,a,b,c,d" becomes
    // "ClConnect,a,b,c,********".
    if (IsAnyWord(word, {"ClientConnect", "ClConnect"})) return MaskAfterComma(command, args, 3);
    if (SameText(word, "CitizenData")) return MaskAfterComma(command, args, 2);
    return command;
  }
}

std::string MaskLinkSecrets(const std::string& line) {
  const std::size_t colon = line.find(':');
  if (colon == npos) return line;
  const TqvLinkMessage m = SplitLinkMessage(line);
  // The head is copied with its colon and the payload is untrimmed, so joining them gives back the
  // exact line when there is nothing to mask.
  const std::string head = line.substr(0, colon + 1);
  const std::string& payload = m.Payload;
  // An "ACL" order's payload becomes the "SRE" line.
  if (m.Code == "SRE" || m.Code == "ACL") return head + MaskAfterComma(payload, 0, 4);
  if (m.Code == "ADW") return head + MaskSpan(payload, 0, payload.size());
  // The password comes first here: "ADA:abc,x" is shown as "ADA:********,x".
  if (m.Code == "ADA" || m.Code == "ADE") {
    const std::size_t comma = payload.find(',');
    return head + MaskSpan(payload, 0, comma == npos ? payload.size() : comma);
  }
  if (m.Code == "ARQ" || m.Code == "ARA" || m.Code == "ARM" || m.Code == "ARI" || m.Code == "ARO" ||
      m.Code == "ARLM")
    return head + MaskAccountPassword(payload);
  if (m.Code == "BCW") return head + MaskCommandSecrets(payload);
  return line;
}

}  // namespace qv
