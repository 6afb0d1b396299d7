/*
 * Builds the registry of attribute numbers once, from a string of type letters for the world range
 * and from explicit entries for the rest, and then keeps it unchanged. A flat array of pointers
 * into that map is filled during start-up, so FindAttr usually needs one array read and turns to
 * the map for empty slots or numbers outside the array. The rest makes typed values, renders them
 * as text and supplies the throwing look-up of AttrMap.
 */
#include "platform/aw/sim_attributes.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "core/numbers.h"

namespace sim {

namespace {

// Given only to world texts a request may set; read-only texts get 0, which means no limit.
constexpr unsigned kWorldTextLimit = 255;

// World attributes 41..178, one letter per number: S text, I integer, B flag,
// F real; lower case = read-only; '-' = unused number.
constexpr char kWorldTypes[] =
    "sSSSSISSSS"   // 41..50
    "IIIbIbSiSi"   // 51..60
    "-BISSbIbBB"   // 61..70
    "BBSbSBFFFI"   // 71..80
    "IIIIIBBIIi"   // 81..90
    "iiiSISIBSB"   // 91..100
    "BiSIIIIIII"   // 101..110
    "IIIIIIIIII"   // 111..120
    "ISSFFFISSF"   // 121..130
    "FFISSFFFIB"   // 131..140
    "BBBISSSSII"   // 141..150
    "IIFFFFBbSS"   // 151..160
    "IBBFFISSSS"   // 161..170
    "FFBBBF-B";    // 171..178
// Index 0 of the letters stands for this number, so attribute n is found at n - 41.
constexpr int kFirstWorldAttr = 41;
// sizeof counts the terminating zero, hence the - 1: 13 rows of 10 letters and one of 8 make 138,
// the same as 178 - 41 + 1. A letter added or lost would shift the type of every number after it,
// and this stops the build instead.
static_assert(sizeof(kWorldTypes) - 1 == 178 - kFirstWorldAttr + 1);

// These numbers are the ones with a lower-case b in kWorldTypes, so each is also a read-only flag.
// The two lists have to change together.
bool IsCapability(int number) {
  return number == 54 || number == 56 || number == 66 || number == 68 || number == 74 ||
         number == 158;
}

AttrType TypeOfLetter(char c) {
  switch (c) {
    case 'S': case 's': return AttrType::String;
    case 'B': case 'b': return AttrType::Bool;
    case 'F': case 'f': return AttrType::Float;
    default: return AttrType::Int;
  }
}

std::map<int, AttrInfo> BuildRegistry() {
  std::map<int, AttrInfo> table;
  // Assigns by key, so a number added twice keeps the later entry without any warning.
  auto add = [&table](int number, AttrType type, unsigned flags, unsigned maxLength = 0) {
    table[number] = AttrInfo{number, type, flags, maxLength};
  };
  auto addRange = [&add](int first, int last, AttrType type, unsigned flags) {
    for (int n = first; n <= last; ++n) add(n, type, flags);
  };
  using T = AttrType;

  // Login.
  add(0, T::String, kSettable);
  add(2, T::Int, kSettable);
  add(3, T::String, kSettable);
  add(6, T::String, kSettable);

  // Universe: writable by citizen 1, the rest read-only; 18 is the clock.
  const unsigned uw = kUniverse | kSettable;
  const unsigned ur = kUniverse | kReadOnly;
  add(8, T::Int, uw);
  add(9, T::Int, uw);
  add(10, T::Int, uw);
  add(11, T::Int, uw);
  add(12, T::String, uw);
  add(13, T::Bool, ur);
  add(14, T::Int, ur);
  add(15, T::String, ur);
  add(16, T::String, ur);
  add(17, T::Int, ur);
  add(18, T::Int, ur);
  add(20, T::Int, uw);
  add(21, T::String, uw);
  add(22, T::Int, uw);
  add(23, T::Int, uw);
  add(24, T::Bool, uw);
  add(25, T::String, uw);
  add(321, T::Bool, uw);

  // Citizen answer.
  add(26, T::Int, 0);
  add(27, T::String, 0);
  add(37, T::Int, 0);
  add(38, T::Bool, 0);
  add(39, T::String, 0);
  add(40, T::String, 0);

  // World.
  for (int n = kFirstWorldAttr; n <= 178; ++n) {
    // For n = 54 the index is 13, the letter is 'b', and the entry becomes a flag with kWorld,
    // kReadOnly and kCapability: 2 + 8 + 16 = 26.
    char letter = kWorldTypes[n - kFirstWorldAttr];
    // Unused numbers such as 61 and 177 get no entry, so FindAttr returns nullptr for them.
    if (letter == '-') continue;
    bool readOnly = letter >= 'a' && letter <= 'z';
    unsigned flags = kWorld | (readOnly ? kReadOnly : kSettable);
    if (IsCapability(n)) flags |= kCapability;
    AttrType type = TypeOfLetter(letter);
    add(n, type, flags, type == T::String && !readOnly ? kWorldTextLimit : 0);
  }

  // Own avatar, avatars, chat.
  addRange(179, 186, T::Int, kSettable);
  add(187, T::Int, 0);
  add(188, T::String, 0);
  addRange(189, 193, T::Int, 0);
  add(194, T::Int, kSettable);
  add(195, T::Int, kSettable);
  addRange(196, 201, T::Int, 0);
  add(202, T::String, 0);
  add(226, T::Int, 0);

  // Cells and objects.
  addRange(203, 206, T::Int, 0);
  add(207, T::Int, kSettable);
  addRange(209, 215, T::Int, kSettable);
  addRange(216, 218, T::String, kSettable);
  addRange(219, 222, T::Int, kSettable);
  add(223, T::Int, 0);
  add(224, T::Int, kSettable);
  add(225, T::Bool, 0);

  // World list, ejections, disconnect.
  add(239, T::String, 0);
  addRange(240, 242, T::Int, 0);
  add(243, T::Bool, 0);
  addRange(244, 248, T::Int, kSettable);
  add(249, T::Int, 0);
  add(250, T::String, kSettable);
  add(251, T::Int, 0);

  // Clicks, URLs, teleports.
  add(258, T::Int, 0);
  add(259, T::String, 0);
  add(260, T::String, 0);
  add(261, T::String, kSettable, 999);
  add(262, T::String, 0);
  add(263, T::Bool, kSettable);
  add(264, T::String, kSettable);
  addRange(265, 268, T::Int, kSettable);
  add(269, T::Bool, kSettable);

  // Terrain.
  addRange(288, 294, T::Int, kSettable);
  add(295, T::Data, kSettable);
  add(296, T::Data, kSettable);
  add(297, T::Int, 0);
  add(298, T::Bool, 0);

  // Entry, console messages, botgrams, user list.
  add(299, T::Bool, kSettable);
  addRange(300, 302, T::Int, kSettable);
  add(303, T::Bool, kSettable);
  add(304, T::Bool, kSettable);
  add(305, T::String, kSettable, 255);
  add(306, T::Int, kSettable);
  add(309, T::Int, kSettable);
  add(310, T::String, kSettable, 1000);
  add(313, T::Bool, 0);
  return table;
}

}  // namespace

const char* AttrTypeName(AttrType type) {
  switch (type) {
    case AttrType::Int: return "integer";
    case AttrType::String: return "text";
    case AttrType::Bool: return "flag";
    case AttrType::Float: return "real";
    case AttrType::Data: return "data";
  }
  return "?";
}

const std::map<int, AttrInfo>& AllAttrs() {
  // Built on the first call, whichever file makes it, so start-up order between files doesn't
  // matter. The map is const afterwards and its nodes stay put, which keeps pointers to its
  // entries valid.
  static const std::map<int, AttrInfo> table = BuildRegistry();
  return table;
}

namespace detail {

const AttrInfo* attrIndex[kIndexedAttrs] = {};

namespace {
// Filled before main, while no other thread can read it; until then (another
// file's start-up) every look-up goes by the map.
[[maybe_unused]] const bool attrIndexFilled = [] {
  // Stores addresses of the map's own entries, not copies. Gaps stay null, and FindAttr then asks
  // the map, which gives nullptr as well.
  for (const auto& [n, info] : AllAttrs())
    if (n >= 0 && n < kIndexedAttrs) attrIndex[n] = &info;
  return true;
}();
}  // namespace

}  // namespace detail

const AttrInfo* FindAttrInMap(int number) {
  const auto& table = AllAttrs();
  auto it = table.find(number);
  return it == table.end() ? nullptr : &it->second;
}

Value Value::Int(std::int32_t v) {
  Value r;
  r.type = AttrType::Int;
  r.i = v;
  return r;
}

Value Value::Bool(bool v) {
  Value r;
  r.type = AttrType::Bool;
  // Kept as exactly 0 or 1, so the member-wise comparison of two flags agrees with their truth.
  r.i = v ? 1 : 0;
  return r;
}

Value Value::Float(float v) {
  Value r;
  r.type = AttrType::Float;
  r.f = v;
  return r;
}

Value Value::Text(std::string v) {
  Value r;
  r.type = AttrType::String;
  r.s = std::move(v);
  return r;
}

Value Value::Data(std::string bytes) {
  Value r;
  r.type = AttrType::Data;
  r.s = std::move(bytes);
  return r;
}

Value Value::Default(AttrType type) {
  Value r;
  r.type = type;
  return r;
}

// Texts are quoted but not escaped, and data shows only its size: three bytes give "3 bytes".
std::string ValueText(const Value& v) {
  switch (v.type) {
    case AttrType::Int: return std::to_string(v.i);
    case AttrType::Bool: return v.i ? "true" : "false";
    case AttrType::Float: return qv::FloatToStr(v.f);
    case AttrType::String: return "\"" + v.s + "\"";
    case AttrType::Data: return std::to_string(v.s.size()) + " bytes";
  }
  return "?";
}

const Value& AttrMap::at(int key) const {
  // The non-const overload in the header forwards here, so both throw for a missing key and
  // neither adds an entry as operator[] does.
  const_iterator it = find(key);
  if (it == end()) throw std::out_of_range("no attribute " + std::to_string(key));
  return it->second;
}

}  // namespace sim
