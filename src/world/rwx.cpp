/*
 * Keeps the data of one placed object and turns it into keys, list text and dump records. An
 * object is known by its cell and Number or, while Number is 0, by an "@" id made of a clock value
 * and a counter. The setters for place, texts, owner, timestamp and world put Number back to 0, so
 * code that fills an object has to give it its number last. Assign, and Clone through it, write
 * the fields directly and so carry number and id across.
 */
#include "world/rwx.h"

#include <atomic>
#include <charconv>
#include <cmath>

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
char* WriteKeyNumber(char* out, std::int32_t value) {
  *out++ = value < 0 ? '-' : '+';
  // Widened before the sign is turned: -2147483648 has no positive counterpart in 32 bits, but its
  // magnitude 2147483648 fits here.
  const std::int64_t wide = value;
  const auto magnitude = static_cast<std::uint64_t>(wide < 0 ? -wide : wide);
  char digits[24];
  auto res = std::to_chars(digits, digits + sizeof digits, magnitude);
  const std::ptrdiff_t length = res.ptr - digits;
  for (std::ptrdiff_t i = length; i < 12; ++i) *out++ = '0';
  for (const char* d = digits; d < res.ptr; ++d) *out++ = *d;
  return out;
}

void AppendKeyNumber(std::string& out, std::int32_t value) {
  // Sign and twelve digits make 13 characters for every 32-bit value, so 16 are enough.
  char text[16];
  out.append(text, WriteKeyNumber(text, value));
}

// The 8 digits of a UniqueId: a random start, then one up per id. So 10^8 ids
// in a row never repeat, and ids made in a burst sort in the order they were
// made, which keeps loading a collection cheap.
std::uint64_t NextUniqueDigits() {
  constexpr std::uint64_t kModulus = 100000000;
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t offset = static_cast<std::uint64_t>(RandomInt(kModulus));
  // Relaxed order is enough, since the callers need distinct counts and nothing else is published
  // through the counter. The sum wraps: from an offset of 99999998 the digits run 99999998,
  // 99999999, 0, so the rising order breaks at that one point.
  return (offset + counter.fetch_add(1, std::memory_order_relaxed)) % kModulus;
}

// The date-time part, formatted once per clock value.
const std::string& IdTimeText(TDateTime time) {
  // One cache per thread needs no lock. The returned reference holds until the same thread asks
  // for another time. The flag is needed because a first call with time 0 would otherwise match
  // lastTime and get the empty text.
  thread_local bool known = false;
  thread_local TDateTime lastTime = 0;
  thread_local std::string lastText;
  if (!known || time != lastTime) {
    known = true;
    lastTime = time;
    lastText = FormatFixed(time, 8);
  }
  return lastText;
}

}  // namespace

namespace {

// Ten to the eighth, to match the 8 decimals asked of FixedCount and FormatFixed; the three have
// to change together.
constexpr std::uint64_t kIdClockScale = 100000000;

// At least 8 digits, zeros in front.
char* WriteEightDigits(char* out, std::uint64_t value) {
  char text[24];
  const char* end = std::to_chars(text, text + sizeof text, value).ptr;
  for (std::ptrdiff_t length = end - text; length < 8; ++length) *out++ = '0';
  for (const char* d = text; d < end; ++d) *out++ = *d;
  return out;
}

}  // namespace

// Writes no closing zero and returns the length; the buffer must hold kMaxObjectKeyLength
// characters. A clockCount of 4512312345678 with digits 42 splits into 45123 and 12345678 and
// gives "@45123.12345678_0.00000042".
std::size_t WriteUniqueId(char* out, std::uint64_t clockCount, std::uint32_t digits) {
  char* at = out;
  *at++ = '@';
  at = std::to_chars(at, out + kMaxObjectKeyLength, clockCount / kIdClockScale).ptr;
  *at++ = '.';
  at = WriteEightDigits(at, clockCount % kIdClockScale);
  for (char c : {'_', '0', '.'}) *at++ = c;
  at = WriteEightDigits(at, digits);
  return static_cast<std::size_t>(at - out);
}

std::string FormatUniqueId(double time, std::uint32_t digits) {
  // FormatFixed's text, written straight from the rounded count when the
  // clock reads as a plain number, as it always does after 1899.
  std::uint64_t count;
  // The sign bit is tested rather than time < 0 so that minus zero also takes the slower text path
  // below.
  if (!std::signbit(time) && FixedCount(time, 8, count)) {
    char id[kMaxObjectKeyLength];
    return std::string(id, WriteUniqueId(id, count, digits));
  }
  const std::string& timeText = IdTimeText(time);
  std::string id;
  // The 12 are the "@", the three characters of "_0." and eight digits.
  id.reserve(timeText.size() + 12);
  id += '@';
  id += timeText;
  id += "_0.";
  char text[16];
  id.append(text, WriteEightDigits(text, digits));
  return id;
}

