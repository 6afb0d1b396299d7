// Browser files: the input is a language file, a titles file and window
// captions, separated by lines "%%". Any language reads, any caption is read
// or refused without fault, and the titles file keeps only known titles.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/string_list.h"
#include "people/browser_collection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::TStringList lines;
  lines.SetText(std::string(reinterpret_cast<const char*>(data), size));
  qv::TStringList parts[3];
  int part = 0;
  for (int i = 0; i < lines.Count(); ++i) {
    if (lines[i] == "%%" && part < 2) {
      ++part;
      continue;
    }
    parts[part].Add(lines[i]);
  }

  qv::TqvBrowserCap cap;
  cap.ParseMessages(parts[0]);
  qv::TqvBrowserCollection browsers;
  browsers.AddTitle(cap.Message163);
  browsers.AddTitle("Active Worlds");
  browsers.TitleFileLines.Assign(parts[1]);
  browsers.ApplyTitles();
  if (browsers.TitleFileLines.Count() != browsers.TitleList.Count()) std::abort();

  for (int i = 0; i < parts[2].Count(); ++i) {
    std::string title, heading, place, world;
    if (cap.ParseCaption(parts[2][i], title, heading, place, world)) {
      if (!cap.HasLayout() || title != cap.Message163 || heading.empty() || place.empty()) std::abort();
    }
  }
  return 0;
}
