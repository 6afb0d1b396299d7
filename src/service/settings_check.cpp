/*
 * Reads typed values from a settings file, takes a default where the text cannot be used, and
 * tells the report function once per key. A read gives the file's value, the fallback silently for
 * an empty text, or the fallback after Unreadable has reported the key and stored the value taken
 * in the unread map. Where a setter may change a value, CheckApplied compares the file's number
 * with the one in force. The write methods consult the same map, so the reads must run first on
 * the same object, or a bad text would be overwritten by its replacement.
 */
#include "service/settings_check.h"

#include <algorithm>

#include "bot/robot.h"
#include "core/ini_file.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/report.h"
#include "core/text.h"
#include "dialogue/brain_language.h"
#include "link/reconnect_schedule.h"

namespace qv {

namespace {

// What is wrong with a text that should have been a 32-bit integer.
std::string Unusable(const std::string& text) {
  // The 32-bit parse has already failed, so a text that passes as 64 bits is a number beyond the
  // range: 3000000000 gives "out of range", abc gives "not a number".
  std::int64_t wide = 0;
  return TryStrToInt64(text, wide) ? "out of range" : "not a number";
}

// Sections and keys are found in any letter case.
std::string FoldedSettingKey(const std::string& section, const std::string& key) {
  // Both parts are trimmed and lowered, so "Parameters" and " Port" become "parameters]port", one
  // entry however the caller spells them.
  return LowerCase(Trim(section)) + "]" + LowerCase(Trim(key));
}

}  // namespace

void WriteKept(TIniFile& ini, TqvUnreadKeys& unread, const std::string& section, const std::string& key,
               const std::string& value) {
  const auto found = unread.find(FoldedSettingKey(section, key));
  if (found != unread.end()) {
    // With abc in the file and 10 taken, writing "10" stops here and abc stays. Writing "20" drops
    // the entry and replaces abc, and a later "10" is then written as well.
    if (found->second == value) return;
    // Another value was set: the operator's text is gone from the file, and
    // a value set back to the one taken is saved as set, not left behind.
    unread.erase(found);
  }
  ini.WriteString(section, key, value);
}

TqvSettingsCheck::TqvSettingsCheck(TIniFile& ini, std::function<void(const std::string&)> report)
    : ini_(ini), report_(std::move(report)) {}

std::int32_t TqvSettingsCheck::ReadInteger(const std::string& section, const std::string& key,
                                           std::int32_t fallback) {
  // The empty default makes a missing key and an empty one look alike; both give the fallback
  // without a report.
  std::string text = ini_.ReadString(section, key, "");
  if (text.empty()) return fallback;
  std::int32_t value = 0;
  if (TryStrToInt(text, value)) return value;
  Unreadable(section, key, Unusable(text) + ", " + IntToStr(fallback) + " taken instead", IntToStr(fallback));
  return fallback;
}

std::int32_t TqvSettingsCheck::ReadPort(const std::string& section, const std::string& key, std::int32_t fallback) {
  // 70000 fails both tests below and is reported, while -7000 passes by its size and is returned
  // negative. The negation is done in 64 bits because the lowest 32-bit integer has no positive
  // counterpart.
  const std::int32_t port = ReadInteger(section, key, fallback);
  // Negative ports keep each caller's own reading (none, or the absolute value).
  if (IsPortNumber(port) || IsPortNumber(-static_cast<std::int64_t>(port))) return port;
  Unreadable(section, key, "outside 0 .. " + IntToStr(kLastPort) + ", " + IntToStr(fallback) + " taken instead",
             IntToStr(fallback));
  return fallback;
}

// Any integer but 0 is true, and a word such as yes is reported as not a number. The value taken
// is stored as "1" or "0", the form WriteKeptBool writes, since WriteKept compares texts exactly.
bool TqvSettingsCheck::ReadBool(const std::string& section, const std::string& key, bool fallback) {
  std::string text = ini_.ReadString(section, key, "");
  if (text.empty()) return fallback;
  std::int32_t value = 0;
  if (TryStrToInt(text, value)) return value != 0;
  const std::string taken = fallback ? "1" : "0";
  Unreadable(section, key, Unusable(text) + ", " + taken + " taken instead", taken);
  return fallback;
}

void TqvSettingsCheck::ReadCoords(const std::string& section, const std::string& key, const std::string& fallback,
                                  TqvLocation& location, std::string (TqvLocation::*format)() const) {
  std::string text = ini_.ReadString(section, key, fallback);
  const bool empty = text.empty();
  const TqvCoordsReading reading = location.ParseCoords(text);
  if (empty || reading.Complete()) return;
  const std::string problem =
      reading.anyValue ? QuotedForReport(reading.skipped) + " not read" : std::string("no coordinates");
  // Formatted after the parse, so it shows what the location now holds. `format` must be the one
  // the key is saved with, or WriteKept would see a different text and overwrite the operator's.
  const std::string taken = (location.*format)();
  Unreadable(section, key, problem + ", " + taken + " taken instead", taken);
}

void TqvSettingsCheck::WriteKept(const std::string& section, const std::string& key, const std::string& value) {
  // The qualifier is needed: inside the class the plain name finds this member, not the free
  // function.
  qv::WriteKept(ini_, unread_, section, key, value);
}

void TqvSettingsCheck::WriteKeptInteger(const std::string& section, const std::string& key, std::int64_t value) {
  WriteKept(section, key, IntToStr(value));
}

void TqvSettingsCheck::WriteKeptBool(const std::string& section, const std::string& key, bool value) {
  WriteKept(section, key, value ? "1" : "0");
}

void TqvSettingsCheck::CheckApplied(const std::string& section, const std::string& key, std::int64_t applied,
                                    const std::string& why) {
  std::int32_t read = 0;
  // Missing, empty or non-numeric text is left to the read that came before. For -5 applied as 0,
  // the line says "negative, 0 taken instead", and a later write of "0" leaves -5 in the file.
  if (!TryStrToInt(ini_.ReadString(section, key, ""), read) || read == applied) return;
  Unreadable(section, key, why + ", " + IntToStr(applied) + " taken instead", IntToStr(applied));
}

void TqvSettingsCheck::Report(const std::string& section, const std::string& key, const std::string& what,
                              bool secret) {
  // The first report of a key wins; later ones are dropped, whatever their reason.
  if (!reported_.insert(FoldedSettingKey(section, key)).second) return;
  // A value of any length in the file makes no line of that length.
  const std::string shown = secret ? std::string() : "=" + ShownForReport(ini_.ReadString(section, key, ""));
  if (report_) report_(ini_.Path() + " [" + section + "] " + key + shown + ": " + what);
}

void TqvSettingsCheck::Unreadable(const std::string& section, const std::string& key, const std::string& what,
                                  const std::string& taken) {
  Report(section, key, what);
  // Set even when Report stayed silent for a repeated key, so the map holds the value taken last.
  unread_[FoldedSettingKey(section, key)] = taken;
}

void ChangeDialectKey(TqvSettingsCheck& check, const std::string& section, const std::string& key,
                      TBrainLanguage& language, const std::string& title) {
  // A successful change ends here. Below, Report is used without Unreadable, so this function adds
  // no unread entry for the key.
  if (title.empty() || language.ChangeDialect(title)) return;
  if (check.Ini().ReadString(section, key, "").empty()) return;
  const std::string kept = language.GetTitle();
  check.Report(section, key,
               "no loaded dialogue file has that title, " + (kept.empty() ? std::string("none") : kept) +
                   " taken instead");
}

// Each checked value goes through its setter and is read back through the getter, so the link's
// own limit decides what is reported. Attempts and cycles are passed on without such a check.
void ReadReconnectKeys(TqvSettingsCheck& check, const std::string& section, const std::string& prefix,
                       TqvReconnectSettings& link) {
  link.SetReconnectOn(check.ReadBool(section, prefix + "ReconnectOn", true));
  link.SetReconnectDelay(check.ReadInteger(section, prefix + "ReconnectDelay", 10));
  check.CheckApplied(section, prefix + "ReconnectDelay", link.GetReconnectDelay(), "negative");
  link.SetReconnectPause(check.ReadInteger(section, prefix + "ReconnectPause", 60));
  check.CheckApplied(section, prefix + "ReconnectPause", link.GetReconnectPause(), "negative");
  link.SetReconnectAttempts(check.ReadInteger(section, prefix + "ReconnectAttempts", 6));
  link.SetReconnectCycles(check.ReadInteger(section, prefix + "ReconnectCycles", -1));
}

std::int32_t ReadColorKeys(TqvSettingsCheck& check, const std::string& section, const std::string& prefix) {
  std::int32_t parts[3] = {0, 0, 0};
  const char* names[3] = {"R", "G", "B"};
  for (int i = 0; i < 3; ++i) {
    const std::string key = prefix + names[i];
    // 300 becomes 255 and -5 becomes 0, each then reported by CheckApplied. A text that is no
    // number is already reported by ReadInteger and counts as 0.
    parts[i] = std::clamp(check.ReadInteger(section, key, 0), 0, 255);
    check.CheckApplied(section, key, parts[i], "outside 0 .. 255");
  }
  return MakeColor(parts[0], parts[1], parts[2]);
}

void ReadMotionKeys(TqvSettingsCheck& check, const std::string& section, TqvRoBot& bot,
                    std::int32_t blimpTerrainCells) {
  const auto I = [&](const char* key, std::int32_t fallback) { return check.ReadInteger(section, key, fallback); };
  const auto B = [&](const char* key, bool fallback) { return check.ReadBool(section, key, fallback); };
  const auto Applied = [&](const char* key, std::int64_t applied, const char* why) {
    check.CheckApplied(section, key, applied, why);
  };
  // Clears the position left by an earlier read before the text is parsed into the same object.
  bot.MotionCentre->SetPosition(0, 0, 0);
  check.ReadCoords(section, "MotionCentre", "0n 0w 0a", *bot.MotionCentre, &TqvLocation::FormatPosition);
  bot.MotionWait = I("MotionWait", 0);
  bot.MotionRadiusH = I("MotionRadiusH", 1000);
  bot.MotionRadiusV = I("MotionRadiusV", 0);
  bot.MotionStepH = I("MotionStepH", 70);
  bot.MotionStepV = I("MotionStepV", 0);
  bot.MotionAngleH = I("MotionAngleH", 750);
  bot.MotionAngleShiftH = I("MotionAngleShiftH", 0);
  bot.ToAtDistance = I("ToAtDistance", 200);
  bot.ToAtAngle = I("ToAtAngle", 950);
  bot.ToAtFacing = I("ToAtFacing", 0);
  bot.ToAtLevel = I("ToAtLevel", 0);
  bot.ToStepH = I("ToStepH", 70);
  // The setter must run before the getter is compared, as the bot's clamp decides the value in
  // force; the pairs below follow the same order.
  bot.SetBlimpRadius1(I("BlimpRadius1", 3000));
  Applied("BlimpRadius1", bot.GetBlimpRadius1(), "not above 0");
  bot.SetBlimpRadius2(I("BlimpRadius2", 3000));
  Applied("BlimpRadius2", bot.GetBlimpRadius2(), "not above 0");
  bot.SetBlimpStep(I("BlimpStep", 100));
  Applied("BlimpStep", bot.GetBlimpStep(), "not above 0");
  check.ReadCoords(section, "BlimpCentre", "0n 0w 5a 0", *bot.BlimpCentre, &TqvLocation::FormatCoords);
  bot.SetBlimpClockwise(B("BlimpClockwise", false));
  bot.SetBlimpTerrainOn(B("BlimpTerrainOn", true));
  bot.SetBlimpTerrainMinAltitude(I("BlimpTerrainMinAltitude", 500));
  bot.SetBlimpTerrainMaxAltitude(I("BlimpTerrainMaxAltitude", 0));
  // Negative counts are raised to 0 before the setter sees them; CheckApplied still notices,
  // because it reads the file's number again.
  bot.SetBlimpTerrainCells(std::max<std::int32_t>(0, I("BlimpTerrainCells", blimpTerrainCells)));
  Applied("BlimpTerrainCells", bot.GetBlimpTerrainCells(), "negative");
  bot.SetBlimpGuideDistance(I("BlimpGuideDistance", 500));
  Applied("BlimpGuideDistance", bot.GetBlimpGuideDistance(), "below 200");
  bot.SetRandomTerrainOn(B("RandomTerrainON", true));
  bot.SetRandomTerrainMinAltitude(I("RandomTerrainMinAltitude", 0));
  bot.SetRandomTerrainMaxAltitude(I("RandomTerrainMaxAltitude", 0));
}

void WriteReconnectKeys(TqvSettingsCheck& check, const std::string& section, const std::string& prefix,
                        const TqvReconnectSettings& link) {
  // The texts must match those stored by the reads, "1" or "0" and plain integers, for WriteKept
  // to recognise a value that is still the one taken instead.
  check.WriteKept(section, prefix + "ReconnectOn", link.GetReconnectOn() ? "1" : "0");
  check.WriteKept(section, prefix + "ReconnectDelay", IntToStr(link.GetReconnectDelay()));
  check.WriteKept(section, prefix + "ReconnectPause", IntToStr(link.GetReconnectPause()));
  check.WriteKept(section, prefix + "ReconnectAttempts", IntToStr(link.GetReconnectAttempts()));
  check.WriteKept(section, prefix + "ReconnectCycles", IntToStr(link.GetReconnectCycles()));
}

}  // namespace qv
