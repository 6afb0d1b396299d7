// The few world and universe attributes a bot reads on every tick (rights,
// build numbers, terrain), taken out of their name=value lists once per
// change of the list instead of by a search of some sixty lines per read.
#pragma once

#include <cstdint>

#include "core/string_list.h"

namespace qv {

// The flags beside the build number, so the facts take two words.
struct TqvWorldFacts {
  std::int32_t BuildNumber = 0;
  bool EnableTerrain = false;
  bool CaretakerCapability = false;
  bool AllowCitizenWhisper = false;
  double TerrainOffset = 0;  // 1/100 m
};

struct TqvUniverseFacts {
  std::int32_t UniBuildNumber = 0;
  bool UniUserlistEnabled = false;
};

// Each value as the list holds it; the only place these rules live.
std::int32_t AttributeInt(const TStringList& list, const char* name);
bool AttributeFlag(const TStringList& list, const char* name);
// "TerrainOffset" in metres, as 1/100 m; 0 when it is not a number.
double AttributeTerrainOffset(const TStringList& list);
TqvWorldFacts ReadWorldFacts(const TStringList& worldAttributes);
TqvUniverseFacts ReadUniverseFacts(const TStringList& universeAttributes);

// The facts of one list, read again whenever the list has changed since.
template <class Facts, Facts (*Read)(const TStringList&)>
class TqvAttributeMemo {
 public:
  const Facts& Of(const TStringList& list) {
    if (list_ != &list || changes_ != list.Changes()) {
      facts_ = Read(list);
      list_ = &list;
      changes_ = list.Changes();
    }
    return facts_;
  }

 private:
  const TStringList* list_ = nullptr;
  std::uint64_t changes_ = 0;
  Facts facts_{};
};

}  // namespace qv
