#include "games/game_centrals.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/report.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "script/action_script.h"
#include "script/script_events.h"
#include "support/journal_sink_guard.h"
#include "support/temp_dir.h"

namespace qv {
namespace game_centrals_test {
namespace {

struct Answer {
  std::string requester, game, text;
  bool operator==(const Answer&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Answer& a) {
  return out << "(" << a.requester << ", " << a.game << ", " << a.text << ")";
}
using Answers = std::vector<Answer>;

class GameCentralTest : public ::testing::Test {
 protected:
  GameCentralTest() {
    chess_.SetAnswerSink([this](const std::string& r, const std::string& g, const std::string& t) {
      answers_.push_back({r, g, t});
    });
    checkers_.SetAnswerSink([this](const std::string& r, const std::string& g, const std::string& t) {
      answers_.push_back({r, g, t});
    });
  }
  // Queues the request, runs the queue and returns what was answered.
  template <class Central>
  Answers Ask(Central& central, const std::string& game, const std::string& command,
              const std::string& requester = "0") {
    answers_.clear();
    central.AddRequest(requester, game, command);
    central.ProcessRequests();
    return answers_;
  }
  TqvChessCentral chess_;
  TqvCheckersCentral checkers_;
  Answers answers_;
};

TEST_F(GameCentralTest, CreateTestAndDestroy) {
  const std::string g = "Guide/g1";
  EXPECT_EQ(Ask(chess_, g, "TEST"), (Answers{{"0", g, "NULL"}}));
  EXPECT_EQ(Ask(chess_, g, "MOVE e2 e4"), (Answers{{"0", g, "UNKNOWN"}}));
  EXPECT_EQ(Ask(chess_, g, "CREATE"), (Answers{{"0", g, "CREATED"}}));
  EXPECT_EQ(Ask(chess_, g, "CREATE"), (Answers{{"0", g, "EXISTS 0"}}));
  EXPECT_EQ(Ask(chess_, g, "MOVE e2 e4"), (Answers{{"0", g, "CODE 1. WP e2-e4"}, {"0", g, "1 W MOVE E2 E4,1 W NEXT B"}}));
  EXPECT_EQ(Ask(chess_, g, "  TEST "), (Answers{{"0", g, "EXISTS 1"}}));
  // Only the exact words: these go to the game, which ignores them.
  EXPECT_TRUE(Ask(chess_, g, "create").empty());
  EXPECT_TRUE(Ask(chess_, g, "DESTROY now").empty());
  EXPECT_EQ(Ask(chess_, g, "DESTROY"), (Answers{{"0", g, "DESTROYED"}}));
  EXPECT_EQ(Ask(chess_, g, "DESTROY"), (Answers{{"0", g, "UNKNOWN"}}));
  EXPECT_EQ(chess_.GameCount(), 0);
  // On a missing game a lower-case create is no CREATE either.
  EXPECT_EQ(Ask(chess_, g, "create"), (Answers{{"0", g, "UNKNOWN"}}));

  // The checkers central reports moves made.
  EXPECT_EQ(Ask(checkers_, g, "CREATE"), (Answers{{"0", g, "CREATED"}}));
  Ask(checkers_, g, "CLICK R a3");
  Ask(checkers_, g, "CLICK R b4");
  EXPECT_EQ(Ask(checkers_, g, "TEST"), (Answers{{"0", g, "EXISTS 1"}}));
  // The two centrals keep separate games.
  EXPECT_EQ(Ask(chess_, g, "TEST"), (Answers{{"0", g, "NULL"}}));
}

TEST_F(GameCentralTest, NamesIgnoreCaseAndKeepTheirBlanks) {
  EXPECT_EQ(Ask(chess_, "Guide/My Game", "CREATE", "requester 1"),
            (Answers{{"requester 1", "Guide/My Game", "CREATED"}}));
  // Answers carry the name as this request wrote it.
  EXPECT_EQ(Ask(chess_, "GUIDE/my game", "CREATE"), (Answers{{"0", "GUIDE/my game", "EXISTS 0"}}));
  EXPECT_EQ(Ask(chess_, "Guide/My  Game", "TEST"), (Answers{{"0", "Guide/My  Game", "NULL"}}));
  EXPECT_EQ(Ask(chess_, "a+b%20c/d", "TEST"), (Answers{{"0", "a+b%20c/d", "NULL"}}));
  EXPECT_EQ(chess_.GameCount(), 1);
}

TEST_F(GameCentralTest, RequestsQueuedByAnAnswerWaitForTheNextCall) {
  int calls = 0;
  chess_.SetAnswerSink([&](const std::string& r, const std::string& g, const std::string& t) {
    answers_.push_back({r, g, t});
    ++calls;
    chess_.AddRequest(r, g, "TEST");  // a script answering every answer
    chess_.ProcessRequests();         // and a nested call, which returns at once
  });
  chess_.AddRequest("0", "x", "CREATE");
  chess_.AddRequest("0", "y", "TEST");
  chess_.ProcessRequests();
  EXPECT_EQ(answers_, (Answers{{"0", "x", "CREATED"}, {"0", "y", "NULL"}}));
  EXPECT_EQ(chess_.QueuedRequests(), 2);
  answers_.clear();
  chess_.ProcessRequests();
  EXPECT_EQ(answers_, (Answers{{"0", "x", "EXISTS 0"}, {"0", "y", "NULL"}}));
  EXPECT_EQ(calls, 4);
}

TEST_F(GameCentralTest, AFailingSinkDoesNotStopTheCentral) {
  bool fail = true;
  chess_.SetAnswerSink([&](const std::string& r, const std::string& g, const std::string& t) {
    if (fail) throw std::runtime_error("sink");
    answers_.push_back({r, g, t});
  });
  chess_.AddRequest("0", "x", "CREATE");
  EXPECT_THROW(chess_.ProcessRequests(), std::runtime_error);
  fail = false;
  EXPECT_EQ(Ask(chess_, "x", "TEST"), (Answers{{"0", "x", "EXISTS 0"}}));
}

// A requester gone away leaves no request waiting: none of its answers comes,
// and those of requesters whose text begins like its own still do.
TEST_F(GameCentralTest, ADroppedRequesterGetsNoAnswerAndTheOthersDo) {
  for (const std::string requester : {"3", "31", "3 x", "3", "13"})
    chess_.AddRequest(requester, "Bot/" + requester, "CREATE");
  chess_.DropRequester("3");
  EXPECT_EQ(chess_.QueuedRequests(), 3);
  chess_.ProcessRequests();
  EXPECT_EQ(answers_,
            (Answers{{"31", "Bot/31", "CREATED"}, {"3 x", "Bot/3 x", "CREATED"}, {"13", "Bot/13", "CREATED"}}));
  EXPECT_EQ(chess_.GamesOf("3"), 0);
}

TEST_F(GameCentralTest, LimitsOnGamesAndQueuedRequests) {
  for (int i = 0; i < TqvNamedGameCentral::kMaxGamesPerRequester; ++i)
    chess_.AddRequest("3", "Bot/g" + std::to_string(i), "CREATE");
  chess_.ProcessRequests();
  EXPECT_EQ(chess_.GameCount(), 100);
  EXPECT_EQ(Ask(chess_, "Bot/one more", "CREATE", "3"), (Answers{{"3", "Bot/one more", "UNKNOWN"}}));
  EXPECT_EQ(Ask(chess_, "Bot/one more", "TEST", "3"), (Answers{{"3", "Bot/one more", "NULL"}}));
  EXPECT_EQ(Ask(chess_, "Other/g", "CREATE", "4"), (Answers{{"4", "Other/g", "CREATED"}}));
  Ask(chess_, "Bot/g7", "DESTROY", "3");
  EXPECT_EQ(Ask(chess_, "Bot/one more", "CREATE", "3"), (Answers{{"3", "Bot/one more", "CREATED"}}));
  EXPECT_EQ(chess_.GamesOf("3"), 100);

  for (int i = 0; i < TqvNamedGameCentral::kMaxQueuedRequests; ++i) ASSERT_TRUE(checkers_.AddRequest("0", "g", "TEST"));
  EXPECT_FALSE(checkers_.AddRequest("0", "g", "TEST"));
  answers_.clear();
  checkers_.ProcessRequests();
  EXPECT_EQ(answers_.size(), 10000u);
  EXPECT_TRUE(checkers_.AddRequest("0", "g", "TEST"));
}

// A script text may hold a megabyte: ten thousand such requests would hold
// gigabytes in the queue and a hundred such games' names per bot for good.
TEST_F(GameCentralTest, RequestsLongerThanTheLimitsAreNotQueued) {
  const std::size_t name = TqvNamedGameCentral::kMaxGameNameBytes, command = TqvNamedGameCentral::kMaxCommandBytes;
  const std::string pscan = "PSCAN ";
  struct Case {
    std::size_t nameBytes, commandBytes;
    bool queued;
  } cases[] = {{name, 6, true},           {name + 1, 6, false},          {1 << 20, 6, false},
               {5, command, true},        {5, command + 1, false},       {5, 1 << 20, false},
               {name, command, true},     {name + 1, command + 1, false}};
  for (const Case& c : cases) {
    const std::string game(c.nameBytes, '%');  // three bytes each once encoded
    const std::string text = c.commandBytes <= 6 ? std::string("CREATE").substr(0, c.commandBytes)
                                                 : pscan + std::string(c.commandBytes - pscan.size(), 'x');
    EXPECT_EQ(TqvNamedGameCentral::RequestFits(game, text), c.queued) << c.nameBytes << " " << c.commandBytes;
    EXPECT_EQ(chess_.AddRequest("0", game, text), c.queued) << c.nameBytes << " " << c.commandBytes;
    EXPECT_EQ(chess_.QueuedRequests(), c.queued ? 1 : 0) << c.nameBytes << " " << c.commandBytes;
    answers_.clear();
    chess_.ProcessRequests();
    EXPECT_EQ(answers_.size(), c.queued ? 1u : 0u);
  }
  EXPECT_EQ(chess_.GameCount(), 1) << "the longest name that fits made a game";
}

// A CREATE refused for the game limit is said once per requester, not at every
// try, and again once a game was destroyed and the limit is met anew.
TEST_F(GameCentralTest, AGameRefusedForTheLimitIsSaidOnce) {
  std::vector<std::pair<std::string, std::string>> said;
  chess_.OnLimit = [&said](const std::string& requester, const std::string& text) {
    said.emplace_back(requester, text);
  };
  for (int i = 0; i < TqvNamedGameCentral::kMaxGamesPerRequester; ++i)
    chess_.AddRequest("3", "Bot/g" + std::to_string(i), "CREATE");
  chess_.ProcessRequests();
  EXPECT_TRUE(said.empty());
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(Ask(chess_, "Bot/more", "CREATE", "3"), (Answers{{"3", "Bot/more", "UNKNOWN"}}));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].first, "3");
  EXPECT_EQ(said[0].second, "game \"Bot/more\" not created: 100 games are open already, the most one bot may keep; "
                            "further games are refused until one is destroyed");
  // Another requester's limit is its own.
  EXPECT_EQ(Ask(chess_, "Other/g", "CREATE", "4"), (Answers{{"4", "Other/g", "CREATED"}}));
  EXPECT_EQ(said.size(), 1u);
  Ask(chess_, "Bot/g7", "DESTROY", "3");
  EXPECT_EQ(Ask(chess_, "Bot/more", "CREATE", "3"), (Answers{{"3", "Bot/more", "CREATED"}}));
  EXPECT_EQ(Ask(chess_, "Bot/again", "CREATE", "3"), (Answers{{"3", "Bot/again", "UNKNOWN"}}));
  EXPECT_EQ(Ask(chess_, "Bot/again", "CREATE", "3"), (Answers{{"3", "Bot/again", "UNKNOWN"}}));
  ASSERT_EQ(said.size(), 2u);
  EXPECT_THAT(said[1].second, ::testing::HasSubstr("game \"Bot/again\" not created"));
}

// The game name a script gave is shown quoted and cut: the longest name a
// request may carry or an escape sequence never reaches the log.
TEST_F(GameCentralTest, TheLimitLineShowsTheGameNameQuotedAndCut) {
  std::vector<std::string> said;
  chess_.OnLimit = [&said](const std::string&, const std::string& text) { said.push_back(text); };
  for (int i = 0; i < TqvNamedGameCentral::kMaxGamesPerRequester; ++i)
    chess_.AddRequest("3", "Bot/g" + std::to_string(i), "CREATE");
  chess_.ProcessRequests();
  const std::string name = "Bot/\x1B[2J" + std::string(TqvNamedGameCentral::kMaxGameNameBytes - 8, 'n');
  EXPECT_EQ(Ask(chess_, name, "CREATE", "3"), (Answers{{"3", name, "UNKNOWN"}}));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_THAT(said[0], ::testing::StartsWith("game \"Bot/?[2Jnnn"));
  EXPECT_THAT(said[0], ::testing::HasSubstr("nnn...\" not created: 100 games are open already"));
  EXPECT_LT(said[0].size(), 1000u);
}

TEST_F(GameCentralTest, GamesKeepTheSinkTheyWereCreatedWith) {
  TqvChessCentral silent;
  silent.AddRequest("0", "g", "CREATE");
  silent.ProcessRequests();  // created, nobody told
  Answers late;
  silent.SetAnswerSink([&](const std::string& r, const std::string& g, const std::string& t) {
    late.push_back({r, g, t});
  });
  silent.AddRequest("0", "g", "SCAN");
  silent.AddRequest("0", "g", "TEST");
  silent.ProcessRequests();
  EXPECT_EQ(late, (Answers{{"0", "g", "EXISTS 0"}}));
}

// ---- through the bot central ---------------------------------------------------------------

class BotGamesTest : public ::testing::Test {
 protected:
  BotGamesTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_), central_(8, 512) {
    aw_init(41);
    guide_ = std::make_unique<TqvRoBot>(0, nullptr, &central_, nullptr);
    host_ = std::make_unique<TqvRoBot>(2, nullptr, &central_, nullptr);
    guide_->BotName = "Guide";
    host_->BotName = "Host";
  }
  ~BotGamesTest() override {
    guide_.reset();
    host_.reset();
    aw_term();
  }
  void TearDown() override {
    for (const std::string& v : driver_.Violations()) ADD_FAILURE() << "SDK violation: " << v;
  }

