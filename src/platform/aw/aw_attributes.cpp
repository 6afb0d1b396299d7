// Attribute access. Setters fill the current instance's table for its next
// requests; getters read the mirrored world and universe attributes, the
// delivery being handled or the last request's results. Strict mode records
// every other use.
#include <algorithm>

#include "core/numbers.h"
#include "platform/aw/sim_platform.h"

namespace {

using sim::AttrType;
using sim::Value;

std::string Describe(const sim::Delivery& d) {
  return std::string(d.callback ? "callback " : "event ") + qv::IntToStr(d.number);
}

// "aw_int(123)": the call as a violation names it. Made only when one is
// recorded: attributes are read many times for every event a crew hears.
std::string Where(const char* name, int a) { return std::string(name) + "(" + qv::IntToStr(a) + ")"; }

using Found = sim::SharedAttrs::Found;

Found Of(const Value& v) { return Found{v.i, v.f, v.s}; }

// The reports are kept out of the way of the reads, which run for every
// attribute a crew reads.
[[gnu::cold, gnu::noinline]] void UnknownAttribute(sim::Platform& p, const char* name, int a) {
  p.Violation(Where(name, a) + ": unknown attribute");
}

[[gnu::cold, gnu::noinline]] void WrongType(sim::Platform& p, const char* name, int a, AttrType is, AttrType asked) {
  p.Violation(Where(name, a) + ": the attribute is " + sim::AttrTypeName(is) + ", not " + sim::AttrTypeName(asked));
}

[[gnu::cold, gnu::noinline]] Found NotCarried(sim::Platform& p, const char* name, int a,
                                              const sim::Delivery* delivery) {
  p.Violation(Where(name, a) + ": not carried by " +
              (delivery != nullptr ? Describe(*delivery) : std::string("any delivery or request result")));
  return Found{};
}

[[gnu::noinline]] void Mirrored(sim::Platform& p, const sim::Instance* inst, const sim::AttrInfo& info, Found& found) {
  p.mirrored = p.MirroredValue(inst, info);
  found = Of(p.mirrored);
}

// The value in the delivery, the last results or the platform's copy of a
// mirrored world or universe attribute, its text by reference: a crew reads
// attributes for every event it hears, so nothing is copied or made on the
// way. Every path answers the one value named here, which is then built in
// the caller's place: a copy of it, read whole right after its fields were
// written one by one, would wait for every write before it to reach the
// cache, the slow ones of a large crew's round among them.
Found Read(const char* name, int a, AttrType want) {
  Found found;  // what a read that finds nothing answers: 0, false, ""
  // Reads are neither logged nor requests: no call record, only the checks
  // every call makes.
  sim::Platform* up = sim::UpForRead(name);
  if (up == nullptr) return found;
  sim::Platform& p = *up;
  const sim::AttrInfo* info = sim::FindAttr(a);
  if (info == nullptr) {
    UnknownAttribute(p, name, a);
    return found;
  }
  if (info->type != want) {
    WrongType(p, name, a, info->type, want);
    return found;
  }
  if (info->Mirrored()) {
    Mirrored(p, p.Current(), *info, found);
    return found;
  }
  // The delivery's values are found without looking the instance up: the
  // one being handled for the current instance is there (an instance
  // destroyed meanwhile is no longer current).
  const sim::Delivery* delivery = p.handling != nullptr && p.handling->instance == p.current ? p.handling : nullptr;
  if (delivery != nullptr && delivery->attrs && delivery->attrs.Find(a, found)) return found;
  sim::Instance* inst = p.Current();
  if (inst == nullptr) return found;
  auto it = inst->results.find(a);
  if (it != inst->results.end()) {
    found = Of(it->second);
    return found;
  }
  found = NotCarried(p, name, a, delivery);
  return found;
}

int Write(const char* name, int a, Value v) {
  sim::Call call(name, {}, false);
  if (!call.Up()) return AW_RC_NOT_INITIALIZED;
  sim::Platform& p = call.platform();
  auto where = [&] { return Where(name, a); };
  const sim::AttrInfo* info = sim::FindAttr(a);
  if (info == nullptr) {
    UnknownAttribute(p, name, a);
    return AW_RC_INVALID_ATTRIBUTE;
  }
  if (info->type != v.type) {
    WrongType(p, name, a, info->type, v.type);
    return AW_RC_TYPE_MISMATCH;
  }
  if (!info->Has(sim::kSettable)) {
    p.Violation(where() + ": no request takes this attribute");
    return AW_RC_READ_ONLY;
  }
  if (info->maxLength != 0 && v.s.size() > info->maxLength) {
    p.Violation(where() + ": text of " + qv::IntToStr(static_cast<std::int64_t>(v.s.size())) +
                " characters, at most " + qv::IntToStr(info->maxLength) + " allowed");
    return AW_RC_STRING_TOO_LONG;
  }
  sim::Instance* inst = p.Current();
  if (inst == nullptr) return AW_RC_NO_INSTANCE;
  inst->set[a] = std::move(v);
  return 0;
}

// Hands out a text through one of two buffers and spoils the other one, so a
// caller that kept the previous pointer instead of copying reads garbage.
const char* HandOut(std::string (&buffers)[2], int& turn, std::string_view text) {
  std::string& old = buffers[turn];
  std::fill(old.begin(), old.end(), '~');
  turn ^= 1;
  buffers[turn].assign(text);
  return buffers[turn].c_str();
}

}  // namespace

int aw_int(int a) { return Read("aw_int", a, AttrType::Int).i; }

int aw_int_set(int a, int value) { return Write("aw_int_set", a, Value::Int(value)); }

const char* aw_string(int a) {
  const Found v = Read("aw_string", a, AttrType::String);
  sim::Platform& p = sim::CurrentPlatform();
  return HandOut(p.stringBuffers, p.stringTurn, v.s);
}

int aw_string_set(int a, const char* value) {
  return Write("aw_string_set", a, Value::Text(value != nullptr ? value : ""));
}

int aw_bool(int a) { return Read("aw_bool", a, AttrType::Bool).i != 0 ? 1 : 0; }

int aw_bool_set(int a, int value) { return Write("aw_bool_set", a, Value::Bool(value != 0)); }

float aw_float(int a) { return Read("aw_float", a, AttrType::Float).f; }

int aw_float_set(int a, float value) { return Write("aw_float_set", a, Value::Float(value)); }

const char* aw_data(int a, unsigned int* length) {
  const Found v = Read("aw_data", a, AttrType::Data);
  if (length != nullptr) *length = static_cast<unsigned int>(v.s.size());
  sim::Platform& p = sim::CurrentPlatform();
  return HandOut(p.dataBuffers, p.dataTurn, v.s);
}

int aw_data_set(int a, const char* data, unsigned int length) {
  if (data == nullptr && length > 0) {
    sim::Call call("aw_data_set", qv::IntToStr(a), false);
    return call.Up() ? AW_RC_NULL_POINTER : AW_RC_NOT_INITIALIZED;
  }
  return Write("aw_data_set", a, Value::Data(std::string(data != nullptr ? data : "", length)));
}
