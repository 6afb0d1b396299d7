// TqvPresence: what one bot keeps about keeping people in and out of its
// world: the per-world auto-eject list, the ejections and teleports waiting
// for its tick, its copy of the world's ejection database, the universe's user
// list, and when it last sounded the arrival alert. Owned by the bot.
#pragma once

#include <string>

#include "core/clock.h"
#include "core/report.h"
#include "core/string_list.h"
#include "people/aw_user.h"
#include "people/ejections.h"

namespace qv {

class TqvPresence {
 public:
  TqvPresence() = default;
  TqvPresence(const TqvPresence&) = delete;
  TqvPresence& operator=(const TqvPresence&) = delete;

  // Name=value lines: "#<citizen>", "$<URL-encoded name>" or "$%22%22" (every
  // tourist) = duration[,comment].
  TStringList AutoEjectList;
  // The file the list was read from, and whether it could not be read (then
  // it is neither rewritten nor deleted).
  std::string AutoEjectFile;
  bool AutoEjectUnreadable = false;
  // What the load found: whether the file was there, its text, and the list
  // made of it. A save writes only a list the bot changed, and never over a
  // file that was made, changed or removed since (the operator's own edits).
  bool AutoEjectFileFound = false;
  std::string AutoEjectFileText;
  std::string AutoEjectReadList;
  // Keys of entries already reported as unusable since the list was read.
  TStringList AutoEjectReported;
  // "<session> <seconds> <citizen> <name>" lines.
  TStringList EjectQueue;
  // "<session> <citizen> <name>,<world>,<coordinates>,<warp 0/1>" lines, each
  // optionally owning the request's TqvResponse.
  TqvOList TeleportQueue;
  TqvEjections Ejections;
  TqvAWUserList UserList;
  // The user list is kept up to date; the universe said more results follow;
  // the tick is to ask (again); the request is a new one (its begin event is
  // due); one event per listed user follows the begin event.
  bool UserListWanted = false;
  bool UserListInProgress = false;
  bool UserListSendPending = false;
  bool UserListFresh = false;
  bool UserListPerUserEvents = false;
  TDateTime NextUserListAt = 0;  // program clock
  double UserListInterval = 0;   // days
  TDateTime LastAlertTime = 0;  // program clock
  // The ejection and teleport queues are full (they hold as many lines as the
  // other output queues): said when one fills and, with the number dropped,
  // when it has been worked off, not at every request dropped.
  EpisodeReport EjectQueueFull;
  EpisodeReport TeleportQueueFull;
  // The avatar register holds as many departed people as it keeps: said
  // when it fills and when it has room again, not at every departure.
  EpisodeReport DepartedFull;
  // Likewise for the copies of sessions replaced by newer ones.
  EpisodeReport SupersededFull;
  // The avatar register holds as many present people as it keeps and refuses
  // new arrivals: said when the first is refused and, once the list has room
  // to spare again, with the number refused.
  EpisodeReport PresentFull;
};

}  // namespace qv
