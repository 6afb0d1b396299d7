// Template expansion: the bot-state tokens of a text (bosses, motion, script,
// links, targets, product texts, place, counters, trivia, rights, present
// persons, date and time), replaced in a fixed order, so a value holding a
// later token is expanded by that later step ("{time}" gives date tags).
#include <string>
#include <utility>

#include "bot/bot_records.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/random.h"
#include "core/text.h"
#include "dialogue/brain_language.h"
#include "dialogue/chat_processor.h"
#include "dialogue/chat_state.h"
#include "dialogue/token_filler.h"
#include "games/trivia.h"
#include "link/tcp_client.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/owner_register.h"
#include "script/action_script.h"
#include "world/mason.h"
#include "world/rwx_collection.h"
#include "world/dee_jay.h"

namespace qv {

// Visitor values go in unescaped here; a caller that needs them escaped calls ExpandBotTemplate
// itself with true.
std::string TqvRoBot::ExpandTemplate(const std::string& text) { return ExpandBotTemplate(*this, text, false); }

// Each step works on the one text held by the filler, so moving a step changes which tokens inside
// inserted values still get expanded. Where a value can mix a visitor's name with a dialect
// phrase, its parts are prepared separately with VisitorValue or PlainValue and then go in through
// Raw.
std::string ExpandBotTemplate(TqvRoBot& bot, const std::string& text, bool escapeVisitorValues) {
  // A text without a brace holds no token and goes back as it came, before a filler is built or
  // any part of the bot is read.
  if (text.find('{') == std::string::npos) return text;
  // The bot's parts are looked at only by a token that shows them: most
  // texts hold one or two tokens, and every part read is a cache line more.
  auto words = [&]() -> const TBrainLanguage& { return *bot.Language; };
  auto word = [&](const char* key) { return words().GetText(key); };
  TqvTokenFiller f(text, escapeVisitorValues, kMaxAnswerBytes);
  auto universe = [&]() -> const std::string& { return bot.GetUniverseName(); };

  // The bosses: names from the owner register, the frames from the dialect.
  if (text.find("{boss") != std::string::npos) {
    std::int32_t count = 0, ownerCount = 0;
    std::string all, owners, temp;
    bool tempSet = false;
    bot.Owners->OwnersAndTempBossText(word("And"), count, all, universe());
    bot.Owners->OwnersText(word("And"), ownerCount, owners, universe());
    bot.Owners->TempBossText(tempSet, universe(), temp);
    std::string boss = f.VisitorValue(all), boss1 = f.VisitorValue(owners), boss2 = f.VisitorValue(temp);
    if (count == 0) {
      boss = boss1 = boss2 = f.PlainValue(word("Nobody"));
    } else if (count == 1) {
      // The frame is prepared first and the name put in afterwards, so the name goes through
      // VisitorValue once and not through PlainValue as well. With an OnlyX phrase of "only {x}"
      // and the single name Pilot, both {boss} and {boss1} become "only Pilot".
      boss = boss1 = ReplaceAll(f.PlainValue(word("OnlyX")), "{x}", f.VisitorValue(all));
      boss2 = f.PlainValue(word("NobodyElse"));
    } else if (!tempSet) {
      boss2 = f.PlainValue(word("NobodyElse"));
    }
    f.Raw("{boss}", [&] { return boss; });
    f.Raw("{boss1}", [&] { return boss1; });
    f.Raw("{boss2}", [&] { return boss2; });
  }
  // Avatar words are looked up only in a world; elsewhere the bare number is shown. The gesture
  // below follows the same rule, and its words depend on the avatar number too.
  f.Plain("{avatar}", [&] {
    return bot.IsInWorld() ? Trim(AvatarWords(bot, bot.AvatarNumber)) : IntToStr(bot.AvatarNumber);
  });
  f.Plain("{gesture}", [&] {
    return bot.IsInWorld() ? Trim(GestureWords(bot, bot.AvatarNumber, bot.Gesture)) : IntToStr(bot.Gesture);
  });
  // Looks at the filler's current text, not at the argument, so a token brought in by an earlier
  // value is found as well.
  if (std::as_const(f).Text().find("{motion_type}") != std::string::npos) {
    const char* motion = nullptr;
    // The sign of the mode makes no difference to the wording: 2 and -2 both give MotionType2. A
    // mode outside -3 to 3 leaves motion null, and the token is then not filled in.
    switch (bot.MotionMode) {
      case 0: motion = "MotionType0"; break;
      case 1: case -1: motion = "MotionType1"; break;
      case 2: case -2: motion = "MotionType2"; break;
      case 3: case -3: motion = "MotionType3"; break;
      default: break;
    }
    if (motion) f.Plain("{motion_type}", [&] { return word(motion); });
  }
  f.Plain("{i_speak_language}", [&] { return word("Say_ISpeakLanguage"); });
  f.Plain("{stalled_obey}", [] { return std::string(); });
  // The watched and followed keys are made only for a token that shows them.
  auto followed = [&]() -> const TqvAwPerson& { return bot.FollowMotion->Person(); };
  std::string watchKey, followKey;
  bool keysMade = false;
  // Makes both keys at the first call and keeps them for the rest of this expansion, so the four
  // tokens that test or show them work from one reading of the targets.
  auto makeKeys = [&] {
    if (keysMade) return;
    watchKey = GetAvatarKey(*bot.WatchTarget);
    followKey = GetAvatarKey(followed());
    keysMade = true;
  };
  // The comma operator runs makeKeys before the key is tested; without it watchKey could still be
  // empty.
  auto watching = [&] { return makeKeys(), IsAvatarKey(watchKey); };
  auto followKeyValid = [&] { return makeKeys(), IsAvatarKey(followKey); };
  // "Stalled" needs a valid key that the register does not hold at present. Without a valid key
  // the value is empty, so a bot that watches nobody is not called stalled.
  f.Plain("{stalled_watch}", [&] {
    return watching() && !bot.Avatars->IsKeyPresent(watchKey) ? word("Stalled") : std::string();
  });
  f.Plain("{stalled_follow}", [&] {
    return followKeyValid() && !bot.Avatars->IsKeyPresent(followKey) ? word("Stalled") : std::string();
  });
  f.Plain("{script_data}", [&] {
    std::string data = ExtractFileName(bot.GetScriptFile());
    const TqvActionScript* script = bot.ActionScript.get();
    if (script && script->Count() > 0) {
      data += " " + IntToStr(script->GetCurrentLine() + 1) + "/" + IntToStr(script->Count());
      if (script->InitError) data += " " + word("Error");
    }
    return data;
  });
  f.Plain("{botclient_data}", [&] {
    return word(bot.Client() && bot.Client()->IsConnected() ? "Connected" : "Disconnected");
  });
  f.Plain("{ejectlist_onoff}", [&] { return word(bot.IsInWorld() && bot.GetApplyEject() ? "stOn" : "stOff"); });
  f.Plain("{identify_onoff}", [&] { return word(bot.IsInWorld() && bot.Identify ? "stOn" : "stOff"); });
  f.Plain("{listening_type}", [&] { return word(bot.GetLimitedHear() ? "Restricted" : "Normal"); });
  // Name and id are judged separately: an empty name gives "Nobody", a key that fails its test
  // gives "NotValid". The watched pair below works alike.
  f.Raw("{followed_name}", [&] {
    const std::string& name = followed().GetName();
    return name.empty() ? f.PlainValue(word("Nobody")) : f.VisitorValue(name);
  });
  f.Raw("{followed_id}", [&] {
    return followKeyValid() ? f.VisitorValue(followKey) : f.PlainValue(word("NotValid"));
  });
  f.Raw("{watched_name}", [&] {
    const std::string& name = bot.WatchTarget->GetName();
    return name.empty() ? f.PlainValue(word("Nobody")) : f.VisitorValue(name);
  });
  f.Raw("{watched_id}", [&] { return watching() ? f.VisitorValue(watchKey) : f.PlainValue(word("NotValid")); });
  f.Plain("{return}", [] { return std::string("\n"); });
  f.Plain("{tab}", [] { return std::string("\t"); });
  f.Plain("{newline}", [] { return std::string("\n\t"); });
  f.Plain("{nothing}", [&] { return word("Nothing"); });
  f.Plain("{nobody}", [&] { return word("Nobody"); });
  f.Raw("{time}", [] { return std::string("{hour}:{minute}:{second} VRT"); });
  f.Plain("{application}", [&] { return bot.ProductTitle; });
  f.Plain("{version}", [&] { return bot.ProductVersion; });
  f.Plain("{copyright}", [&] { return bot.ProductNotice; });
  f.Plain("{url}", [&] { return bot.ProductWebAddress; });
  f.Plain("{email}", [&] { return bot.ProductEmail; });
  f.Raw("{owner}", [&] {
    std::string name = bot.GetOwnerName();
    return name.empty() ? IntToStr(bot.GetOwnerCitizen()) : f.VisitorValue(name);
  });
  f.Plain("{botname}", [&] { return bot.BotName; });
  // World and coordinates are read from TargetState, which MoveToToLine changes at once, so
  // {location} can show the new place while StateChangeNeeded is still set.
  f.Plain("{world}", [&] { return bot.TargetState->World; });
  f.Plain("{universe}", [&] { return universe(); });
  f.Plain("{location}", [&] { return bot.TargetState->FormatCoords(); });
  f.Plain("{collection_count}", [&] { return IntToStr(bot.ProjectCollection().Count()); });
  f.Plain("{survey_count}", [&] { return IntToStr(bot.SurveyCollection().Count()); });
  f.Plain("{success_count}", [&] { return IntToStr(bot.Mason->CountAddSuccess()); });
  f.Plain("{failed_count}", [&] { return IntToStr(bot.Mason->CountAddFailed()); });
  f.Plain("{midilist_file}", [&] { return ExtractFileName(bot.DeeJayFile); });
  auto dj = [&]() -> const TDJManager& { return *bot.DeeJay; };
  // An index of 0 is shown as 1, and -1 as 0. The addition is done in 64 bits so that a 32-bit
  // index cannot overflow.
  f.Plain("{midi_current_index}", [&] { return IntToStr(static_cast<std::int64_t>(dj().CurrentMidi()) + 1); });
  f.Plain("{midi_current_name}", [&] { return dj().GetMidiName(dj().CurrentMidi()); });
  f.Plain("{midi_count}", [&] { return IntToStr(dj().MidiCount()); });
  f.Plain("{speakers_file}", [&] { return ExtractFileName(dj().StateFile()); });
  f.Plain("{customspeakers_file}", [&] { return ExtractFileName(dj().CustomFile()); });
  f.Plain("{speakers_count}", [&] { return IntToStr(dj().SpeakerCount()); });
  f.Plain("{validspeakers_count}", [&] { return IntToStr(dj().ValidSpeakerCount()); });
  f.Plain("{dice}", [] { return IntToStr(RandomInt(6) + 1); });
  auto trivia = [&]() -> TqvTrivia& { return *bot.Trivia; };
  f.Plain("{trivia_questions}", [&] { return IntToStr(trivia().GetQuestionCount()); });
  f.Plain("{trivia_questionspergame}", [&] { return IntToStr(trivia().GetQuestionsPerGame()); });
  f.Plain("{trivia_questiontimeout}", [&] { return IntToStr(trivia().GetQuestionTimeout()); });
  f.Plain("{trivia_maxpointsperquestion}", [&] { return IntToStr(trivia().GetMaxPointsPerQuestion()); });
  f.Plain("{trivia_pausebetweenquestions}", [&] { return IntToStr(trivia().GetPauseBetweenQuestions()); });
  f.Plain("{trivia_pausebetweengames}", [&] { return IntToStr(trivia().GetPauseBetweenGames()); });
  f.Plain("{trivia_filenameq}", [&] { return ExtractFileName(trivia().GetSourceFile()); });
  f.Plain("{trivia_filenamei}", [&] { return ExtractFileName(trivia().GetIdxFile()); });
  // In any of the three game states this shows the question number and the count of the running
  // game, such as "3/10"; otherwise it shows 0 and the questions per game, such as "0/10".
  f.Plain("{trivia_qofq}", [&] {
    if (trivia().IsPlaying() || trivia().IsPaused() || trivia().IsPlayingWFS())
      return IntToStr(trivia().GetQuestionNumber()) + "/" + IntToStr(trivia().GetGameQuestionCount());
    return "0/" + IntToStr(trivia().GetQuestionsPerGame());
  });
  f.Plain("{trivia_allowbotstoplay}", [&] { return word(trivia().GetAllowBotsToPlay() ? "stYes" : "stNo"); });
  f.Plain("{trivia_allowtouriststoplay}", [&] { return word(trivia().GetAllowTouristsToPlay() ? "stYes" : "stNo"); });
  f.Plain("{trivia_game_status}", [&] { return trivia().GetStatusText(); });
  f.Plain("{avstate}", [&] {
    static const char* const kStates[7] = {"avStateFullWalk", "avStateFullRun",  "avStateFullFly", "avStateFullSwim",
                                           "avStateFullFall", "avStateFullJump", "avStateFullWarp"};
    // The range test guards the seven-element table; a state outside it gives "?" instead of an
    // index past the end.
    int state = bot.GetAvatarState();
    return state >= 0 && state <= 6 ? word(kStates[state]) : std::string("?");
  });
  // ExpandPresent gets the bare token, so what comes back is the list alone; it goes in as a
  // visitor value because it is made of the names of avatars present.
  f.Visitor("{present}", [&] { return words().ExpandPresent("{present}"); });
  // The owner's number is passed both as the citizen and as the owner, so the rights listed are
  // the owner's, whoever is being answered.
  f.Plain("{rights}", [&] { return words().ExpandRights("{rights}", bot.GetOwnerCitizen(), bot.GetOwnerCitizen()); });
  // The date tags, also those "{time}" brought in; each begins with a brace.
  std::string& out = f.Text();
  if (out.find('{') != std::string::npos) out = words().ExpandDateTags(out);
  // Said within the heard-line limit: every line heard may fill the same text.
  if (f.WasCut())
    ReportHeardLineTrouble(bot, bot.BotName + ": a text grew past " +
                                    IntToStr(static_cast<std::int64_t>(kMaxAnswerBytes)) +
                                    " characters while its tokens were filled in, and was cut");
  // out is a reference, so a plain return would copy the string; the move empties the filler's
  // text, which is not used again.
  return std::move(out);
}

}  // namespace qv
