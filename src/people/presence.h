// TqvPresence: what one bot keeps about keeping people in and out of its
// world: the per-world auto-eject list, the ejections and teleports waiting
// for its tick, its copy of the world's ejection database, the universe's user
// list, and when it last sounded the arrival alert. Owned by the bot.
#pragma once

#include <string>

#include "core/clock.h"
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
  // Keys of entries already reported as unusable since the list was read.
  TStringList AutoEjectReported;
  // "<session> <seconds> <citizen> <name>" lines.
  TStringList EjectQueue;
  // "<session> <citizen> <name>,<world>,<coordinates>,<warp 0/1>" lines, each
  // optionally owning the request's TqvResponse.
  TqvOList TeleportQueue;
  TqvEjections Ejections;
  TqvAWUserList UserList;
  TDateTime LastAlertTime = 0;  // program clock
};

}  // namespace qv
