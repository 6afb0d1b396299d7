/*
 * Builds the one command table of the script language by passing an empty table through each
 * family's Register function in turn, then hands out the same table on later calls.
 */
#include "script/script_commands.h"

namespace qv {

TqvCommandTable& ScriptCommandTable() {
  // Filled on the first call only. A Register function must not call ScriptCommandTable itself,
  // because re-entering the initialisation of a static is undefined behaviour.
  static TqvCommandTable table = [] {
    TqvCommandTable t;
    // The braces deduce a single function-pointer type, so a family with another signature does
    // not compile here.
    for (auto family : {RegisterExecutorCommands, RegisterFlowCommands, RegisterDateTimeCommands,
                        RegisterEventCommands, RegisterConditionCommands, RegisterLocationCommands,
                        RegisterVectorCommands, RegisterOutputCommands, RegisterChatCommands,
                        RegisterPresenceCommands, RegisterObjectCommands, RegisterProjectCommands,
                        RegisterBuildListCommands, RegisterMusicCommands, RegisterListSortCommands,
                        RegisterListCommands, RegisterRecordCommands, RegisterTextOutputCommands,
                        RegisterArithmeticCommands, RegisterTextCommands, RegisterTimeListCommands,
                        RegisterMathCommands, RegisterBotActionCommands, RegisterMovementCommands,
                        RegisterMotionModeCommands, RegisterWorldAttributeCommands, RegisterRightsCommands,
                        RegisterSurveyCommands, RegisterFileCommands, RegisterSqlCommands, RegisterIniCommands,
                        RegisterPathCommands, RegisterEmailCommands, RegisterTriviaCommands, RegisterNetCommands,
                        RegisterZipGameCommands, RegisterUserListCommands, RegisterLinkCommands})
      family(t);
    return t;
  }();
  return table;
}

}  // namespace qv
