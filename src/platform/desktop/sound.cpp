/*
 * Keeps one process-wide sound player and one beep player, both empty until installed, behind a
 * shared mutex. Playing copies the player under the lock and calls it after release.
 */
#include "platform/desktop/sound.h"

#include <exception>
#include <mutex>
#include <utility>

namespace qv {

namespace {
std::mutex& PlayerMutex() {
  static std::mutex m;
  return m;
}
TqvSoundPlayer& Player() {
  static TqvSoundPlayer player;
  return player;
}
TqvBeepPlayer& Beeper() {
  static TqvBeepPlayer beeper;
  return beeper;
}
}  // namespace

void PlaySoundAsync(const std::string& fileName) {
  TqvSoundPlayer player;
  {
    std::lock_guard<std::mutex> lock(PlayerMutex());
    // The copy lets a running player install another without deadlock, and outlives its
    // replacement.
    player = Player();
  }
  if (!player) return;
  try {
    player(fileName);
  } catch (const std::exception&) {
  }
}

TqvSoundPlayer SetSoundPlayer(TqvSoundPlayer player) {
  std::lock_guard<std::mutex> lock(PlayerMutex());
  // After the swap the parameter holds the previous player, which is returned.
  std::swap(Player(), player);
  return player;
}

void PlayDefaultBeep() {
  TqvBeepPlayer beeper;
  {
    std::lock_guard<std::mutex> lock(PlayerMutex());
    beeper = Beeper();
  }
  if (!beeper) return;
  try {
    beeper();
  } catch (const std::exception&) {
  }
}

TqvBeepPlayer SetBeepPlayer(TqvBeepPlayer player) {
  std::lock_guard<std::mutex> lock(PlayerMutex());
  std::swap(Beeper(), player);
  return player;
}

}  // namespace qv