  ManualClock clock_;
  ScopedClock scope_;
  sim::Driver driver_;
  TqvBotCentral central_;
  std::unique_ptr<TqvRoBot> guide_, host_;
};

TEST_F(BotGamesTest, AnswersReachTheRequestingBotAsScriptEvents) {
  central_.Chess().AddRequest("0", "Guide/g1", "CREATE");
  central_.Chess().AddRequest("2", "Host/g1", "CREATE");
  central_.Chess().AddRequest("5", "Nobody/g1", "CREATE");  // no bot in slot 5
  central_.Tick();
  EXPECT_EQ(guide_->ActionScript->EventType, kEventOnChess);
  EXPECT_EQ(guide_->ActionScript->EventText, "g1 CREATED");
  EXPECT_EQ(host_->ActionScript->EventText, "g1 CREATED");
  EXPECT_EQ(central_.Chess().GameCount(), 3);

  // Each bot plays its own game under the same script name.
  central_.Chess().AddRequest("0", "Guide/g1", "MOVE e2 e4");
  central_.Tick();
  EXPECT_EQ(guide_->ActionScript->EventText, "g1 1 W MOVE E2 E4,1 W NEXT B");
  central_.Chess().AddRequest("2", "Host/g1", "TEST");
  central_.Tick();
  EXPECT_EQ(host_->ActionScript->EventText, "g1 EXISTS 0");

  // Chess runs before checkers in the tick; a key without "/" gives an empty name.
  central_.Checkers().AddRequest("2", "board", "CREATE");
  central_.Chess().AddRequest("2", "Host/g1", "DESTROY");
  central_.Tick();
  EXPECT_EQ(host_->ActionScript->EventType, kEventOnCheckers);
  EXPECT_EQ(host_->ActionScript->EventText, " CREATED");
  EXPECT_EQ(central_.Chess().GameCount(), 2);
}

// A bot whose script meets the game limit hears UNKNOWN; the operator reads
// why, once, as a warning naming the bot.
TEST_F(BotGamesTest, AGameRefusedForTheLimitIsAWarningOfTheBot) {
  std::vector<std::pair<Severity, std::string>> journal;
  qvtest::JournalSinkGuard previous([&journal](Severity severity, const std::string& text) {
    journal.emplace_back(severity, text);
  });
  for (int i = 0; i < TqvNamedGameCentral::kMaxGamesPerRequester; ++i)
    central_.Chess().AddRequest("0", "Guide/g" + std::to_string(i), "CREATE");
  central_.Tick();
  for (int i = 0; i < 3; ++i) {
    central_.Chess().AddRequest("0", "Guide/more", "CREATE");
    central_.Tick();
    EXPECT_EQ(guide_->ActionScript->EventText, "more UNKNOWN");
  }
  previous.Restore();
  std::vector<std::string> limits;
  for (const auto& [severity, text] : journal)
    if (text.find("not created") != std::string::npos) {
      EXPECT_EQ(severity, Severity::Warning) << text;
      limits.push_back(text);
    }
  ASSERT_EQ(limits.size(), 1u);
  EXPECT_THAT(limits[0], ::testing::HasSubstr("Guide"));
  EXPECT_THAT(limits[0], ::testing::HasSubstr("chess game \"Guide/more\" not created: 100 games are open already"));
}

// What the bot's trivia game notes (a broken settings file here) reaches the
// journal as a warning naming the bot, besides the technical log.
TEST_F(BotGamesTest, ATriviaNoteIsAWarningOfTheBot) {
  qvtest::TempDir dir;
  std::vector<std::pair<Severity, std::string>> journal;
  qvtest::JournalSinkGuard previous([&journal](Severity severity, const std::string& text) {
    journal.emplace_back(severity, text);
  });
  guide_->TriviaLoadSettings(dir.Write("trivia.ini", "[Game]\r\nQuestionsPerGame=many\r\n"), true, true);
  previous.Restore();
  std::vector<std::string> notes;
  for (const auto& [severity, text] : journal)
    if (text.find("QuestionsPerGame=\"many\" is no number") != std::string::npos) {
      EXPECT_EQ(severity, Severity::Warning) << text;
      notes.push_back(text);
    }
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_THAT(notes[0], ::testing::HasSubstr("Guide"));
  EXPECT_THAT(notes[0], ::testing::HasSubstr(dir.File("trivia.ini")));
}

}  // namespace
}  // namespace game_centrals_test
}  // namespace qv
