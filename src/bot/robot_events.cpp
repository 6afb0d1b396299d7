// The bot's handlers of clicks, URLs, teleports, console messages, ejection
// answers, the user list and DNS answers. Until those features exist, a delivery records
// the bot's own session and goes no further; the answers of the ejection
// database fill the bot's copy of it.
#include <memory>

#include "bot/robot.h"
#include "core/numbers.h"
#include "people/ejections.h"
#include "people/presence.h"
#include "platform/aw/aw.h"

namespace qv {

void TqvRoBot::OnAvatarClick(int, int session, int, int, const std::string&, const std::string&) {
  UpdateSession(session);
}

void TqvRoBot::OnObjectClick(int, int session, int, int, int, int, const std::string&, TqvRWX*) {
  UpdateSession(session);
}

void TqvRoBot::OnObjectSelect(int, int session, int, int, int, int, const std::string&) { UpdateSession(session); }

void TqvRoBot::OnUrl(int, int session, int, const std::string&, const std::string&, const std::string&,
                     const std::string&, bool) {
  UpdateSession(session);
}

void TqvRoBot::OnTeleport(int, int session, int, int, int, int, const std::string&, bool) { UpdateSession(session); }

void TqvRoBot::OnConsoleMessage(int, int session, int, int, int, bool, bool, const std::string&) {
  UpdateSession(session);
}

// While a scan runs, each answer files one record and asks for the next; 66 ends the list.
void TqvRoBot::OnEjectionEntry(int rc, int, int session, int address, int type, int creationTime, int expiryTime,
                               const std::string& comment) {
  UpdateSession(session);
  TqvEjections& ejections = Presence->Ejections;
  if (rc == AW_RC_NO_SUCH_EJECTION) {
    ejections.ScanRunning = false;
    return;
  }
  if (rc != 0 || !ejections.ScanRunning) return;
  if (ejections.Count() >= TqvEjections::kMaxRecords) {
    ejections.ClearLookupQueue();
    LogTechMessage(BotName + ": the ejection list of " + CurrentWorld + " holds more than " +
                   IntToStr(TqvEjections::kMaxRecords) + " records; the scan stops there");
    return;
  }
  ejections.Add(std::make_unique<TqvEjected>(CurrentWorld, LoggedInUniverse, creationTime, expiryTime, comment,
                                             address, type));
  ejections.QueueLookup(address, type);
}

void TqvRoBot::OnEjectResult(int, int, int session, int, int) { UpdateSession(session); }

void TqvRoBot::OnUserListResult(int, bool) {}

void TqvRoBot::OnDnsLookupDone(int, const std::string&, const std::string&, const TStringList&, int) {}

void TqvRoBot::OnReverseLookup(const std::string&, const std::string&, int) {}

}  // namespace qv
