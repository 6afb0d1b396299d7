// Avatar definition files: any bytes load, the lists stay within their
// limits, and every look-up by number or name stays inside them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/string_list.h"
#include "people/avatars_dat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qv::TqvAvatarsDat dat;
  int loaded = dat.LoadFromText("avatars.dat", text);
  if (loaded != dat.Avatars.Count() || loaded > qv::TqvAvatarsDat::kMaxOrdinary ||
      dat.Specials.Count() != qv::TqvAvatarsDat::kSpecialCount)
    std::abort();
  qv::TStringList names;
  dat.GetAvatarNames(names);
  for (int number = -1; number <= 257; ++number) {
    dat.GetAvatarName(number);
    for (int gesture = -1; gesture <= 3; ++gesture) dat.GetGestureName(number, gesture);
  }
  for (int i = 0; i < names.Count() && i < 8; ++i) {
    int number = dat.FindAvatarNumber(names[i]);
    if (number < 0) std::abort();
    dat.FindGestureNumber(number, names[i]);
  }
  dat.FindAvatarNumber(text.substr(0, 16));
  return 0;
}
