// TqvBotSurvey: a bot's survey (TqvQuery on the bot's survey collection) and
// the state its query and object-result handlers keep: the zones of a scan or
// trash run as a backup, and how building answers are given. Owned by the bot.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/location.h"

namespace qv {

class TqvQuery;
class TqvRoBot;
class TqvRWXCollection;

// A scan's progress ("scanning zone 2 of 4" and the like): the bot's message
// event (category 14) and all three of its logs.
void ReportScanProgress(TqvRoBot& bot, const std::string& text);

class TqvBotSurvey {
 public:
  explicit TqvBotSurvey(TqvRWXCollection* surveyCollection);
  ~TqvBotSurvey();
  TqvBotSurvey(const TqvBotSurvey&) = delete;
  TqvBotSurvey& operator=(const TqvBotSurvey&) = delete;

  std::unique_ptr<TqvQuery> Query;
  // Where the last script or chat survey was aimed (NS and WE).
  TqvFlatPoint QueryPoint;
  // The zones of the backup a command-channel scan or trash started, and how
  // many of them have completed.
  std::int64_t BackupZoneCount = 0;
  std::int64_t BackupZonesDone = 0;
  // A building command waits for the world's answer (the bot's build answer).
  bool BuildAnswerPending = false;
  // Without a waiting command, every answer is said aloud.
  bool AnnounceBuildSuccess = false;
};

}  // namespace qv
