// Sounds the service plays on the desktop it runs on: a sound file played
// without waiting, as alerts do, and the desktop's default beep. A server has
// no sound device, so by default nothing is played; tests (or a host with
// speakers) install a player.
#pragma once

#include <functional>
#include <string>

namespace qv {

using TqvSoundPlayer = std::function<void(const std::string& fileName)>;
using TqvBeepPlayer = std::function<void()>;

// Starts playing the file and returns at once; every failure is ignored.
void PlaySoundAsync(const std::string& fileName);
// Replaces the process-wide player (nullptr: play nothing); returns the previous one.
TqvSoundPlayer SetSoundPlayer(TqvSoundPlayer player);
// The default beep; every failure is ignored.
void PlayDefaultBeep();
TqvBeepPlayer SetBeepPlayer(TqvBeepPlayer player);

}  // namespace qv
