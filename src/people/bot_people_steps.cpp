// The tick step of the universe's user list. The chat output step is in
// people/bot_chat_output.cpp, the ejection steps in people/bot_ejections.cpp,
// the motion steps in people/bot_motion.cpp and the chases in people/bot_chases.cpp.
#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/text.h"
#include "people/aw_user.h"
#include "people/presence.h"
#include "people/presence_rules.h"
#include "platform/aw/aw.h"
#include "script/action_script.h"
#include "script/script_events.h"

namespace qv {

// A refresh when due, then one call for the list (or its next page); a new
// request raises the script's begin event with the call's result.
void TqvRoBot::StepUserList() {
  if (!TickWork.Has(kTickUserList)) return;
  TqvPresence& p = *Presence;
  // Nothing wanted and nothing to send: idle until a request sets the flag again.
  if (!p.UserListWanted && !p.UserListSendPending) {
    TickWork.Clear(kTickUserList);
    return;
  }
  if (IsUserListActive() && VrtNow() >= p.NextUserListAt) RequestUserList();
  if (!p.UserListSendPending) return;
  p.UserListSendPending = false;
  if (IsLoggedIn()) {
    SelectInstance();
    const int rc = aw_user_list();
    // Refused at once, no answer follows.
    if (rc != 0) {
      p.UserListInProgress = false;
      RaiseMessage(Format("Universe User List failed, reason %s", ReasonOf(*this, rc)), "", 20);
    }
    if (p.UserListFresh) {
      if (OnUserListNotice) OnUserListNotice(BotNumber, rc, false);
      if (ActionScript) {
        ActionScript->EventResult = rc;
        PlayScript(kEventOnUserListBegin);
        for (int i = 0; p.UserListPerUserEvents && i < p.UserList.Count(); ++i) {
          const TqvAWUser* user = p.UserList.GetUser(i);
          if (user == nullptr || !ActionScript) continue;
          ActionScript->EventResult = 0;
          ActionScript->UserRecord().Assign(user);
          PlayScript(kEventOnUserAdd);
        }
      }
    }
  }
  p.UserListFresh = false;
  p.UserListPerUserEvents = false;
}

}  // namespace qv
