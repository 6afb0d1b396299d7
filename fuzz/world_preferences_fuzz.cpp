// A bot's per-world files of any bytes, read at login and world entry: the
// per-world preferences file (read, completed and written back; a second
// entry changes nothing more), the older combined file of every world's
// settings (split into one file per world, named by its sections), the
// restricted-area list, and the universe preferences file (read at login and
// saved; a second login changes nothing more). All lie in a temporary program folder, and the bot
// runs without root's rights there, since world names from the input name
// files it creates and moves.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/location.h"
#include "core/paths.h"
#include "people/owner_register.h"
#include "support/sandbox.h"
#include "support/checks.h"

namespace {

// The crew's guide, logged in to universe Demo and heading for world Park,
// with its program folders in `folder`.
struct Guide {
  explicit Guide(const qvfuzz::TempFolder& folder) {
    central.SetPreferencesPath(folder.File("Preferences"));
    central.SetWorldPath(folder.File("World"));
    central.SetObjectsPath(folder.File("Objects"));
    central.SetTerrainPath(folder.File("Terrain"));
    bot.SetBotName("Guide");
    bot.SetUniverseName("Demo");
    bot.Owners->SetOwner(1001, "demo", "Owner", "Demo");
    bot.LoggedInUniverse = "Demo";
    bot.SetLoggedIn(true);
    bot.TargetState->SetWorld("Park");
    bot.UseUniverseFile = true;
    bot.UseWorldFile = true;
    qv::ForceDirectories(central.GetUniversePreferencesDir("Demo"));
    qv::ForceDirectories(central.GetUniverseWorldDir("Demo"));
  }
  std::string Login() {
    bot.AfterLogin();
    bot.SaveUniverseSettings();
    std::string bytes;
    qv::ReadFileBytes(bot.GetPreferencesFileName(), bytes);
    return bytes;
  }
  std::string Entry() {
    bot.CurrentWorld = "Park";
    bot.LoadWorldSettings();
    bot.SaveWorldSettings();
    std::string bytes;
    qv::ReadFileBytes(bot.GetWorldPreferencesFileName(), bytes);
    return bytes;
  }

  qv::TqvBotCentral central{6, 512};
  qv::TqvRoBot bot{0, nullptr, &central, nullptr};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qv::ManualClock clock(qv::EncodeDateTime(2026, 12, 12, 10, 0, 0, 0));
  qv::ScopedClock scope(clock);
  const std::string input(reinterpret_cast<const char*>(data), size);
  qvfuzz::Unprivileged user;
  {
    qvfuzz::TempFolder folder("qvfuzz_world");
    Guide guide(folder);
    guide.bot.CurrentWorld = "Park";
    qv::AtomicWriteFile(guide.bot.GetWorldPreferencesFileName(), input);
    const std::string first = guide.Entry();
    qvfuzz::Check(guide.Entry() == first);
  }
  {
    qvfuzz::TempFolder folder("qvfuzz_world");
    Guide guide(folder);
    qv::AtomicWriteFile(guide.bot.GetOldWorldsFileName(), input);
    qv::AtomicWriteFile(guide.bot.GetRestrictedAreaFileName(), input);
    guide.bot.AfterLogin();
    const std::string first = guide.Entry();
    qvfuzz::Check(guide.Entry() == first);
    guide.bot.LoadRestrictedRadius();
    qvfuzz::Check(guide.bot.RestrictedRadius >= -2000000000 && guide.bot.RestrictedRadius <= 2000000000);
  }
  {
    qvfuzz::TempFolder folder("qvfuzz_world");
    Guide guide(folder);
    qv::AtomicWriteFile(guide.bot.GetPreferencesFileName(), input);
    const std::string first = guide.Login();
    qvfuzz::Check(guide.Login() == first);
  }
  return 0;
}
