#include "world/rwx.h"

#include <atomic>
#include <charconv>

#include "core/dates.h"
#include "core/numbers.h"
#include "core/random.h"
#include "core/text.h"
#include "platform/aw/aw.h"
#include "world/propdump.h"

namespace qv {

namespace {

const char kNewlineToken[] = "{newline}";

// Sign, then twelve digits with leading zeros ("+000000000000;-000000000000").
void AppendKeyNumber(std::string& out, std::int64_t value) {
  out += value < 0 ? '-' : '+';
  std::uint64_t magnitude = value < 0 ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
  char digits[24];
  auto res = std::to_chars(digits, digits + sizeof digits, magnitude);
  const std::ptrdiff_t length = res.ptr - digits;
  if (length < 12) out.append(static_cast<size_t>(12 - length), '0');
  out.append(digits, res.ptr);
}

// The 8 digits of a UniqueId: a random start, then one up per id. So 10^8 ids
// in a row never repeat, and ids made in a burst sort in the order they were
// made, which keeps loading a collection cheap.
std::uint64_t NextUniqueDigits() {
  constexpr std::uint64_t kModulus = 100000000;
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t offset = static_cast<std::uint64_t>(RandomInt(kModulus));
  return (offset + counter.fetch_add(1, std::memory_order_relaxed)) % kModulus;
}

// The date-time part, formatted once per clock value.
std::string VrtIdText() {
  thread_local TDateTime lastTime = -1;
  thread_local std::string lastText;
  const TDateTime now = VrtNow();
  if (now != lastTime) {
    lastTime = now;
    lastText = FormatFixed(now, 8);
  }
  return lastText;
}

std::string MakeUniqueId() {
  const std::string time = VrtIdText();
  std::string id;
  id.reserve(time.size() + 12);
  id += '@';
  id += time;
  id += "_0.";
  char digits[16];
  auto res = std::to_chars(digits, digits + sizeof digits, NextUniqueDigits());
  const std::ptrdiff_t length = res.ptr - digits;
  if (length < 8) id.append(static_cast<size_t>(8 - length), '0');
  id.append(digits, res.ptr);
  return id;
}

std::string CutText(const std::string& text) {
  return text.size() > static_cast<size_t>(TqvRWX::kMaxTextLength) ? text.substr(0, TqvRWX::kMaxTextLength) : text;
}

}  // namespace

std::int32_t CoordToCell(std::int32_t coord) {
  // Floor division; the same as round((c - 499.5) / 1000) for every integer.
  std::int32_t cell = coord / 1000;
  if (coord % 1000 != 0 && coord < 0) --cell;
  return cell;
}

std::int32_t CoordToSector(std::int32_t coord) { return aw_sector_from_cell(CoordToCell(coord)); }

std::string FormatObjectKey(std::int32_t cellNS, std::int32_t cellWE, std::int32_t number) {
  std::string key;
  key.reserve(40);
  AppendKeyNumber(key, cellNS);
  key += ' ';
  AppendKeyNumber(key, cellWE);
  key += " : ";
  char digits[16];
  auto res = std::to_chars(digits, digits + sizeof digits, number);
  key.append(digits, res.ptr);
  return key;
}

std::string FormatSectorKey(std::int32_t sectorNS, std::int32_t sectorWE) {
  std::string key;
  key.reserve(27);
  AppendKeyNumber(key, sectorNS);
  key += ' ';
  AppendKeyNumber(key, sectorWE);
  return key;
}

std::string EncodeNewlineTokens(const std::string& text) {
  if (text.find_first_of("\r\n") == std::string::npos) return text;
  std::string s = ReplaceAll(text, "\r\n", kNewlineToken);
  s = ReplaceAll(s, "\n\r", kNewlineToken);
  s = ReplaceAll(s, "\n", kNewlineToken);
  return ReplaceAll(s, "\r", kNewlineToken);
}

std::string DecodeNewlineTokens(const std::string& text) {
  if (text.find('{') == std::string::npos) return text;
  return ReplaceAll(text, kNewlineToken, kCrLf);
}

// ---- TqvRWX -------------------------------------------------------------------

TqvRWX::TqvRWX() : UniqueId(MakeUniqueId()) {}

TqvRWX::~TqvRWX() = default;

void TqvRWX::Clear() {
  UniqueId = MakeUniqueId();
  ResultCode = 0;
  BuildTag = 0;
  Number = 0;
  Owner = 0;
  Session = 0;
  Timestamp = 0;
  ReplacedKey.clear();
  MasonOp.clear();
  RequestSource.clear();
  RequestId.clear();
  RequestInfo.clear();
  Model.clear();
  Description.clear();
  Action.clear();
  Filtered = false;
  TqvLocation::Clear();
}

void TqvRWX::Assign(const TqvLocation* source) {
  if (source == nullptr || source == this) return;
  // The integer values as they are: a dump's unwrapped yaw survives a copy.
  NS = source->GetNS();
  WE = source->GetWE();
  Altitude = source->GetAltitude();
  Yaw = source->GetYaw();
  Tilt = source->GetTilt();
  Roll = source->GetRoll();
  World = source->World;
  const auto* other = dynamic_cast<const TqvRWX*>(source);
  if (other == nullptr) return;
  Owner = other->Owner;
  Session = other->Session;
  Timestamp = other->Timestamp;
  Model = other->Model;
  Description = other->Description;
  Action = other->Action;
  UniqueId = other->UniqueId;
  Filtered = other->Filtered;
  ResultCode = other->ResultCode;
  MasonOp = other->MasonOp;
  RequestSource = other->RequestSource;
  RequestId = other->RequestId;
  RequestInfo = other->RequestInfo;
  BuildTag = other->BuildTag;
  ReplacedKey = other->ReplacedKey;
  Number = other->Number;
}

bool TqvRWX::SameAs(const TqvLocation* other) const {
  if (!TqvLocation::SameAs(other)) return false;
  const auto* rwx = dynamic_cast<const TqvRWX*>(other);
  if (rwx == nullptr) return true;
  return Model == rwx->Model && Description == rwx->Description && Action == rwx->Action;
}

std::unique_ptr<TqvRWX> TqvRWX::Clone() const {
  auto copy = std::make_unique<TqvRWX>();
  copy->Assign(this);
  return copy;
}

const std::string& TqvRWX::NewUniqueId() {
  UniqueId = MakeUniqueId();
  return UniqueId;
}

void TqvRWX::SetOwner(std::int32_t owner) {
  Owner = owner;
  Number = 0;
}

void TqvRWX::SetTimestamp(std::int32_t timestamp) {
  Timestamp = timestamp;
  Number = 0;
}

void TqvRWX::SetModel(const std::string& model) {
  Model = CutText(model);
  Number = 0;
}

void TqvRWX::SetDescription(const std::string& text) {
  Description = CutText(DecodeNewlineTokens(text));
  Number = 0;
}

void TqvRWX::SetAction(const std::string& text) {
  Action = CutText(DecodeNewlineTokens(text));
  Number = 0;
}

void TqvRWX::StoreRawTexts(std::string model, std::string description, std::string action) {
  Model = std::move(model);
  Description = std::move(description);
  Action = std::move(action);
  Number = 0;
}

void TqvRWX::SetWorld(const std::string& world) {
  // Unlike a plain location, the object keeps the name exactly as given.
  World = world;
  Number = 0;
}

void TqvRWX::SetNS(std::int32_t value) {
  NS = value;
  Number = 0;
}

void TqvRWX::SetWE(std::int32_t value) {
  WE = value;
  Number = 0;
}

void TqvRWX::SetAltitude(std::int32_t value) {
  Altitude = value;
  Number = 0;
}

void TqvRWX::SetYawRaw(std::int32_t value) {
  Yaw = value;
  Number = 0;
}

void TqvRWX::SetYaw(std::int32_t value) {
  TqvLocation::SetYaw(value);
  Number = 0;
}

void TqvRWX::SetTilt(std::int32_t value) {
  TqvLocation::SetTilt(value);
  Number = 0;
}

void TqvRWX::SetRoll(std::int32_t value) {
  TqvLocation::SetRoll(value);
  Number = 0;
}

void TqvRWX::SetTiltRaw(std::int32_t value) {
  Tilt = value;
  Number = 0;
}

void TqvRWX::SetRollRaw(std::int32_t value) {
  Roll = value;
  Number = 0;
}

void TqvRWX::ParseCoords(std::string& text) {
  TqvLocation::ParseCoords(text);
  Number = 0;
}

void TqvRWX::SetReplacedKey(const TqvRWX* other) { ReplacedKey = other != nullptr ? other->GetKey() : std::string(); }

std::int32_t TqvRWX::GetSectorNS() const { return aw_sector_from_cell(CoordToCell(NS)); }

std::int32_t TqvRWX::GetSectorWE() const { return aw_sector_from_cell(CoordToCell(WE)); }

std::string TqvRWX::GetKey() const {
  if (Number == 0) return UniqueId;
  return FormatObjectKey(CoordToCell(NS), CoordToCell(WE), Number);
}

std::string TqvRWX::GetSectorKey() const { return FormatSectorKey(GetSectorNS(), GetSectorWE()); }

void TqvRWX::GetCellSectorText(std::string& cellText, std::string& sectorText) const {
  cellText = "(" + FormatFloat("########0n;########0s", CoordToCell(NS)) + ", " +
             FormatFloat("########0w;########0e", CoordToCell(WE)) + ")";
  sectorText = "(" + IntToStr(GetSectorNS()) + ", " + IntToStr(GetSectorWE()) + ")";
}

std::string TqvRWX::GetObjectText() const { return FormatObjectText(*this); }

std::string TqvRWX::GetPropdumpRecord(TqvPropdumpFormat form, std::int32_t leadingNumber) const {
  return FormatPropdumpRecord(this, form, leadingNumber);
}

bool TqvRWX::ParsePropdumpRecord(const std::string& record, TqvPropdumpFormat form) {
  return qv::ParsePropdumpRecord(*this, record, form);
}

std::string FormatObjectText(const TqvRWX& object) {
  const std::string number = IntToStr(object.GetNumber());
  const std::string& rawModel = object.GetModel();
  const std::string model =
      rawModel.find_first_of("\r\n") == std::string::npos ? rawModel : EncodeNewlineTokens(rawModel);
  std::string text = "*";
  text += kCrLf;
  text += number;
  text += ",  ";
  // The reader takes the number from between the first two commas of a line
  // that has two, and the model from after the second.
  if (model.find(',') != std::string::npos) {
    text += number;
    text += ",  ";
  }
  text += model;
  text += kCrLf;
  text += object.GetTilt() == 0 && object.GetRoll() == 0 ? object.FormatCoords() : object.FormatCoordsRotations();
  text += ", ";
  text += EncodeNewlineTokens(object.GetDescription());
  text += kCrLf;
  text += IntToStr(object.GetOwner());
  text += ",  ";
  text += IntToStr(object.GetTimestamp());
  text += ",  ";
  const std::string action = EncodeNewlineTokens(object.GetAction());
  // The reader takes an action from after the first "action=" of its line.
  if (action.find("action=") != std::string::npos) text += "action=";
  text += action;
  if (object.GetResultCode() != 0) {
    text += kCrLf;
    text += "Error ";
    text += IntToStr(object.GetResultCode());
  }
  return text;
}

std::string ObjectTextProblem(const TqvRWX& object) {
  if (object.GetModel().find_first_of("\r\n") == std::string::npos) return std::string();
  return "the model of object " + object.GetKey() +
         " holds a line break, which an object list cannot hold; it is written as {newline}";
}

void MoveObjectTo(TqvRWX& object, const TqvLocation& place) {
  object.SetNS(place.GetNS());
  object.SetWE(place.GetWE());
  object.SetAltitude(place.GetAltitude());
  object.SetYawRaw(place.GetYaw());
  object.SetTiltRaw(place.GetTilt());
  object.SetRollRaw(place.GetRoll());
  object.SetWorld(place.World);
}

}  // namespace qv
