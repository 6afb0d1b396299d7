// Typed reads of the settings file that say what they could not use. A value
// that is no number, lies out of range or names nothing known is reported in
// one line, "<file> [<section>] <key>=<value>: <what was taken instead>", and
// the default is applied as before. Each key is reported once per start.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace qv {

class TBrainLanguage;
class TIniFile;
class TqvLocation;
class TqvReconnectSettings;
class TqvRoBot;

// The keys whose text could not be read (folded "section]key"), each with the
// value taken instead as its writer puts it in the file.
using TqvUnreadKeys = std::map<std::string, std::string>;

// Writes a value in force back, except over a key whose text could not be
// read while the value is still the one taken instead: that would replace
// the operator's text for good, and the next start would not say it again.
// A key written with another value leaves `unread`: the text is replaced.
void WriteKept(TIniFile& ini, TqvUnreadKeys& unread, const std::string& section, const std::string& key,
               const std::string& value);

// The settings file's section of the service-wide parameters.
inline constexpr const char* kParameters = "Parameters";

class TqvSettingsCheck {
 public:
  TqvSettingsCheck(TIniFile& ini, std::function<void(const std::string&)> report);

  TIniFile& Ini() { return ini_; }

  // As TIniFile's reads; a value present that is no decimal 32-bit integer is
  // reported with the fallback taken instead, and the key counts as unread.
  // An empty value counts as unset.
  std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t fallback);
  bool ReadBool(const std::string& section, const std::string& key, bool fallback);
  // A port number: as ReadInteger, but one whose size passes 65535 is
  // reported with the fallback taken instead (the socket would cut it to 16
  // bits, another port) and counts as unread. A negative one is returned as
  // read: its owner's rule decides what it means.
  std::int32_t ReadPort(const std::string& section, const std::string& key, std::int32_t fallback);

  // A coordinate value read into `location` with ParseCoords: a text not read
  // in full is reported with what the location holds instead, written with
  // `format` as the key is saved, and the key counts as unread. An empty
  // value counts as unset.
  void ReadCoords(const std::string& section, const std::string& key, const std::string& fallback,
                  TqvLocation& location, std::string (TqvLocation::*format)() const);
  const TqvUnreadKeys& Unread() const { return unread_; }
  // WriteKept into this file with the keys read unread here.
  void WriteKept(const std::string& section, const std::string& key, const std::string& value);
  // The same for a number or a switch, in the forms TIniFile writes them.
  void WriteKeptInteger(const std::string& section, const std::string& key, std::int64_t value);
  void WriteKeptBool(const std::string& section, const std::string& key, bool value);

  // When the key holds a valid integer that differs from the value applied:
  // reports "<why>, <applied> taken instead", and the key counts as unread
  // with the value applied, so the save keeps the operator's text while that
  // value holds.
  void CheckApplied(const std::string& section, const std::string& key, std::int64_t applied,
                    const std::string& why);
  // The line for a value of the key that cannot be used, as the file holds it;
  // the value of a secret key (one that holds a password) is left out.
  void Report(const std::string& section, const std::string& key, const std::string& what, bool secret = false);
  // A value that cannot be read at all: reported as Report does, and the key
  // counts as unread with `taken`, what is held instead as its writer puts it
  // in the file, so WriteKept keeps the text.
  void Unreadable(const std::string& section, const std::string& key, const std::string& what,
                  const std::string& taken);

 private:
  TIniFile& ini_;
  std::function<void(const std::string&)> report_;
  std::set<std::string> reported_;  // folded "section]key" already reported
  TqvUnreadKeys unread_;
};

// The five reconnect keys of a link (ReconnectOn, ReconnectDelay,
// ReconnectPause, ReconnectAttempts, ReconnectCycles, each after `prefix`):
// read and applied, a negative delay or pause, which the link takes as 0, said;
// then written back as applied. The central's link sections and a bot's
// client share them.
void ReadReconnectKeys(TqvSettingsCheck& check, const std::string& section, const std::string& prefix,
                       TqvReconnectSettings& link);
// The motion keys a bot's section and its world file both hold (MotionCentre
// .. MotionAngleShiftH, ToAtDistance .. ToStepH, the blimp and random-terrain
// keys): read and applied with the bot's clamps, each value the bot takes
// otherwise said. The files differ only in the default of BlimpTerrainCells.
void ReadMotionKeys(TqvSettingsCheck& check, const std::string& section, TqvRoBot& bot,
                    std::int32_t blimpTerrainCells);

// The announcement colour's three keys (`prefix` + R, G, B): each part
// outside 0 .. 255 is said and the nearest bound taken, since a part past a
// byte would spill into the next one.
std::int32_t ReadColorKeys(TqvSettingsCheck& check, const std::string& section, const std::string& prefix);

// The language changed to the dialogue the key's title names. A title no
// loaded dialogue file has leaves the one in force and is said, naming it,
// when the file holds the title (a fallback in its place is said by its own
// key); the key's text is left as written. An empty title changes nothing.
void ChangeDialectKey(TqvSettingsCheck& check, const std::string& section, const std::string& key,
                      TBrainLanguage& language, const std::string& title);

// Writes them back as applied, keeping the texts the check could not read.
void WriteReconnectKeys(TqvSettingsCheck& check, const std::string& section, const std::string& prefix,
                        const TqvReconnectSettings& link);

}  // namespace qv
