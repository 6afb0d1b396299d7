// The message lines of the link after the login: "CODE[_target]:payload".
// The central's server carries them out and relays them; the clients (the
// central's own and every bot's) obey the server's orders among them. Some
// lines and command words carry passwords: traces, events and logs show those
// masked, while the lines themselves keep them.
#pragma once

#include <string>

namespace qv {

class TqvClient;

struct TqvLinkMessage {
  std::string Code;     // the head up to its first "_"; compared exactly
  std::string Target;   // the head after that "_"; empty without one
  std::string Payload;  // after the first ":", untrimmed; empty without ":"
  // The target once more at its first ",": the login before it (a sender, a
  // target or a peer), the rest after it (the roles of an "XSA" line).
  std::string Name;
  std::string Extra;
};

// The head is the text before the first ":", trimmed.
TqvLinkMessage SplitLinkMessage(const std::string& line);

// A server's "SRE" order (payload "delay,port,host,login,password", trailing
// fields may be missing, a host "0" means none): reconnect later, as the login
// when one is given. Numbers that are not numbers count as 0.
void ObeyReconnectOrder(TqvClient& client, const std::string& payload);

// The line as traces and logs may show it: the passwords of "SRE", "ACL",
// "ADA", "ADE" and "ADW" lines, of the account descriptions administrators receive,
// and of the command words inside "BCW" lines masked.
std::string MaskLinkSecrets(const std::string& line);
// A command line's words and arguments ("word,arguments") with the password
// of "ClientPassword", "ClPassword", "ClientConnect", "ClConnect" and
// "CitizenData" masked, also inside lines relayed to other bots.
std::string MaskCommandSecrets(const std::string& command);

}  // namespace qv
