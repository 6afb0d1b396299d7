// Chat actions that build single objects through the bot: the kept object
// (shared with the scripts' ObjectKeep, ObjectSeed and ObjectRetrieve) is
// placed, given its model, action and description line by line, then built
// or seeded where the bot stands; objects built are deleted or forgotten
// through the build queue's AddSuccess and AddFailed lists.
#include <string>

#include "bot/delayed_answer.h"
#include "bot/robot.h"
#include "core/text.h"
#include "dialogue/chat_action_rules.h"
#include "dialogue/chat_actions.h"
#include "dialogue/chat_line.h"
#include "world/bot_survey.h"
#include "world/mason.h"
#include "world/rwx.h"

namespace qv {

namespace {

TqvRWX& Kept(TqvRoBot& bot) { return *bot.KeptObject; }

// "{coords}" and the cell tokens of the kept object; coords is the text shown.
void FillObjectTokens(TqvRoBot& bot, TqvChatLine& line, const std::string& coords) {
  line.Answer = ReplaceAll(line.Answer, "{coords}", EscapeVisitorText(coords));
  FillCellTokens(line, Kept(bot).GetNS(), Kept(bot).GetWE());
}

void FillObjectTokens(TqvRoBot& bot, TqvChatLine& line) {
  FillObjectTokens(bot, line, Kept(bot).FormatCoordsRotations());
}

// ---- where and what -------------------------------------------------------------------------------

void PlaceFromText(TqvRoBot& bot, TqvChatLine& line, std::string text) {
  TqvRWX& kept = Kept(bot);
  kept.ParseCoords(text);
  kept.SetOwner(bot.GetOwnerCitizen());
  FillObjectTokens(bot, line, text);
}

void SetZxyar(TqvRoBot& bot, TqvChatLine& line) { PlaceFromText(bot, line, line.Argument); }

void SetBotZxyar(TqvRoBot& bot, TqvChatLine& line) {
  PlaceFromText(bot, line, bot.TargetState->FormatCoordsRotations());
}

enum class BuildField { Model, Action, Description };

// An empty argument changes nothing; the line ends either way.
void SetTextField(TqvRoBot& bot, TqvChatLine& line, BuildField which) {
  TqvRWX& kept = Kept(bot);
  const std::string& text = line.Argument;
  if (text.empty()) {
    line.Answer = AnswerPart(line, 0);
  } else if (which == BuildField::Model) {
    kept.SetModel(text);
    kept.SetOwner(bot.GetOwnerCitizen());
  } else if (which == BuildField::Action) {
    kept.SetAction(text);
  } else {
    kept.SetDescription(text);
  }
  line.StopMatching();
  FillObjectTokens(bot, line);
}

// ---- building -------------------------------------------------------------------------------------

// A request the queue refuses (it is full, and says so) is no success.
void Build(TqvRoBot& bot, TqvChatLine& line) {
  TqvRWX& kept = Kept(bot);
  if (kept.GetModel().empty()) {
    line.Answer = AnswerPart(line, 0);
  } else {
    kept.SetWorld(bot.CurrentWorld);
    if (!bot.Mason->QueueAdd(kept)) line.Answer = AnswerPart(line, 0);
  }
  FillObjectTokens(bot, line);
}

// The kept object built where the bot stands; the world's answer to the next
// object request goes to the asker.
void Seed(TqvRoBot& bot, TqvChatLine& line) {
  TqvRWX& kept = Kept(bot);
  const std::string model = line.Argument.empty() ? kept.GetModel() : line.Argument;
  if (model.empty()) {
    line.Answer = AnswerPart(line, 0);
    FillObjectTokens(bot, line);
    return;
  }
  kept.SetModel(model);
  MoveObjectTo(kept, *bot.TargetState);
  kept.SetOwner(bot.GetOwnerCitizen());
  if (bot.Mason->QueueAdd(kept)) {
    bot.BuildAnswer->Set("Success", "Failed: ", RouteCodeOf(line), line.Session, line.SpeakerName);
    bot.Survey->BuildAnswerPending = true;
  } else {
    line.Answer = AnswerPart(line, 0);
  }
  FillObjectTokens(bot, line);
}

// ---- the objects built ----------------------------------------------------------------------------

// Objects the full queue leaves undeleted make it no success, as for a build.
void DeleteAll(TqvRoBot& bot, TqvChatLine& line) {
  TqvMason& mason = *bot.Mason;
  // The objects stay listed until their deletes are sent.
  if (mason.CountAddSuccess() == 0 || mason.DeleteAllAddSuccess() > 0) line.Answer = AnswerPart(line, 0);
}

void DeleteLast(TqvRoBot& bot, TqvChatLine& line) {
  TqvMason& mason = *bot.Mason;
  if (!mason.DeleteAddSuccess(mason.CountAddSuccess() - 1)) line.Answer = AnswerPart(line, 0);
}

// Forgotten, last first; the objects stay in the world.
void ReleaseAll(TqvRoBot& bot, TqvChatLine& line) {
  TqvMason& mason = *bot.Mason;
  if (mason.CountAddSuccess() == 0 && mason.CountAddFailed() == 0) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  for (int i = mason.CountAddSuccess() - 1; i >= 0; --i) mason.ReleaseAddSuccess(i);
  for (int i = mason.CountAddFailed() - 1; i >= 0; --i) mason.ReleaseAddFailed(i);
}

void ReleaseLast(TqvRoBot& bot, TqvChatLine& line) {
  TqvMason& mason = *bot.Mason;
  if (!mason.ReleaseAddSuccess(mason.CountAddSuccess() - 1)) line.Answer = AnswerPart(line, 0);
}

}  // namespace

void AddBuildingActions(TqvChatActionTable& table) {
  table.Add("{do_build_announce_success_on}",
            [](TqvRoBot& bot, TqvChatLine&) { bot.Survey->AnnounceBuildSuccess = true; });
  table.Add("{do_build_announce_success_off}",
            [](TqvRoBot& bot, TqvChatLine&) { bot.Survey->AnnounceBuildSuccess = false; });
  table.Add("{do_build_set_zxyar}", SetZxyar);
  table.Add("{do_build_set_bot_zxyar}", SetBotZxyar);
  table.Add("{do_build_model}", [](TqvRoBot& bot, TqvChatLine& line) { SetTextField(bot, line, BuildField::Model); });
  table.Add("{do_build_action}", [](TqvRoBot& bot, TqvChatLine& line) { SetTextField(bot, line, BuildField::Action); });
  table.Add("{do_build_description}",
            [](TqvRoBot& bot, TqvChatLine& line) { SetTextField(bot, line, BuildField::Description); });
  table.Add("{do_build}", Build);
  table.Add("{do_seed}", Seed);
  table.Add("{do_build_delete_all}", DeleteAll);
  table.Add("{do_build_delete_last}", DeleteLast);
  table.Add("{do_build_release_all}", ReleaseAll);
  table.Add("{do_build_release_last}", ReleaseLast);
}

}  // namespace qv
