// Chat actions of the two automatic motions: the random move around a centre
// and the blimp orbit on an ellipse. They set the centres and the course and
// start the motions; the tick moves the bot. Answers show the centre
// ("{coords}") and the values set.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/text.h"
#include "dialogue/brain_language.h"
#include "dialogue/chat_action_rules.h"
#include "dialogue/chat_actions.h"
#include "dialogue/chat_line.h"
#include "dialogue/chat_processor.h"
#include "people/avatar.h"

namespace qv {

namespace {

// Works on whatever text line.Answer holds at the moment, so it has to run after the centre is set
// and after any AnswerPart choice; a later assignment to line.Answer would lose the coordinates.
void ShowCentre(TqvChatLine& line, const TqvLocation& centre) {
  line.Answer = ReplaceAll(line.Answer, "{coords}", EscapePlainText(centre.FormatCoords()));
}

// A stored length in metres with two decimals.
std::string Metres(std::int32_t units) { return Format("%.2f", units / 100.0); }

// The speaker's record (present or departed); nullptr for the command channels.
const TqvAvatar* SpeakerRecordIgnoringPresence(TqvRoBot& bot, const TqvChatLine& line) {
  // The lookup wants this flag, but its result is dropped on purpose: someone who has left can
  // still serve as a centre through the place in their record.
  bool present = false;
  return FindSpeakerRecord(bot, line.Session, line.ChatType, line.SpeakerName, present);
}

// Hands the stored settings to the values of the move itself. Both starters call it before they
// set mode 1, so the move begins with the current settings.
void CopyRandomTerrain(TqvRoBot& bot) {
  bot.SetRandomTerSensing(bot.GetRandomTerrainOn());
  bot.SetRandomTerMaxAlt(bot.GetRandomTerrainMaxAltitude());
  bot.SetRandomTerMinAlt(bot.GetRandomTerrainMinAltitude());
}

// The blimp's counterpart, called before StartBlimp. It also carries the cell count, which
// reachRunningBlimp in BlimpTerrain does not copy.
void CopyBlimpTerrain(TqvRoBot& bot) {
  bot.SetBlimpTerSensing(bot.GetBlimpTerrainOn());
  bot.SetBlimpTerMinAlt(bot.GetBlimpTerrainMinAltitude());
  bot.SetBlimpTerMaxAlt(bot.GetBlimpTerrainMaxAltitude());
  bot.SetBlimpTerCells(bot.GetBlimpTerrainCells());
}

// ---- the random move --------------------------------------------------------------------------------

void Random(TqvRoBot& bot, TqvChatLine& line) {
  // A person followed stays the centre: the move goes on around him.
  MakeVisible(bot);
  // Mode 0 and the key release end the earlier motion here instead of StopMotion, and
  // ReleaseFollowedPerson is not called, unlike in RandomAt.
  bot.SetMotionMode(0);
  bot.KeyMotion->ReleaseAll();
  CopyRandomTerrain(bot);
  bot.SetMotionMode(1);
  // Recentring comes before ShowCentre so that the answer names the followed person's place. With
  // no such person present, the centre set earlier is used again.
  if (bot.IsFollowTargetPresent()) bot.CentreOnFollowTarget();
  ShowCentre(line, *bot.MotionCentre);
}

// Starts the move around a new centre. The followed person is released first, because Random would
// otherwise take that person's place as the centre again. Only the three position values are
// copied; the rotations of MotionCentre stay as they were.
void RandomAt(TqvRoBot& bot, TqvChatLine& line, const TqvLocation& centre) {
  ReleaseFollowedPerson(bot, line);
  MakeVisible(bot);
  bot.StopMotion();
  bot.MotionCentre->SetPosition(centre.GetNS(), centre.GetWE(), centre.GetAltitude());
  CopyRandomTerrain(bot);
  bot.SetMotionMode(1);
  ShowCentre(line, *bot.MotionCentre);
}

void RandomHere(TqvRoBot& bot, TqvChatLine& line) {
  const TqvAvatar* speaker = SpeakerRecordIgnoringPresence(bot, line);
  // Without a record, as for the command channels, this returns before anything is stopped or
  // released, so a motion under way goes on.
  if (speaker == nullptr) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  RandomAt(bot, line, *speaker);
}

// The bot's own place is passed by reference, so RandomAt reads it after StopMotion, not as it was
// when the line came in.
void RandomThere(TqvRoBot& bot, TqvChatLine& line) { RandomAt(bot, line, *bot.TargetState); }

// The typed place into the centre; part 0 when it does not read.
void SetCentreFromText(TqvRoBot& bot, TqvChatLine& line, TqvLocation& centre) {
  // The probe starts as a copy of the centre, so values the text does not name keep the centre's.
  // Parsing into the probe also means that a text that fails halfway cannot leave a half-changed
  // centre.
  bot.MotionProbe->Assign(&centre);
  std::string text = line.Argument;
  if (!bot.ParseLocation(text, *bot.MotionProbe)) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  centre.Assign(bot.MotionProbe.get());
  ShowCentre(line, centre);
}

// Moves the centre only: no motion is started, stopped or switched here, and nobody followed is
// released.
void SetCentreAt(TqvChatLine& line, TqvLocation& centre, const TqvLocation& place) {
  centre.SetPosition(place.GetNS(), place.GetWE(), place.GetAltitude());
  ShowCentre(line, centre);
}

void SetCentreHere(TqvRoBot& bot, TqvChatLine& line, TqvLocation& centre) {
  const TqvAvatar* speaker = SpeakerRecordIgnoringPresence(bot, line);
  if (speaker == nullptr) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  SetCentreAt(line, centre, *speaker);
}

// ---- the blimp ----------------------------------------------------------------------------------------------

void Blimp(TqvRoBot& bot, TqvChatLine& line) {
  // Flies around the centre already stored. A followed person is not released here, whereas
  // BlimpAt does so because it brings a centre of its own.
  MakeVisible(bot);
  bot.StopMotion();
  CopyBlimpTerrain(bot);
  bot.StartBlimp();
  ShowCentre(line, *bot.BlimpCentre);
}

void BlimpAt(TqvRoBot& bot, TqvChatLine& line, const TqvLocation& centre) {
  ReleaseFollowedPerson(bot, line);
  MakeVisible(bot);
  bot.StopMotion();
  // The centre and the terrain values must be in place before StartBlimp, which gets no arguments
  // and can only work from what the bot holds.
  bot.BlimpCentre->SetPosition(centre.GetNS(), centre.GetWE(), centre.GetAltitude());
  CopyBlimpTerrain(bot);
  bot.StartBlimp();
  ShowCentre(line, *bot.BlimpCentre);
}

void BlimpHere(TqvRoBot& bot, TqvChatLine& line) {
  const TqvAvatar* speaker = SpeakerRecordIgnoringPresence(bot, line);
  if (speaker == nullptr) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  BlimpAt(bot, line, *speaker);
}

void BlimpThere(TqvRoBot& bot, TqvChatLine& line) { BlimpAt(bot, line, *bot.TargetState); }

// Takes one or two lengths in metres and keeps radius 1 as the larger. "5 12" is stored as 500 and
// 1200 units, then swapped to 1200 and 500, and answered with part 2 as 12.00 and 5.00. "5" alone
// gives a circle of 500 and part 1.
void BlimpRadius(TqvRoBot& bot, TqvChatLine& line) {
  std::string rest = line.Argument;
  double first = 0, second = 0;
  if (!CutNumberWord(rest, first)) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  bot.SetBlimpRadius1(MetresToUnits(first));
  bot.SetBlimpRadius2(CutNumberWord(rest, second) ? MetresToUnits(second) : bot.GetBlimpRadius1());
  if (bot.GetBlimpRadius1() < bot.GetBlimpRadius2()) {
    const std::int32_t larger = bot.GetBlimpRadius2();
    bot.SetBlimpRadius2(bot.GetBlimpRadius1());
    bot.SetBlimpRadius1(larger);
  }
  // The part is chosen after the swap and before the tokens are filled, since AnswerPart supplies
  // a new text.
  line.Answer = AnswerPart(line, bot.GetBlimpRadius1() != bot.GetBlimpRadius2() ? 2 : 1);
  line.Answer = ReplaceAll(line.Answer, "{radius1}", Metres(bot.GetBlimpRadius1()));
  line.Answer = ReplaceAll(line.Answer, "{radius2}", Metres(bot.GetBlimpRadius2()));
}

void BlimpStep(TqvRoBot& bot, TqvChatLine& line) {
  std::string rest = line.Argument;
  double metres = 0;
  if (!CutNumberWord(rest, metres)) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  bot.SetBlimpStep(MetresToUnits(metres));
  // Read back from the bot, so the answer shows the length as stored in whole units, not as typed.
  line.Answer = ReplaceAll(line.Answer, "{step}", Metres(bot.GetBlimpStep()));
}

void BlimpGuide(TqvRoBot& bot, TqvChatLine& line) {
  std::string rest = line.Argument;
  double metres = 0;
  // Anything under 2 metres, negative lengths included, is refused and the old distance stays.
  if (!CutNumberWord(rest, metres) || metres < 2) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  bot.SetBlimpGuideDistance(MetresToUnits(metres));
  line.Answer = ReplaceAll(line.Answer, "{guide}", Metres(bot.GetBlimpGuideDistance()));
}

void BlimpTerrainCells(TqvRoBot& bot, TqvChatLine& line) {
  std::string rest = line.Argument, field;
  CutQuotedWord(rest, field);
  double cells = 0;
  // A whole number alone, below 2^32; a count beyond the 32-bit range is held at its end.
  const bool whole = CutLeadingNumber(field, cells) && field.empty() && std::fabs(cells - std::round(cells)) <= 1e-8 &&
                     cells < 4294967296.0;
  // "3" passes; "3.5" fails because it lies 0.5 from a whole number, and "3x" because "x" is left
  // over. 3000000000 passes and is stored as 2147483647.
  if (!whole) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  bot.SetBlimpTerrainCells(RoundToInt32(cells));
  line.Answer = ReplaceAll(line.Answer, "{cells}", IntToStr(bot.GetBlimpTerrainCells()));
}

// Reads an optional on/off word, then an optional lower and upper altitude. "5 20" sets 500 and
// 2000 units and leaves the state alone. Part 0 stands as the answer unless one of them reads.
void BlimpTerrain(TqvRoBot& bot, TqvChatLine& line) {
  line.Answer = AnswerPart(line, 0);
  const std::string onWord = bot.Language->GetText("stOn"), offWord = bot.Language->GetText("stOff");
  // Compares the stored limits, not the typed ones, so a bare on/off word also gets the part that
  // fits them: 500 and 2000 give part 3, equal limits part 2.
  auto chooseAnswer = [&] {
    const std::int32_t low = bot.GetBlimpTerrainMinAltitude(), high = bot.GetBlimpTerrainMaxAltitude();
    line.Answer = AnswerPart(line, high < low ? 1 : low != high ? 3 : 2);
  };
  // A blimp in flight takes the new values at once.
  auto reachRunningBlimp = [&] {
    // Needed because the flight otherwise gets these values only from CopyBlimpTerrain at its
    // start.
    if (bot.MotionMode != 3) return;
    bot.SetBlimpTerSensing(bot.GetBlimpTerrainOn());
    bot.SetBlimpTerMinAlt(bot.GetBlimpTerrainMinAltitude());
    bot.SetBlimpTerMaxAlt(bot.GetBlimpTerrainMaxAltitude());
  };
  std::string rest = line.Argument, field;
  CutQuotedWord(rest, field);
  bool on = false;
  if (ParseBoolWord(field, onWord, offWord, on)) {
    bot.SetBlimpTerrainOn(on);
    chooseAnswer();
    reachRunningBlimp();
    // Moves on to the word after on/off. When the first word was no such word, field still holds
    // it and it is tried as the number below.
    CutQuotedWord(rest, field);
  }
  std::string numberText = field;
  double low = 0;
  // The unit may be attached, as in "5m"; any other remainder, as in "5x", leaves both limits
  // unchanged.
  if (CutLeadingNumber(numberText, low) && (numberText.empty() || numberText == "m" || numberText == "M")) {
    bot.SetBlimpTerrainMinAltitude(MetresToUnits(low));
    line.Answer = AnswerPart(line, 1);
    double high = 0;
    if (CutNumberWord(rest, high))
      bot.SetBlimpTerrainMaxAltitude(MetresToUnits(high));
    else if (bot.GetBlimpTerrainMaxAltitude() >= bot.GetBlimpTerrainMinAltitude())
      bot.SetBlimpTerrainMaxAltitude(bot.GetBlimpTerrainMaxAltitude() - 1);
    chooseAnswer();
    reachRunningBlimp();
  }
  // Filled last, because chooseAnswer replaces the whole answer. This also runs when nothing was
  // read, so part 0 can show the current settings.
  line.Answer = ReplaceAll(line.Answer, "{state}", bot.GetBlimpTerrainOn() ? onWord : offWord);
  line.Answer = ReplaceAll(line.Answer, "{min}", Metres(bot.GetBlimpTerrainMinAltitude()));
  line.Answer = ReplaceAll(line.Answer, "{max}", Metres(bot.GetBlimpTerrainMaxAltitude()));
}

}  // namespace

void AddWanderAndBlimpActions(TqvChatActionTable& table) {
  table.Add("{do_random}", Random);
  table.Add("{do_random_here}", RandomHere);
  table.Add("{do_random_there}", RandomThere);
  // The centre bound here decides which motion is affected; the same three functions serve the
  // blimp with BlimpCentre below.
  table.Add("{do_set_random_c}", [](TqvRoBot& bot, TqvChatLine& line) { SetCentreFromText(bot, line, *bot.MotionCentre); });
  table.Add("{do_set_random_c_here}",
            [](TqvRoBot& bot, TqvChatLine& line) { SetCentreHere(bot, line, *bot.MotionCentre); });
  table.Add("{do_set_random_c_there}",
            [](TqvRoBot& bot, TqvChatLine& line) { SetCentreAt(line, *bot.MotionCentre, *bot.TargetState); });
  table.Add("{do_blimp}", Blimp);
  table.Add("{do_blimp_here}", BlimpHere);
  table.Add("{do_blimp_there}", BlimpThere);
  table.Add("{do_set_blimp_c}", [](TqvRoBot& bot, TqvChatLine& line) { SetCentreFromText(bot, line, *bot.BlimpCentre); });
  table.Add("{do_set_blimp_c_here}",
            [](TqvRoBot& bot, TqvChatLine& line) { SetCentreHere(bot, line, *bot.BlimpCentre); });
  table.Add("{do_set_blimp_c_there}",
            [](TqvRoBot& bot, TqvChatLine& line) { SetCentreAt(line, *bot.BlimpCentre, *bot.TargetState); });
  table.Add("{do_set_blimp_clockwise}", [](TqvRoBot& bot, TqvChatLine&) { bot.SetBlimpClockwise(true); });
  table.Add("{do_set_blimp_anticlockwise}", [](TqvRoBot& bot, TqvChatLine&) { bot.SetBlimpClockwise(false); });
  table.Add("{do_set_blimp_radius}", BlimpRadius);
  table.Add("{do_set_blimp_step}", BlimpStep);
  table.Add("{do_set_blimp_terrain}", BlimpTerrain);
  table.Add("{do_set_blimp_terrain_cells}", BlimpTerrainCells);
  table.Add("{do_set_blimp_guide}", BlimpGuide);
}

}  // namespace qv
