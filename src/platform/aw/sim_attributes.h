// The typed attribute registry of the simulated universe: every attribute
// number the system may use, its type and who may set or read it. Strict mode
// judges every aw_ get and set against this table.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace sim {

enum class AttrType { Int, String, Bool, Float, Data };

const char* AttrTypeName(AttrType type);

enum AttrFlag : unsigned {
  kSettable = 1,     // a request takes it from the instance's table
  kWorld = 2,        // world attribute: mirrored, readable at any time
  kUniverse = 4,     // universe attribute: mirrored, readable at any time
  kReadOnly = 8,     // mirrored but never written by a request
  kCapability = 16,  // world attribute computed for the instance's citizen
};

struct AttrInfo {
  int number = 0;
  AttrType type = AttrType::Int;
  unsigned flags = 0;
  unsigned maxLength = 0;  // texts only; 0 = no limit
  bool Has(unsigned flag) const { return (flags & flag) != 0; }
  bool Mirrored() const { return Has(kWorld) || Has(kUniverse); }
};

// nullptr for a number the system never uses.
const AttrInfo* FindAttr(int number);
// Every registered attribute in number order.
const std::map<int, AttrInfo>& AllAttrs();

// One attribute value; booleans are kept in i (0 or 1), texts and data in s.
struct Value {
  AttrType type = AttrType::Int;
  std::int32_t i = 0;
  float f = 0;
  std::string s;

  static Value Int(std::int32_t v);
  static Value Bool(bool v);
  static Value Float(float v);
  static Value Text(std::string v);
  static Value Data(std::string bytes);
  // The empty value of a type (0, false, "").
  static Value Default(AttrType type);

  bool operator==(const Value& other) const = default;
};

using AttrMap = std::map<int, Value>;

// A readable rendering for logs and test messages: 42, true, 1.5, "text".
std::string ValueText(const Value& v);

}  // namespace sim
