/*
 * Turns attribute lists of name=value text into typed facts. The two Read functions build a fresh
 * struct from one list through the three helpers, and keep no state, so they suit the memo in the
 * header as its reader.
 */
#include "bot/attribute_facts.h"

#include <string>

#include "core/numbers.h"
#include "core/text.h"

namespace qv {

std::int32_t AttributeInt(const TStringList& list, const char* name) {
  return StrToIntDef(Trim(list.Values(name)), 0);
}

bool AttributeFlag(const TStringList& list, const char* name) { return TextToBool(list.Values(name)); }

double AttributeTerrainOffset(const TStringList& list) {
  double metres = 0;
  // "1.5" gives 150.
  return TryStrToFloat(Trim(list.Values("TerrainOffset")), metres) ? metres * 100 : 0;
}

TqvWorldFacts ReadWorldFacts(const TStringList& worldAttributes) {
  TqvWorldFacts facts;
  facts.BuildNumber = AttributeInt(worldAttributes, "BuildNumber");
  // Read as a number, unlike the flags below: "2" turns terrain on, and a word leaves it off.
  facts.EnableTerrain = AttributeInt(worldAttributes, "EnableTerrain") != 0;
  facts.TerrainOffset = AttributeTerrainOffset(worldAttributes);
  facts.CaretakerCapability = AttributeFlag(worldAttributes, "CaretakerCapability");
  facts.AllowCitizenWhisper = AttributeFlag(worldAttributes, "AllowCitizenWhisper");
  return facts;
}

TqvUniverseFacts ReadUniverseFacts(const TStringList& universeAttributes) {
  TqvUniverseFacts facts;
  facts.UniBuildNumber = AttributeInt(universeAttributes, "UniBuildNumber");
  facts.UniUserlistEnabled = AttributeFlag(universeAttributes, "UniUserlistEnabled");
  return facts;
}

}  // namespace qv
