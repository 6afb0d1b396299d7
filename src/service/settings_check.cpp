#include "service/settings_check.h"

#include "core/ini_file.h"
#include "core/numbers.h"
#include "core/report.h"
#include "core/text.h"
#include "link/reconnect_schedule.h"

namespace qv {

namespace {

// What is wrong with a text that should have been a 32-bit integer.
std::string Unusable(const std::string& text) {
  std::int64_t wide = 0;
  return TryStrToInt64(text, wide) ? "out of range" : "not a number";
}

}  // namespace

TqvSettingsCheck::TqvSettingsCheck(TIniFile& ini, std::function<void(const std::string&)> report)
    : ini_(ini), report_(std::move(report)) {}

std::int32_t TqvSettingsCheck::ReadInteger(const std::string& section, const std::string& key,
                                           std::int32_t fallback) {
  std::string text = ini_.ReadString(section, key, "");
  if (text.empty()) return fallback;
  std::int32_t value = 0;
  if (TryStrToInt(text, value)) return value;
  Report(section, key, Unusable(text) + ", " + IntToStr(fallback) + " taken instead");
  return fallback;
}

std::int32_t TqvSettingsCheck::ReadPort(const std::string& section, const std::string& key, std::int32_t fallback) {
  const std::int32_t port = ReadInteger(section, key, fallback);
  // Negative ports keep each caller's own reading (none, or the absolute value).
  if (IsPortNumber(port) || IsPortNumber(-static_cast<std::int64_t>(port))) return port;
  Report(section, key, "outside 0 .. " + IntToStr(kLastPort) + ", " + IntToStr(fallback) + " taken instead");
  return fallback;
}

bool TqvSettingsCheck::ReadBool(const std::string& section, const std::string& key, bool fallback) {
  std::string text = ini_.ReadString(section, key, "");
  if (text.empty()) return fallback;
  std::int32_t value = 0;
  if (TryStrToInt(text, value)) return value != 0;
  Report(section, key, Unusable(text) + (fallback ? ", 1" : ", 0") + " taken instead");
  return fallback;
}

void TqvSettingsCheck::CheckApplied(const std::string& section, const std::string& key, std::int64_t applied,
                                    const std::string& why) {
  std::int32_t read = 0;
  if (!TryStrToInt(ini_.ReadString(section, key, ""), read) || read == applied) return;
  Report(section, key, why + ", " + IntToStr(applied) + " taken instead");
}

void TqvSettingsCheck::Report(const std::string& section, const std::string& key, const std::string& what,
                              bool secret) {
  if (!reported_.insert(LowerCase(Trim(section)) + "]" + LowerCase(Trim(key))).second) return;
  // A value of any length in the file makes no line of that length.
  const std::string shown = secret ? std::string() : "=" + ShownForReport(ini_.ReadString(section, key, ""));
  if (report_) report_(ini_.Path() + " [" + section + "] " + key + shown + ": " + what);
}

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

void WriteReconnectKeys(TIniFile& ini, const std::string& section, const std::string& prefix,
                        const TqvReconnectSettings& link) {
  ini.WriteBool(section, prefix + "ReconnectOn", link.GetReconnectOn());
  ini.WriteInteger(section, prefix + "ReconnectDelay", link.GetReconnectDelay());
  ini.WriteInteger(section, prefix + "ReconnectPause", link.GetReconnectPause());
  ini.WriteInteger(section, prefix + "ReconnectAttempts", link.GetReconnectAttempts());
  ini.WriteInteger(section, prefix + "ReconnectCycles", link.GetReconnectCycles());
}

}  // namespace qv