// Works from the end, where "_0." and eight digits take 11 characters; with the "@" and at least
// one character of time the shortest candidate has 13. On false, time and digits may already have
// been overwritten.
bool ParseUniqueId(std::string_view text, double& time, std::uint32_t& digits) {
  if (text.size() < 13 || text[0] != '@' || text.substr(text.size() - 11, 3) != "_0.") return false;
  const char* timeEnd = text.data() + text.size() - 11;
  const char* end = text.data() + text.size();
  if (std::from_chars(text.data() + 1, timeEnd, time).ptr != timeEnd ||
      std::from_chars(timeEnd + 3, end, digits).ptr != end)
    return false;
  // Formatting the values again accepts just the spelling FormatUniqueId would give:
  // "@1.5_0.00000042" reads as numbers but is refused, because the time would be written as
  // 1.50000000.
  return FormatUniqueId(time, digits) == text;
}

namespace {

std::string CutText(const std::string& text) {
  return text.size() > static_cast<size_t>(TqvRWX::kMaxTextLength) ? text.substr(0, TqvRWX::kMaxTextLength) : text;
}

}  // namespace

std::int32_t CoordToCell(std::int32_t coord) {
  // Floor division; the same as round((c - 499.5) / 1000) for every integer.
  std::int32_t cell = coord / 1000;
  // Division drops toward zero, so negative coordinates with a remainder need one less: -1 gives 0
  // and becomes cell -1, while -1000 divides evenly and stays at -1.
  if (coord % 1000 != 0 && coord < 0) --cell;
  return cell;
}

std::int32_t CoordToSector(std::int32_t coord) { return aw_sector_from_cell(CoordToCell(coord)); }

// The cell part has a fixed width of 27 characters, but the number is not padded, so keys of one
// cell compared as text put 10 before 9. No closing zero is written.
std::size_t WriteObjectKey(char* out, std::int32_t cellNS, std::int32_t cellWE, std::int32_t number) {
  char* at = WriteKeyNumber(out, cellNS);
  *at++ = ' ';
  at = WriteKeyNumber(at, cellWE);
  for (char c : {' ', ':', ' '}) *at++ = c;
  at = std::to_chars(at, out + kMaxObjectKeyLength, number).ptr;
  return static_cast<std::size_t>(at - out);
}

std::string FormatObjectKey(std::int32_t cellNS, std::int32_t cellWE, std::int32_t number) {
  char key[kMaxObjectKeyLength];
  return std::string(key, WriteObjectKey(key, cellNS, cellWE, number));
}

std::string FormatSectorKey(std::int32_t sectorNS, std::int32_t sectorWE) {
  std::string key;
  key.reserve(27);
  AppendKeyNumber(key, sectorNS);
  key += ' ';
  AppendKeyNumber(key, sectorWE);
  return key;
}

// The two-character breaks go first; otherwise a CR LF would turn into two tokens instead of one.
std::string EncodeNewlineTokens(const std::string& text) {
  if (text.find_first_of("\r\n") == std::string::npos) return text;
  std::string s = ReplaceAll(text, "\r\n", kNewlineToken);
  s = ReplaceAll(s, "\n\r", kNewlineToken);
  s = ReplaceAll(s, "\n", kNewlineToken);
  return ReplaceAll(s, "\r", kNewlineToken);
}

// The token does not record which break it replaced, so a lone LF that was encoded comes back as
// CR LF.
std::string DecodeNewlineTokens(const std::string& text) {
  if (text.find('{') == std::string::npos) return text;
  return ReplaceAll(text, kNewlineToken, kCrLf);
}

// ---- TqvRWX -------------------------------------------------------------------

struct TqvRWX::Bookkeeping {
  std::string ReplacedKey;
  std::string MasonOp;
  std::string RequestSource;
  std::string RequestId;
  std::string RequestInfo;
};

TqvRWX::TqvRWX() { RenewUniqueId(); }

// The caller supplies the clock value, so objects made with the same one differ in their ids by
// the digits alone.
TqvRWX::TqvRWX(double idTime) : IdTime(idTime), IdDigits(static_cast<std::uint32_t>(NextUniqueDigits())) {}

TqvRWX::~TqvRWX() = default;

