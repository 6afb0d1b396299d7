// Typed reads of the settings file that say what they could not use. A value
// that is no number, lies out of range or names nothing known is reported in
// one line, "<file> [<section>] <key>=<value>: <what was taken instead>", and
// the default is applied as before. Each key is reported once per start.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace qv {

class TIniFile;
class TqvReconnectSettings;

// The settings file's section of the service-wide parameters.
inline constexpr const char* kParameters = "Parameters";

class TqvSettingsCheck {
 public:
  TqvSettingsCheck(TIniFile& ini, std::function<void(const std::string&)> report);

  TIniFile& Ini() { return ini_; }

  // As TIniFile's reads; a value present that is no decimal 32-bit integer is
  // reported with the fallback taken instead. An empty value counts as unset.
  std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t fallback);
  bool ReadBool(const std::string& section, const std::string& key, bool fallback);
  // A port number: as ReadInteger, but one whose size passes 65535 is
  // reported with the fallback taken instead (the socket would cut it to 16
  // bits, another port). A negative one is returned as read: its owner's rule
  // decides what it means.
  std::int32_t ReadPort(const std::string& section, const std::string& key, std::int32_t fallback);

  // When the key holds a valid integer that differs from the value applied:
  // reports "<why>, <applied> taken instead".
  void CheckApplied(const std::string& section, const std::string& key, std::int64_t applied,
                    const std::string& why);
  // The line for a value of the key that cannot be used, as the file holds it;
  // the value of a secret key (one that holds a password) is left out.
  void Report(const std::string& section, const std::string& key, const std::string& what, bool secret = false);

 private:
  TIniFile& ini_;
  std::function<void(const std::string&)> report_;
  std::set<std::string> reported_;  // folded "section]key" already reported
};

// The five reconnect keys of a link (ReconnectOn, ReconnectDelay,
// ReconnectPause, ReconnectAttempts, ReconnectCycles, each after `prefix`):
// read and applied, a negative delay or pause, which the link takes as 0, said;
// then written back as applied. The central's link sections and a bot's
// client share them.
void ReadReconnectKeys(TqvSettingsCheck& check, const std::string& section, const std::string& prefix,
                       TqvReconnectSettings& link);
void WriteReconnectKeys(TIniFile& ini, const std::string& section, const std::string& prefix,
                        const TqvReconnectSettings& link);

}  // namespace qv
