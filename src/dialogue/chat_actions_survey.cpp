// Chat actions that steer the bot's object survey: around a place named in
// the line, around the bot, around the last survey point, or stop it. A
// survey started from chat remembers who asked, and its completion text is
// given to them when the survey's zone is complete.
#include <string>

#include "bot/delayed_answer.h"
#include "bot/robot.h"
#include "core/location.h"
#include "dialogue/chat_action_rules.h"
#include "dialogue/chat_actions.h"
#include "dialogue/chat_line.h"
#include "world/bot_survey.h"
#include "world/query.h"
#include "world/rwx_collection.h"

namespace qv {

namespace {

// The answer part that gives the survey's completion text.
constexpr int kSurveyDonePart = 10;

TqvFlatPoint& QueryPoint(TqvRoBot& bot) { return bot.Survey->QueryPoint; }

// Outside a world, or with a survey running, the start is refused (true).
bool StartRefused(TqvRoBot& bot, TqvChatLine& line) {
  if (!bot.IsInWorld()) {
    line.Answer = AnswerPart(line, 0);
    return true;
  }
  const TqvQuery& query = *bot.Survey->Query;
  if (query.IsStarted()) {
    line.Answer = AnswerPart(line, query.IsLive() ? 3 : 2);
    return true;
  }
  return false;
}

// A survey of the zone around the query point; the asker hears of its
// completion. A start the survey refuses leaves no completion waiting.
void StartChatSurvey(TqvRoBot& bot, TqvChatLine& line) {
  const TqvFlatPoint& point = QueryPoint(bot);
  TqvRWXCollection& survey = bot.SurveyCollection();
  survey.Clear();
  survey.SetWorldAndCentre(bot.CurrentWorld, point.NS, point.WE);
  survey.Title = "Object Survey";
  if (bot.StartDirectQuery(point.NS, point.WE, false))
    bot.SurveyAnswer->Set(AnswerPart(line, kSurveyDonePart), "", RouteCodeOf(line), line.Session, line.SpeakerName);
  else
    bot.SurveyAnswer->Set("", "", 0, 0, "");
}

void FillQueryPointTokens(TqvRoBot& bot, TqvChatLine& line) {
  FillCellTokens(line, QueryPoint(bot).NS, QueryPoint(bot).WE);
}

void QueryAtPlace(TqvRoBot& bot, TqvChatLine& line) {
  if (!StartRefused(bot, line)) {
    // Values the text does not name keep the query point's.
    TqvLocation place;
    place.SetPosition(QueryPoint(bot).NS, QueryPoint(bot).WE, 0);
    std::string text = line.Argument;
    if (bot.ParseLocation(text, place)) {
      QueryPoint(bot) = TqvFlatPoint(place.GetNS(), place.GetWE());
      StartChatSurvey(bot, line);
    } else {
      line.Answer = AnswerPart(line, 4);
    }
  }
  FillQueryPointTokens(bot, line);
}

void QueryAtBot(TqvRoBot& bot, TqvChatLine& line) {
  if (!StartRefused(bot, line)) {
    QueryPoint(bot) = TqvFlatPoint(bot.TargetState->GetNS(), bot.TargetState->GetWE());
    StartChatSurvey(bot, line);
  }
  FillQueryPointTokens(bot, line);
}

void QueryAgain(TqvRoBot& bot, TqvChatLine& line) {
  if (!StartRefused(bot, line)) StartChatSurvey(bot, line);
  FillQueryPointTokens(bot, line);
}

void ChatQueryStop(TqvRoBot& bot, TqvChatLine& line) {
  if (!bot.Survey->Query->StopQuery()) line.Answer = AnswerPart(line, 0);
  FillQueryPointTokens(bot, line);
}

}  // namespace

void AddSurveyActions(TqvChatActionTable& table) {
  table.Add("{do_query_zx}", QueryAtPlace);
  table.Add("{do_query_bot_zx}", QueryAtBot);
  table.Add("{do_query}", QueryAgain);
  table.Add("{do_query_stop}", ChatQueryStop);
}

}  // namespace qv