void TqvRWX::Clear() {
  RenewUniqueId();
  ResultCode = 0;
  BuildTag = 0;
  Number = 0;
  Owner = 0;
  Session = 0;
  Timestamp = 0;
  More.reset();
  Model.clear();
  Filtered = false;
  // Qualified, because a plain Clear() would call this method again.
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
  // A plain location gives its place and world only; texts, owner, id and Number of this object
  // stay as they are.
  const auto* other = dynamic_cast<const TqvRWX*>(source);
  if (other == nullptr) return;
  Owner = other->Owner;
  Session = other->Session;
  Timestamp = other->Timestamp;
  Model = other->Model;
  // A copy of the block, not a shared one, so later edits of either object do not show in the
  // other. A source without a block also removes the one held here.
  More = other->More != nullptr ? std::make_unique<Extras>(*other->More) : nullptr;
  // The id goes along, so a copy of an unnumbered object has the same key as its source until one
  // of them renews it.
  IdTime = other->IdTime;
  IdDigits = other->IdDigits;
  Filtered = other->Filtered;
  ResultCode = other->ResultCode;
  BuildTag = other->BuildTag;
  Number = other->Number;
}

// Compares place and texts. Number, owner, timestamp and id are left out, so two separately made
// objects can be the same. Against a plain location the base comparison alone decides.
bool TqvRWX::SameAs(const TqvLocation* other) const {
  if (!TqvLocation::SameAs(other)) return false;
  const auto* rwx = dynamic_cast<const TqvRWX*>(other);
  if (rwx == nullptr) return true;
  return Model == rwx->Model && GetDescription() == rwx->GetDescription() && GetAction() == rwx->GetAction();
}

std::unique_ptr<TqvRWX> TqvRWX::Clone() const {
  auto copy = std::make_unique<TqvRWX>();
  copy->Assign(this);
  return copy;
}

// Number is not touched, so the new id shows in GetKey only while Number is 0.
void TqvRWX::RenewUniqueId() {
  IdTime = VrtNow();
  IdDigits = static_cast<std::uint32_t>(NextUniqueDigits());
}

std::string TqvRWX::NewUniqueId() {
  RenewUniqueId();
  return GetUniqueId();
}

std::string TqvRWX::GetUniqueId() const { return FormatUniqueId(IdTime, IdDigits); }

// Written out because the unique_ptr to Book cannot be copied by default.
TqvRWX::Extras::Extras(const Extras& other)
    : Description(other.Description),
      Action(other.Action),
      Book(other.Book != nullptr ? std::make_unique<Bookkeeping>(*other.Book) : nullptr) {}

// Defined here, where Bookkeeping is a complete type; the unique_ptr cannot delete it where it is
// merely declared.
TqvRWX::Extras::~Extras() = default;

// The member pointer picks the text to set. An empty text makes no block, but in an existing block
// it overwrites the old text and the block stays.
void TqvRWX::SetExtraText(std::string Extras::*field, std::string text) {
  if (More == nullptr) {
    if (text.empty()) return;
    More = std::make_unique<Extras>();
  }
  (*More).*field = std::move(text);
}

const std::string& TqvRWX::BookText(std::string Bookkeeping::*field) const {
  return More != nullptr && More->Book != nullptr ? (*More->Book).*field : kNoText;
}

// The same rule over two levels: an empty text allocates nothing, a non-empty one makes whichever
// of the two blocks is absent.
void TqvRWX::SetBookText(std::string Bookkeeping::*field, std::string text) {
  if (More == nullptr || More->Book == nullptr) {
    if (text.empty()) return;
    if (More == nullptr) More = std::make_unique<Extras>();
    More->Book = std::make_unique<Bookkeeping>();
  }
  (*More->Book).*field = std::move(text);
}

const std::string& TqvRWX::GetReplacedKey() const { return BookText(&Bookkeeping::ReplacedKey); }
const std::string& TqvRWX::GetMasonOp() const { return BookText(&Bookkeeping::MasonOp); }
const std::string& TqvRWX::GetRequestSource() const { return BookText(&Bookkeeping::RequestSource); }
const std::string& TqvRWX::GetRequestId() const { return BookText(&Bookkeeping::RequestId); }
const std::string& TqvRWX::GetRequestInfo() const { return BookText(&Bookkeeping::RequestInfo); }
// Unlike the setters of the object's content below, these five leave Number alone, so noting where
// a request came from does not change the object's key.
void TqvRWX::SetReplacedKey(std::string key) { SetBookText(&Bookkeeping::ReplacedKey, std::move(key)); }
void TqvRWX::SetMasonOp(std::string op) { SetBookText(&Bookkeeping::MasonOp, std::move(op)); }
void TqvRWX::SetRequestSource(std::string source) { SetBookText(&Bookkeeping::RequestSource, std::move(source)); }
void TqvRWX::SetRequestId(std::string id) { SetBookText(&Bookkeeping::RequestId, std::move(id)); }
void TqvRWX::SetRequestInfo(std::string info) { SetBookText(&Bookkeeping::RequestInfo, std::move(info)); }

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
  // Decoded before it is cut, so the limit counts the real text: a token of nine characters takes
  // up just two as CR LF.
  SetExtraText(&Extras::Description, CutText(DecodeNewlineTokens(text)));
  Number = 0;
}

