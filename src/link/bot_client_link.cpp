// The bot's own end of the link: what its client hears becomes events of its
// script, records of the peers the server announces, orders it obeys and
// commands of masters for its command channel; what it sends goes into its logs.
#include <string>

#include "bot/bot_records.h"
#include "bot/robot.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/report.h"
#include "core/string_list.h"
#include "core/text.h"
#include "link/cl_data.h"
#include "link/link_messages.h"
#include "link/tcp_client.h"
#include "link/tcp_server.h"
#include "script/script_events.h"

namespace qv {

namespace {

std::string LinkClientName(const std::string& host, int port) {
  // The host may come from a server's reconnect order.
  return "Link client to " + QuotedForReport(host) + ":" + IntToStr(port);
}

}  // namespace

void TqvRoBot::OnClientEvent(bool loggedIn, const std::string& word, const std::string& text) {
  if (!Client_) return;
  const TqvClient& client = *Client_;
  const std::string& host = client.GetConnectionHost();
  const int port = client.GetConnectionPort();
  // The number of a script-client event is always 0.
  auto queue = [&](int event, const std::string& address, const std::string& eventText, const std::string& name,
                   const std::string& eventHost) {
    ASClientList->Add(0, address, eventHost, port, name, eventText, event);
  };
  if (word == "Connect") {
    queue(kEventOnClConnect, host, "", client.GetConnectionLogin(), host);
  } else if (word == "Login") {
    LinkLogin = client.GetLogin();
    if (Troubles->LinkClientTrouble.End())
      Report(Severity::Info, LinkClientName(host, port) + " logged in again after " +
                                    IntToStr(Troubles->LinkClientTrouble.Count()) + " fault(s)");
    queue(kEventOnClLogin, host, "", client.GetConnectionLogin(), host);
  } else if (word == "Error") {
    // Nothing for the script; the operator hears of a fault once, not at
    // every try of the reconnect schedule.
    if (Troubles->LinkClientTrouble.Begin(text)) Report(Severity::Warning, LinkClientName(host, port) + ": " + text);
  } else if (word == "Disconnect") {
    LinkLogin.clear();
    ClientData->Clear();
    queue(kEventOnClDisconnect, host, "", client.GetConnectionLogin(), host);
  } else if (word == "Write") {
    // The client shows the line with its passwords masked.
    const TqvLinkMessage m = SplitLinkMessage(text);
    if (!loggedIn || m.Code.empty()) return;
    const std::string line = "- to client " + m.Name + " - " + m.Payload;
    WriteLogLine(TimeToHmsText(VrtNow()) + " .> " + BotName + ": \t" + line, true, false, true);
    RaiseMessage(line, BotName, 6);
  } else if (word == "Read") {
    if (!loggedIn || text == " ") return;
    const TqvLinkMessage m = SplitLinkMessage(text);
    const std::string& code = m.Code;
    if (code == "XSA" || code == "XSD") {
      int socket = 0;
      std::string address, login, peerHost;
      ParseConnectionText(m.Payload, socket, address, login, peerHost);
      if (code == "XSA") {
        // A peer already known takes the roles announced now; the script hears of it again.
        ClientData->Add(m.Name, address, m.Extra, peerHost);
        if (ClientData->TakeFullNotice())
          Report(Severity::Warning, "Link server " + host + ":" + IntToStr(port) +
                                        " announces more peers than are kept (" +
                                        IntToStr(TqvCLDataCollection::kMaxPeers) + ", or " +
                                        IntToStr(static_cast<std::int64_t>(TqvCLDataCollection::kMaxBytes)) +
                                        " bytes); the next ones are not kept");
        queue(kEventOnClAdd, address, "", m.Name, peerHost);
      } else {
        ClientData->Remove(login.empty() ? m.Name : login);
        queue(kEventOnClDelete, address, "", m.Name, peerHost);
      }
    } else if (code == "XSU") {
      queue(kEventOnClUnsent, host, m.Payload, m.Name, host);
    } else if (code == "BCM") {
      queue(kEventOnCLMessage, host, m.Payload, m.Name, host);
    } else if (code == "BCR") {
      queue(kEventOnCLAnswer, host, m.Payload, m.Name, host);
    } else if (code == "BCW") {
      // A master could send without end; the lines wait for the next tick.
      if (FromCLWriteList.Count() >= kMaxLinkCommandLines) {
        if (droppedLinkCommands_++ == 0)
          LogTechMessage(Format("%d command lines from the link wait already: the next ones are dropped",
                                kMaxLinkCommandLines));
        return;
      }
      if (droppedLinkCommands_ > 0) {
        LogTechMessage(Format("%d command lines from the link were dropped", droppedLinkCommands_));
        droppedLinkCommands_ = 0;
      }
      FromCLWriteList.Add("CL_" + m.Name + "," + m.Payload);
    } else if (code == "SRE") {
      ObeyReconnectOrder(*Client_, m.Payload);
    } else if (code == "SRC") {
      Client_->Disconnect();
    }
  }
}

void TqvRoBot::ScanClients() {
  ScanClientsRequested = false;
  if (!Client_) return;
  TStringList peers;
  ClientData->List(peers);
  for (int i = 0; i < peers.Count(); ++i) {
    // "login,roles:address,host".
    std::string addressPart, loginPart, login, roles, address, host;
    SplitAtFirst(peers[i], ":", addressPart, loginPart, 0);
    SplitAtFirst(loginPart, ",", roles, login, 0);
    SplitAtFirst(addressPart, ",", host, address, 0);
    ASClientList->Add(0, address, host, Client_->GetPort(), login, "", kEventOnClAdd);
  }
}

}  // namespace qv