void TqvRWX::SetAction(const std::string& text) {
  SetExtraText(&Extras::Action, CutText(DecodeNewlineTokens(text)));
  Number = 0;
}

// Neither decodes tokens nor cuts to kMaxTextLength, unlike the single setters; a {newline} in the
// description stays as those characters.
void TqvRWX::StoreRawTexts(std::string model, std::string description, std::string action) {
  Model = std::move(model);
  SetExtraText(&Extras::Description, std::move(description));
  SetExtraText(&Extras::Action, std::move(action));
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

// Bypasses TqvLocation::SetYaw, so a yaw outside the usual turn is kept as given.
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

TqvCoordsReading TqvRWX::ParseCoords(std::string& text) {
  const TqvCoordsReading reading = TqvLocation::ParseCoords(text);
  // Reset whatever the reading reports, since the base may have changed the place.
  Number = 0;
  return reading;
}

// Stores the other object's key as it is now; editing that object later does not change the text.
// Null clears it.
void TqvRWX::SetReplacedKey(const TqvRWX* other) { SetReplacedKey(other != nullptr ? other->GetKey() : std::string()); }

std::int32_t TqvRWX::GetSectorNS() const { return aw_sector_from_cell(CoordToCell(NS)); }

std::int32_t TqvRWX::GetSectorWE() const { return aw_sector_from_cell(CoordToCell(WE)); }

std::string TqvRWX::GetKey() const {
  if (Number == 0) return GetUniqueId();
  // The cells come from the current place: NS -1, WE 2500 and Number 7 give "-000000000001
  // +000000000002 : 7".
  return FormatObjectKey(CoordToCell(NS), CoordToCell(WE), Number);
}

std::string TqvRWX::GetSectorKey() const { return FormatSectorKey(GetSectorNS(), GetSectorWE()); }

void TqvRWX::GetCellSectorText(std::string& cellText, std::string& sectorText) const {
  // The part after the semicolon formats negative values, so a letter stands in for the sign:
  // cells -3 and 5 read "(3s, 5w)". Sectors keep their signs.
  cellText = "(" + FormatFloat("########0n;########0s", CoordToCell(NS)) + ", " +
             FormatFloat("########0w;########0e", CoordToCell(WE)) + ")";
  sectorText = "(" + IntToStr(GetSectorNS()) + ", " + IntToStr(GetSectorWE()) + ")";
}

std::string TqvRWX::GetObjectText() const { return FormatObjectText(*this); }

std::string TqvRWX::GetPropdumpRecord(TqvPropdumpFormat form, std::int32_t leadingNumber) const {
  return FormatPropdumpRecord(this, form, leadingNumber);
}

bool TqvRWX::ParsePropdumpRecord(const std::string& record, TqvPropdumpFormat form) {
  // The qv:: is needed, as the method's own name hides the free function.
  return qv::ParsePropdumpRecord(*this, record, form);
}

// Gives a "*" line, then number and model, then coordinates and description, then owner, timestamp
// and action, with an error line if there is a result code. The order and the separators are what
// the reader relies on.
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
    // Model "a,b" with number 7 becomes "7,  7,  a,b". With the number written once, the reader
    // would take "a" for the number and "b" for the model.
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
  // With the prefix, "x action=y" is written as "action=x action=y", and what follows the first
  // "action=" is again the whole action.
  text += action;
  if (object.GetResultCode() != 0) {
    text += kCrLf;
    text += "Error ";
    text += IntToStr(object.GetResultCode());
  }
  // No line break at the end; the list that takes the text separates the entries.
  return text;
}

// An empty answer means the text can be read back; SaveSectorFile writes sequence 0 on any other.
// The model alone is checked because SetDescription and SetAction turn {newline} back into a
// break, while SetModel does not.
std::string ObjectTextProblem(const TqvRWX& object) {
  if (object.GetModel().find_first_of("\r\n") == std::string::npos) return std::string();
  return "the model of object " + object.GetKey() +
         " holds a line break, which an object list cannot hold; it is written as {newline}";
}

// Assign would not do here: if the place is itself an object, it would also bring over that
// object's texts, owner and id. The raw setters keep the angles exactly as the place has them, and
// Number ends at 0.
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
