/*
 * Keeps a script's typed variables and turns the words of its lines into values: names are looked
 * up in one store, read or written by kind, and assigned or joined with conversion between kinds.
 * A "^" variable holds the name of another one, and lookups that follow it take a single step.
 * Growth in what the script holds is reserved against a memory budget before it is stored, so
 * ReserveMemory comes before the change. Variables removed during a run stay counted until EndRun
 * drops the last hold. The rest finds labels and event handlers, tracks the current line and owns
 * the SQL connector handles.
 */
#include "script/action_script.h"

#include <algorithm>
#include <cmath>

#include "core/numbers.h"
#include "core/report.h"
#include "core/text.h"
#include "net/email.h"
#include "net/ftp_job.h"
#include "people/aw_person.h"
#include "people/aw_user.h"
#include "script/date_time_value.h"
#include "script/list_support.h"
#include "script/pointer_list.h"
#include "script/script_exec.h"
#include "script/script_ini.h"
#include "script/script_values.h"
#include "script/time_list.h"
#include "world/rwx_filter.h"

namespace qv {

namespace {

// Rounds halves to even; false when the result would not fit 64 bits.
bool RoundToInt64(double value, std::int64_t& result) {
  // 9.2e18 lies just under 2^63 (about 9.223e18), so whatever passes can be held by the result.
  // The finite test also turns away NaN, which would slip through the comparison. On false the
  // result is left unset.
  if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return false;
  result = Round(value);
  return true;
}

// A number as a script text: the rounded integer, or the general form when it
// is too large to round.
std::string NumberToIntText(double value) {
  // Left uninitialised on purpose: it is read only when RoundToInt64 has filled it. So 2.5 gives
  // "2", 3.5 gives "4", and 1e19 takes the FloatToStr way.
  std::int64_t n;
  return RoundToInt64(value, n) ? IntToStr(n) : FloatToStr(value);
}

std::string FirstQuotedField(const std::string& text) {
  std::string rest = text, word;
  CutQuotedWord(rest, word);
  return word;
}

// What one variable holds as the memory budget counts it (below).
std::size_t VarBytes(const std::string& key, const TqvVarStore::Entry& e);

}  // namespace

TqvActionScript::TqvActionScript() : TqvActionScript(nullptr, nullptr) {}

TqvActionScript::TqvActionScript(InputRequestFn request, InputReleaseFn release)
    : eventPerson_(std::make_unique<TqvAwPerson>()),
      chatPerson_(std::make_unique<TqvAwPerson>()),
      targetPerson_(std::make_unique<TqvAvatar>()),
      eventObject_(std::make_unique<TqvASRWX>(false)),
      filter_(std::make_unique<TqvRWXFilter>()),
      userRecord_(std::make_unique<TqvAWUser>()),
      pendingMail_(std::make_unique<TqvEmail>()),
      ftpJob_(std::make_unique<TqvFTPUnit>()) {
  cutLines_ = std::make_unique<TqvCutLines>();
  static_assert(kScriptEventSlots <= 128, "two words of bound slots");
  // Each handler gets one bit in the two words: slot 70 is bit 6 of boundSlots_[1]. A slot of 128
  // or more would index past the second word, which the assertion above rules out.
  for (int slot = 0; slot < kScriptEventSlots; ++slot)
    handlers_[slot].KeepBoundIn(&boundSlots_[slot / 64], std::uint64_t{1} << (slot % 64));
  // The two functions are taken as a pair or not at all. With just one given neither is stored, so
  // the destructor, which tests only the release function, makes no release for a request that
  // could not be made.
  if (request && release) {
    inputRequest_ = std::move(request);
    inputRelease_ = std::move(release);
  }
  EventAnswers.SetDuplicates(TDuplicates::dupAccept);
  RestoreHeader();
  Prepare();
}

void TqvActionScript::EndRun() {
  // Runs can nest, each with its own hold. Only when the last one is gone may the retired lines be
  // freed and the retired bytes forgotten, because an outer run may still be using what an inner
  // one removed.
  vars_.Release();
  if (vars_.Holds() == 0) {
    cutLines_->FreeRetired();
    retiredVarBytes_ = 0;
  }
}

TqvActionScript::~TqvActionScript() {
  // The input handle goes back first, then the SQL connectors. Both steps do nothing when their
  // callback was not set.
  if (inputRelease_) inputRelease_(InputHandle);
  ReleaseSqlConnectors();
}

// ---- lookup ---------------------------------------------------------------------------------

bool TqvActionScript::ResolvePacker(const std::string& name, std::string& target) const {
  TqvVarKind kind;
  std::string key = ScriptVarKey(name);
  // The kind comes from the key, and the cast below rests on it. That holds because DeclareVar
  // stores under a key an object of the kind its name gives; anything else added to the store must
  // keep to this.
  if (!ScriptVarKindOfKey(key, kind) || kind != TqvVarKind::Packer) return false;
  const TqvVarStore::Entry* e = vars_.Find(key);
  if (!e) return false;
  target = Trim(static_cast<const TqvPacker*>(e->Object.get())->Target);
  return true;
}

// The hot path of every variable access: one key, one lookup, and one more of
// each for a "^" name.
const TqvVarStore::Entry* TqvActionScript::Follow(const TqvVarStore::Entry* e) const {
  // An entry that is no pointer comes back as it is. If the target is itself a pointer, that
  // second pointer is returned unfollowed, so callers must still test the kind before they cast. A
  // target that is no valid name, or not declared, gives null.
  if (!e || e->Kind != TqvVarKind::Packer) return e;
  TqvVarKind kind;
  const std::string key = ScriptVarKey(static_cast<const TqvPacker*>(e->Object.get())->Target);
  return ScriptVarKindOfKey(key, kind) ? vars_.Find(key) : nullptr;
}

bool TqvActionScript::GetNumValue(const TqvVarRef& ref, double& value) const {
  const TqvVarStore::Entry* e = Follow(vars_.Find(ref));
  if (!e || e->Kind != TqvVarKind::Num) return false;
  value = static_cast<const TqvNum*>(e->Object.get())->Value;
  return true;
}

// A variable wins over a literal, so the word is taken as a number only when no number variable
// answers to it. On false the value is untouched.
bool TqvActionScript::GetNumberArg(const TqvVarRef& ref, double& value) const {
  if (GetNumValue(ref, value)) return true;
  if (!ref.IsNumber()) return false;
  value = ref.Number();
  return true;
}

bool TqvActionScript::SetNumVarInt(const TqvVarRef& ref, std::int64_t value) {
  const TqvVarStore::Entry* e = Follow(vars_.Find(ref));
  if (!e || e->Kind != TqvVarKind::Num) return false;
  static_cast<TqvNum*>(e->Object.get())->Value = static_cast<double>(value);
  return true;
}

// Hands out the stored string itself, not a copy, to spare copying long texts. A later assignment
// to the variable changes what the pointer shows, so use it before anything is stored.
const std::string* TqvActionScript::FindText(const TqvVarRef& ref) const {
  const TqvVarStore::Entry* e = Follow(vars_.Find(ref));
  return e && e->Kind == TqvVarKind::Alpha ? &static_cast<const TqvAlpha*>(e->Object.get())->Value : nullptr;
}

const TqvVarStore::Entry* TqvActionScript::FindEntry(const std::string& name) const {
  TqvVarKind kind;
  std::string key = ScriptVarKey(name);
  if (!ScriptVarKindOfKey(key, kind)) return nullptr;
  const TqvVarStore::Entry* e = vars_.Find(key);
  // The same single "^" step as Follow, for callers that have a plain name instead of a prepared
  // reference.
  if (!e || e->Kind != TqvVarKind::Packer) return e;
  key = ScriptVarKey(static_cast<const TqvPacker*>(e->Object.get())->Target);
  return ScriptVarKindOfKey(key, kind) ? vars_.Find(key) : nullptr;
}

// The exact match of kind here is what makes the static_casts in the getters and setters below
// valid. A mismatch looks the same to them as an undeclared variable: null.
TObject* TqvActionScript::FindVar(const std::string& name, TqvVarKind kind) const {
  const TqvVarStore::Entry* e = FindEntry(name);
  return e && e->Kind == kind ? e->Object.get() : nullptr;
}

// ---- getters ----------------------------------------------------------------------------------

bool TqvActionScript::GetNumValue(const std::string& name, double& value) const {
  auto* v = static_cast<TqvNum*>(FindVar(name, TqvVarKind::Num));
  if (!v) return false;
  value = v->Value;
  return true;
}

bool TqvActionScript::GetIntValue(const std::string& name, std::int64_t& value) const {
  double d;
  // Fails for a number too large to round as well as for a missing one; the value is written only
  // on success.
  return GetNumValue(name, d) && RoundToInt64(d, value);
}

bool TqvActionScript::GetAlphaValue(const std::string& name, std::string& value) const {
  auto* v = static_cast<TqvAlpha*>(FindVar(name, TqvVarKind::Alpha));
  if (!v) return false;
  value = v->Value;
  return true;
}

bool TqvActionScript::GetDateTimeValue(const std::string& name, TDateTime& value) const {
  TqvDateTime* v = FindDateTimeVar(name);
  if (!v) return false;
  value = v->Value;
  return true;
}

TqvDateTime* TqvActionScript::FindDateTimeVar(const std::string& name) const {
  return static_cast<TqvDateTime*>(FindVar(name, TqvVarKind::DateTime));
}

TqvLocation* TqvActionScript::GetLocationVar(const std::string& name) const {
  const TqvVarStore::Entry* e = FindEntry(name);
  if (!e || !IsLocationKind(e->Kind)) return nullptr;
  // Each object is cast to its own class first and converted to TqvLocation on return, so the
  // compiler applies the right base conversion; a direct cast from TObject would not. The default
  // branch relies on IsLocationKind letting through just these three kinds.
  switch (e->Kind) {
    case TqvVarKind::Location: return static_cast<TqvASLocation*>(e->Object.get());
    case TqvVarKind::Avatar: return static_cast<TqvASAvatar*>(e->Object.get());
    default: return static_cast<TqvASRWX*>(e->Object.get());
  }
}

TqvLocation* TqvActionScript::GetLocationVarStrict(const std::string& name) const {
  // Avatar and RWX variables give null here, unlike in GetLocationVar. A "^" name is still
  // followed.
  return static_cast<TqvASLocation*>(FindVar(name, TqvVarKind::Location));
}

TqvASAvatar* TqvActionScript::FindAvatarVar(const std::string& name) const {
  return static_cast<TqvASAvatar*>(FindVar(name, TqvVarKind::Avatar));
}

TqvASRWX* TqvActionScript::FindRWXVar(const std::string& name) const {
  return static_cast<TqvASRWX*>(FindVar(name, TqvVarKind::RWX));
}

bool TqvActionScript::IsNumVar(const std::string& name) const { return FindVar(name, TqvVarKind::Num) != nullptr; }

TqvTimeList* TqvActionScript::GetTimeListVar(const std::string& name) const {
  return static_cast<TqvTimeList*>(FindVar(name, TqvVarKind::TimeList));
}

TqvPointerList* TqvActionScript::GetPointerListVar(const std::string& name) const {
  return static_cast<TqvPointerList*>(FindVar(name, TqvVarKind::PointerList));
}

TqvVec* TqvActionScript::GetVecVar(const std::string& name) const {
  return static_cast<TqvVec*>(FindVar(name, TqvVarKind::Vec));
}

TqvMat* TqvActionScript::GetMatVar(const std::string& name) const {
  return static_cast<TqvMat*>(FindVar(name, TqvVarKind::Mat));
}

// ---- argument readers -------------------------------------------------------------------------

bool TqvActionScript::GetNumberArg(const std::string& text, double& value) const {
  std::string t = Trim(text);
  // Variables come first, literals second; trimming beforehand lets " 12 " read as 12.
  if (GetNumValue(t, value)) return true;
  // The strict reader refuses ".", "nan", "inf" and hexadecimal.
  return TryStrToFloat(t, value);
}

bool TqvActionScript::GetIntegerArg(const std::string& text, std::int64_t& value) const {
  double d;
  return GetNumberArg(text, d) && RoundToInt64(d, value);
}

std::string TqvActionScript::GetTextArg(const std::string& text) const {
  std::string value;
  return GetAlphaValue(text, value) ? value : text;
}

bool TqvActionScript::GetCharLiteral(const std::string& text, std::string& character) {
  if (text.size() < 2 || text[0] != '#') return false;
  int code = 0;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    code = code * 10 + (text[i] - '0');
    // Tested after every digit, so the code never passes 2559 and cannot overflow however long the
    // text is. "#65" gives "A"; "#300" is refused at its last digit, when 30 becomes 300; a lone
    // "#" was refused by the length test above.
    if (code > 255) return false;
  }
  character = std::string(1, static_cast<char>(code));
  return true;
}

// ---- setters ----------------------------------------------------------------------------------

bool TqvActionScript::SetNumVar(const std::string& name, double value) {
  auto* v = static_cast<TqvNum*>(FindVar(name, TqvVarKind::Num));
  if (!v) return false;
  v->Value = value;
  return true;
}

bool TqvActionScript::SetNumVarInt(const std::string& name, std::int64_t value) {
  return SetNumVar(name, static_cast<double>(value));
}

bool TqvActionScript::SetAlphaVar(const std::string& name, const std::string& value) {
  auto* v = static_cast<TqvAlpha*>(FindVar(name, TqvVarKind::Alpha));
  if (!v) return false;
  StoreText(*v, value);
  return true;
}

void TqvActionScript::StoreText(TqvAlpha& var, std::string value) {
  // The budget is asked for the length after cutting, since the cut itself comes last. Only growth
  // is reserved: a text going from 100 to 250 bytes asks for 150, and a shorter one asks for
  // nothing. If the growth is refused the old text stays whole.
  const std::size_t size = std::min(value.size(), kMaxScriptText);
  if (size > var.Value.size() && !ReserveMemory(size - var.Value.size())) return;
  var.Value = std::move(value);
  LimitText(var.Value);
}

bool TqvActionScript::CutText(std::string& text) {
  if (text.size() <= kMaxScriptText) return false;
  text.resize(kMaxScriptText);
  return true;
}

// Reports only when something was really cut. The line kept is counted from 0 and the message
// counts from 1, hence the added one.
void TqvActionScript::LimitText(std::string& text) const {
  if (!CutText(text)) return;
  ReportError("text longer than " + IntToStr(static_cast<std::int64_t>(kMaxScriptText)) +
              " characters cut - error in line " + IntToStr(static_cast<std::int64_t>(lineBeingRun_) + 1));
}

bool TqvActionScript::SetRWXVar(const std::string& name, const TqvLocation* record) {
  TqvASRWX* v = FindRWXVar(name);
  if (!v) return false;
  v->Assign(record);
  return true;
}

bool TqvActionScript::SetPackerVar(const std::string& name, const std::string& target) {
  // Finds the pointer variable itself without following it; going through FindVar would reach the
  // variable it points at.
  TqvVarStore::Entry* e = vars_.Find(ScriptVarKey(name));
  if (!e || e->Kind != TqvVarKind::Packer) return false;
  auto* packer = static_cast<TqvPacker*>(e->Object.get());
  // Measured before the clear below, so that only growth over the old target is reserved.
  const std::size_t had = packer->Target.size();
  // Cleared before the new target is resolved. A pointer told to point at itself then reads this
  // empty target through ResolvePacker and ends up pointing at nothing, not at itself.
  packer->Target.clear();
  std::string t = Trim(target);
  if (!t.empty() && t[0] == '^') {
    // One step only: store what the other "^" points at.
    std::string next;
    if (!ResolvePacker(t, next)) return false;
    t = next;
  }
  // An empty target is allowed and means the pointer aims at nothing. Other targets must be valid
  // names but need not be declared yet; lookups through them give null until they are.
  if (!t.empty() && !IsValidScriptVarName(t)) return false;
  // A name may be as long as a text: it counts against the budget as one.
  if (!ReserveGrowth(had, t.size())) return false;
  packer->Target = std::move(t);
  return true;
}

bool TqvActionScript::ResolveLocation(const std::string& text, TqvLocation& location) const {
  // A location variable of any of the three kinds is taken before the words are read as text.
  // Otherwise the text may come from a text variable or be the argument itself.
  if (TqvLocation* var = GetLocationVar(text)) {
    location.Assign(var);
    return true;
  }
  std::string t = GetTextArg(text);
  t.erase(std::remove(t.begin(), t.end(), '"'), t.end());
  std::string coords, world;
  SplitAtFirst(t, ":", world, coords, 0);
  // Checked before the Clear below, so text without coordinates leaves the caller's location as it
  // was. A missing world is no failure: the world then stays as Clear left it.
  if (Trim(coords).empty()) return false;
  location.Clear();
  location.UpdateLocation(coords, true);
  if (!Trim(world).empty()) location.SetWorld(world);
  return true;
}

// ---- declaring and removing ------------------------------------------------------------------------

bool TqvActionScript::IsVarDefined(const std::string& name) const { return vars_.Find(LowerCase(name)) != nullptr; }

// Refuses a bad name, a full store or a name already in use before any memory is reserved, so a
// failed declaration costs no budget. With textCut given, a cut text is flagged to the caller and
// not reported; the flag is only ever set, so the caller must clear it first.
bool TqvActionScript::DeclareVar(const std::string& definition, bool removable, TDateTime now, bool* textCut) {
  std::string name, value;
  SplitAtFirst(definition, "=", value, name, 1);
  TqvVarKind kind;
  if (!ScriptVarKindOf(name, kind) || VarsFull()) return false;
  std::string key = ScriptVarKey(name);
  if (vars_.Find(key)) return false;
  if (kind == TqvVarKind::Alpha) {
    if (!textCut)
      LimitText(value);
    else if (CutText(value))
      *textCut = true;
  }
  // Comes after the cut, so a text counts at the length it will be stored with: a key of 5 bytes
  // and a value of 20 ask for kScriptVarBytes + 25. Variables that are not removable skip this
  // test, yet VarsBytes counts them like the others.
  if (removable && !ReserveMemory(kScriptVarBytes + key.size() + value.size())) return false;
  std::unique_ptr<TObject> object;
  switch (kind) {
    case TqvVarKind::Num: {
      double d = 0;
      // A missing or unreadable number does not fail the declaration; the variable starts at 0.
      if (!TryStrToFloat(value, d)) d = 0;
      object = std::make_unique<TqvNum>(removable, d);
      break;
    }
    case TqvVarKind::Alpha: object = std::make_unique<TqvAlpha>(removable, value); break;
    // The target is stored as written, with no trimming, check or "^" step as in SetPackerVar.
    // Readers therefore have to trim it or make a key of it, and may find it names another
    // pointer.
    case TqvVarKind::Packer: object = std::make_unique<TqvPacker>(removable, value); break;
    case TqvVarKind::Location: {
      auto loc = std::make_unique<TqvASLocation>(removable);
      loc->SetFromText(value);
      object = std::move(loc);
      break;
    }
    // Takes the caller's time and ignores any value text, as the kinds below do too.
    case TqvVarKind::DateTime: object = std::make_unique<TqvDateTime>(removable, now); break;
    case TqvVarKind::Avatar: object = std::make_unique<TqvASAvatar>(removable); break;
    case TqvVarKind::RWX: object = std::make_unique<TqvASRWX>(removable); break;
    case TqvVarKind::TimeList: object = std::make_unique<TqvTimeList>(removable); break;
    case TqvVarKind::PointerList: object = std::make_unique<TqvPointerList>(removable); break;
    case TqvVarKind::Vec: object = std::make_unique<TqvVec>(removable); break;
    case TqvVarKind::Mat: object = std::make_unique<TqvMat>(removable); break;
  }
  return vars_.Add(key, kind, std::move(object));
}

bool TqvActionScript::KillVar(const std::string& name) {
  std::string used = name, held;
  // A text variable holding a valid variable name stands for that variable: if $a holds "%n",
  // killing $a removes %n and keeps $a. If $a holds other text, $a itself goes. A pointer is
  // followed for reading this text, but without such a name the pointer itself is removed, not its
  // target.
  if (GetAlphaValue(name, held) && IsValidScriptVarName(held)) used = held;
  std::string key = ScriptVarKey(used);
  const TqvVarStore::Entry* e = vars_.Find(key);
  if (!e || !IsVarRemovable(*e)) return false;
  // While a run is in progress the object is kept until it ends: it still counts.
  if (vars_.Holds() > 0) retiredVarBytes_ += VarBytes(key, *e);
  // The entry must not be read after this, which is why its bytes were added to the retired count
  // first.
  return vars_.Remove(key);
}

// ---- assignment ---------------------------------------------------------------------------------

// The sources of a "%" destination, in their order.
double TqvActionScript::SourceAsNumber(const TqvVarRef& src) const {
  const TqvVarStore::Entry* e = Follow(vars_.Find(src));
  if (e && e->Kind == TqvVarKind::Num) return static_cast<const TqvNum*>(e->Object.get())->Value;
  if (e && e->Kind == TqvVarKind::DateTime) return static_cast<const TqvDateTime*>(e->Object.get())->Value;
  const std::string& text =
      e && e->Kind == TqvVarKind::Alpha ? static_cast<const TqvAlpha*>(e->Object.get())->Value : src.Name();
  double value;
  // Text that is no number gives 0, so assigning it resets the destination instead of leaving its
  // old value.
  return TryStrToFloat(Trim(FirstQuotedField(text)), value) ? value : 0;
}

// The sources of a "$" destination, in their order.
std::string TqvActionScript::SourceAsText(const TqvVarRef& src) const {
  // Both entries are needed. A pointer to a text gives that text, but a pointer to anything else
  // gives the target's name: with ^p aimed at %n, the result is "%n" and not the number. So the
  // kinds tested after the pointer line are reached only by direct names.
  const TqvVarStore::Entry* direct = vars_.Find(src);
  const TqvVarStore::Entry* e = Follow(direct);
  // Num is just a filler when nothing was found; each use of kind below also tests the entry.
  const TqvVarKind kind = e ? e->Kind : TqvVarKind::Num;
  if (e && kind == TqvVarKind::Alpha) return static_cast<const TqvAlpha*>(e->Object.get())->Value;
  if (direct && direct->Kind == TqvVarKind::Packer) return Trim(static_cast<const TqvPacker*>(direct->Object.get())->Target);
  if (e && IsLocationKind(kind)) {
    const TqvLocation* loc = kind == TqvVarKind::Location ? static_cast<const TqvLocation*>(static_cast<const TqvASLocation*>(e->Object.get()))
                             : kind == TqvVarKind::Avatar ? static_cast<const TqvLocation*>(static_cast<const TqvASAvatar*>(e->Object.get()))
                                                          : static_cast<const TqvLocation*>(static_cast<const TqvASRWX*>(e->Object.get()));
    return loc->FormatCoordsAuto();
  }
  if (e && kind == TqvVarKind::Num) return NumberToIntText(static_cast<const TqvNum*>(e->Object.get())->Value);
  // Literals are rounded like number variables, so 2.7 becomes "3". Quoting the digits avoids
  // this, as the word is then no number.
  if (src.IsNumber()) return NumberToIntText(src.Number());
  std::string text;
  if (GetCharLiteral(src.Name(), text)) return text;
  if (e && kind == TqvVarKind::Vec) return static_cast<const TqvVec*>(e->Object.get())->ToText();
  if (e && kind == TqvVarKind::Mat) return static_cast<const TqvMat*>(e->Object.get())->ToText();
  // Quotes keep blanks and digits as text.
  return FirstQuotedField(src.Name());
}

void TqvActionScript::AssignVar(const std::string& dest, const std::string& source) {
  AssignVar(TqvVarRef(dest), TqvVarRef(Trim(source)));
}

void TqvActionScript::AssignVar(const TqvVarRef& destRef, const TqvVarRef& srcRef) {
  // The destination itself, no "^" step.
  TqvVarStore::Entry* d = vars_.Find(destRef);
  // Assigning to an undeclared name does nothing and reports nothing.
  if (!d) return;
  TObject* target = d->Object.get();
  const std::string& dest = destRef.Name();
  const std::string& src = srcRef.Name();
  switch (d->Kind) {
    case TqvVarKind::Num:
      static_cast<TqvNum*>(target)->Value = SourceAsNumber(srcRef);
      break;
    case TqvVarKind::Alpha:
      StoreText(*static_cast<TqvAlpha*>(target), SourceAsText(srcRef));
      break;
    case TqvVarKind::Packer: {
      std::string text, packed;
      // The order decides the meaning. A source that leads to a text gives the target's name by
      // its contents: if $t holds "%n", the pointer aims at %n, not at $t. Next, another pointer
      // has its target copied; last, the source is itself the name.
      if (GetAlphaValue(src, text)) {
        SetPackerVar(dest, text);
      } else if (ResolvePacker(src, packed)) {
        std::string& stored = static_cast<TqvPacker*>(target)->Target;
        if (ReserveGrowth(stored.size(), packed.size())) stored = std::move(packed);
      } else {
        SetPackerVar(dest, FirstQuotedField(src));
      }
      break;
    }
    case TqvVarKind::Location: {
      // A world name may be as long as a text: it counts against the budget as one.
      auto* dest = static_cast<TqvASLocation*>(target);
      // Resolved into a temporary, so a source that cannot be read, or a refused reservation,
      // leaves the destination unchanged.
      TqvLocation loc;
      if (ResolveLocation(src, loc) && ReserveGrowth(dest->World.size(), loc.World.size()))
        dest->CopyPosition(&loc, true);
      break;
    }
    case TqvVarKind::DateTime:
      if (TqvDateTime* from = FindDateTimeVar(src)) static_cast<TqvDateTime*>(target)->Assign(from);
      break;
    case TqvVarKind::Avatar: {
      auto* dest = static_cast<TqvASAvatar*>(target);
      TqvASAvatar* from = FindAvatarVar(src);
      if (from && ReserveGrowth(dest->World.size(), from->World.size())) dest->Assign(from);
      break;
    }
    case TqvVarKind::RWX: {
      auto* rwx = static_cast<TqvASRWX*>(target);
      TqvLocation loc;
      // Another RWX variable is copied as a whole record; any other location source only gives its
      // position.
      if (TqvASRWX* from = FindRWXVar(src)) {
        if (ReserveGrowth(rwx->World.size(), from->World.size())) rwx->Assign(from);
      } else if (ResolveLocation(src, loc) && ReserveGrowth(rwx->World.size(), loc.World.size())) {
        rwx->CopyPosition(&loc, true);
      }
      break;
    }
    case TqvVarKind::PointerList: {
      auto* list = static_cast<TqvPointerList*>(target);
      TqvPointerList* from = GetPointerListVar(src);
      // Assigning a list to itself has to stop here: the Clear below would empty the source before
      // its lines are copied.
      if (!from || from == list) break;
      // Reserved before the Clear, so a refusal leaves the old lines in place.
      if (!ReserveListLines(*list, *from)) break;
      list->Clear();
      for (int i = 0; i < from->Count(); ++i) list->Add(from->Strings(i));
      list->Recount();
      break;
    }
    case TqvVarKind::Vec: {
      auto* vec = static_cast<TqvVec*>(target);
      if (TqvVec* from = GetVecVar(src)) {
        vec->V = from->V;
      } else if (TqvLocation* loc = GetLocationVar(src)) {
        // The location's values are divided by 100, and the axes go west-east, altitude,
        // north-south: 250, 100 and -50 give the vector 2.5, 1, -0.5.
        vec->V = MakeVec3(loc->GetWEFloat() / 100, loc->GetAltitudeFloat() / 100, loc->GetNSFloat() / 100);
      }
      break;
    }
    case TqvVarKind::Mat:
      if (TqvMat* from = GetMatVar(src)) static_cast<TqvMat*>(target)->M = from->M;
      break;
    case TqvVarKind::TimeList:
      break;  // time lists are not assigned
  }
}

// ---- Concat ------------------------------------------------------------------------------------------

std::string TqvActionScript::ConcatText(const std::string& list) {
  // Joined up to one character more than a value holds and no further: a line
  // naming a long text many times would otherwise build a text of that many
  // times its size before any store cut it.
  constexpr std::size_t kLimit = kMaxScriptText + 1;
  std::string joined;
  // The subtraction cannot wrap, because no piece is added past kLimit. With 3 characters of room,
  // a piece of 10 adds its first 3. Reaching the one character over the maximum is what later
  // tells LimitText that text was lost.
  auto add = [&](const std::string& piece) { joined.append(piece, 0, kLimit - joined.size()); };
  auto append = [&](const std::string& item) {
    double number;
    std::string text;
    if (GetNumValue(item, number)) {
      add(NumberToIntText(number));
    } else if (TqvLocation* loc = GetLocationVar(item)) {
      add(loc->FormatCoordsAuto());
    } else if (GetCharLiteral(item, text)) {
      add(text);
    } else if (TqvVec* vec = GetVecVar(item)) {
      add(vec->ToText());
    } else if (TqvMat* mat = GetMatVar(item)) {
      add(mat->ToText());
    } else if (GetAlphaValue(item, text)) {
      add(text);
    } else {
      // A word that is no known variable or character code is joined as it stands, so an
      // undeclared name shows up in the result by its own letters.
      add(item);
    }
  };
  // A quoting error is reported, but the items before it stay joined and are returned. Once the
  // limit is reached the visit stops, and the rest of the list is not checked for errors.
  if (!VisitListItems(list, [&](const std::string& item) {
        append(item);
        return joined.size() < kLimit;
      }))
    ReportError("invalid CONCAT quotes or symbol in: " + QuotedForReport(list) + " - error in line " +
                IntToStr(static_cast<std::int64_t>(lineBeingRun_) + 1));
  // Said here, once, whatever the text is for.
  LimitText(joined);
  return joined;
}

// Calls visit with each item in order; for a, "b ""c""" d the items are a, then b "c", then d.
// False means bad quoting only, and items before the fault have already been visited by then. An
// empty or blank list gives true without a visit.
bool TqvActionScript::VisitListItems(const std::string& list, const std::function<bool(const std::string&)>& visit) {
  const size_t n = list.size();
  size_t i = 0;
  while (i < n && IsBlankChar(list[i])) ++i;
  while (i < n) {
    std::string item;
    if (list[i] == '"') {
      // Quoted: a doubled quote stands for one; the closing quote must end the item.
      bool closed = false;
      for (++i; i < n; ++i) {
        if (list[i] != '"') {
          item += list[i];
        } else if (i + 1 < n && list[i + 1] == '"') {
          item += '"';
          ++i;
        } else {
          closed = true;
          ++i;
          break;
        }
      }
      // A closing quote must be followed by a blank, a comma or the end: "a"b is refused, and so
      // is a quote that never closes.
      if (!closed || (i < n && !IsBlankChar(list[i]) && list[i] != ',')) return false;
    } else {
      while (i < n && !IsBlankChar(list[i]) && list[i] != ',') {
        if (list[i] == '"') return false;
        item += list[i++];
      }
    }
    // A visitor that has seen enough returns false, which ends the walk as a success.
    if (!visit(item)) return true;
    // One separator: blanks with at most one comma among them.
    while (i < n && IsBlankChar(list[i])) ++i;
    // Only one comma is taken, so a,,b gives a, an empty item and b. A comma at the very end adds
    // no empty item, since the loop ends there. An empty item always stops at a comma, which is
    // consumed here, so the loop moves on.
    if (i < n && list[i] == ',') {
      ++i;
      while (i < n && IsBlankChar(list[i])) ++i;
    }
  }
  return true;
}

// ---- the memory budget ---------------------------------------------------------------------------

namespace {

// What one variable holds beyond its fixed share.
std::size_t VarBytes(const std::string& key, const TqvVarStore::Entry& e) {
  std::size_t bytes = kScriptVarBytes + key.size();
  switch (e.Kind) {
    case TqvVarKind::Alpha: bytes += static_cast<const TqvAlpha*>(e.Object.get())->Value.size(); break;
    case TqvVarKind::Packer: bytes += static_cast<const TqvPacker*>(e.Object.get())->Target.size(); break;
    case TqvVarKind::PointerList: {
      const auto* list = static_cast<const TqvPointerList*>(e.Object.get());
      bytes += list->ByteCount() + static_cast<std::size_t>(list->Count()) * kScriptItemBytes;
      break;
    }
    case TqvVarKind::TimeList: {
      const auto* list = static_cast<const TqvTimeList*>(e.Object.get());
      // Each entry counts as a quarter of an object. Multiplying before dividing keeps the
      // remainder from being lost for every entry.
      bytes += list->ByteCount() + static_cast<std::size_t>(list->Count()) * kScriptObjectBytes / 4;
      break;
    }
    case TqvVarKind::Location: bytes += static_cast<const TqvASLocation*>(e.Object.get())->World.size(); break;
    case TqvVarKind::Avatar:
      bytes += kScriptObjectBytes + static_cast<const TqvASAvatar*>(e.Object.get())->World.size();
      break;
    case TqvVarKind::RWX:
      bytes += kScriptObjectBytes + static_cast<const TqvASRWX*>(e.Object.get())->World.size();
      break;
    // The remaining kinds have a fixed size, covered by the share each variable starts with.
    default: break;
  }
  return bytes;
}

// The pending mail's texts and lists, and the FTP job's texts and steps.
std::size_t MailBytes(const TqvEmail& mail) { return mail.HeldBytes(kScriptItemBytes); }

std::size_t FtpJobBytes(const TqvFTPUnit& job) { return job.HeldBytes(kScriptItemBytes); }

}  // namespace

std::size_t TqvActionScript::VarsBytes() const {
  std::size_t total = 0;
  vars_.ForEach([&total](const std::string& key, const TqvVarStore::Entry& e) { total += VarBytes(key, e); });
  return total;
}

// Walks every variable and timeout, so its cost grows with the script; ReserveMemory calls it only
// when its running count says the budget is reached.
std::size_t TqvActionScript::CountMemory() const {
  std::size_t total = HostMemory ? HostMemory() : 0;
  total += VarsBytes() + retiredVarBytes_;
  total += MailBytes(*pendingMail_) + FtpJobBytes(*ftpJob_);
  for (int i = 0; i < Timeouts.Count(); ++i) total += TimeoutBytes(Timeouts[i]);
  return total + labelQueueBytes_;
}

bool TqvActionScript::ReserveMemory(std::size_t bytes) { return ReserveMemory(bytes, lineBeingRun_); }

bool TqvActionScript::ReserveMemory(std::size_t bytes, int requestLine) {
  // Written as a subtraction because a sum could wrap; the first test keeps the subtraction itself
  // from wrapping. With a budget of 1000 and 900 counted, a request for 200 fails as 900 is over
  // 800. If the recount then finds 700, the request passes and 900 is kept.
  if (bytes <= memoryBudget_ && memoryCounted_ <= memoryBudget_ - bytes) {
    memoryCounted_ += bytes;
    return true;
  }
  // The kept count only grows between counts; what was freed shows now.
  memoryCounted_ = CountMemory();
  // The recount sees only what is really held, so a reservation not yet used is forgotten by it.
  // Callers should store what they reserved before reserving again.
  if (bytes <= memoryBudget_ && memoryCounted_ <= memoryBudget_ - bytes) {
    memoryCounted_ += bytes;
    return true;
  }
  // Every refusal is counted but only the first is reported, so a loop that keeps hitting the
  // budget does not flood the messages.
  if (memoryRefusals_++ == 0)
    ReportLimit("the script holds " + IntToStr(static_cast<std::int64_t>(memoryCounted_)) +
                " bytes, near its budget of " + IntToStr(static_cast<std::int64_t>(memoryBudget_)) +
                ": what would pass it is refused, changing nothing - first in line " +
                IntToStr(static_cast<std::int64_t>(requestLine) + 1));
  return false;
}

bool TqvActionScript::ReserveListLines(const TStringList& now, const TStringList& next) {
  return ReserveListLines(now, static_cast<std::size_t>(next.Count()), LinesBytes(next));
}

bool TqvActionScript::ReserveListLines(const TStringList& now, std::size_t lines, std::size_t bytes) {
  const std::size_t had = static_cast<std::size_t>(now.Count()) * kScriptItemBytes + LinesBytes(now);
  const std::size_t needs = lines * kScriptItemBytes + bytes;
  // Only the growth is reserved. Going from 2 lines with 10 bytes in all to 3 lines with 30 asks
  // for kScriptItemBytes + 20; a list that gets no larger asks for nothing and cannot be refused.
  return needs <= had || ReserveMemory(needs - had);
}

// ---- blocks and slots ------------------------------------------------------------------------------------

int TqvActionScript::FindLabel(const std::string& name) const {
  const TqvSub* s = labels_.Find(name);
  // Not found is -1 because 0 is a real line, the first one; the two finders below follow the same
  // rule.
  return s ? s->StartLine : -1;
}

int TqvActionScript::FindEventStart(const std::string& name) const {
  const TqvSub* s = events_.Find(name);
  return s ? s->StartLine : -1;
}

int TqvActionScript::FindTextStart(const std::string& name) const {
  const TqvSub* s = texts_.Find(name);
  return s ? s->StartLine : -1;
}

TqvEventHandler* TqvActionScript::EventHandlerById(int id) {
  int slot = ScriptEventSlotById(id);
  // Points into the script's own handler array, so it must not outlive the script. An unknown id
  // gives null.
  return slot < 0 ? nullptr : &handlers_[slot];
}

void TqvActionScript::WarmEventEntry(int eventId) const {
  // The bound words and the entry flags share the object's first line; the
  // executor is read only for an event that runs, or for the main body.
  __builtin_prefetch(boundSlots_);
  if (eventId == 0) __builtin_prefetch(&RunLines);
}

TqvEventHandler* TqvActionScript::EventHandlerByName(const std::string& name) {
  int slot = ScriptEventSlotByName(name);
  return slot < 0 ? nullptr : &handlers_[slot];
}

// ---- run state and connectors ------------------------------------------------------------------------------

void TqvActionScript::SetCurrentLine(int line) {
  // -1 stands for no line. With 10 lines, 15 becomes 9 and -5 becomes -1; an empty script has both
  // bounds at -1, so the clamp stays valid.
  currentLine_ = std::clamp(line, -1, Count() - 1);
  lineBeingRun_ = currentLine_;
}

void TqvActionScript::AddSqlConnector(int handle) {
  // Each handle is kept once, so ReleaseSqlConnectors frees it once however often it was added.
  if (std::find(sqlConnectors_.begin(), sqlConnectors_.end(), handle) == sqlConnectors_.end())
    sqlConnectors_.push_back(handle);
}

bool TqvActionScript::HasSqlConnector(int handle) const {
  return std::find(sqlConnectors_.begin(), sqlConnectors_.end(), handle) != sqlConnectors_.end();
}

void TqvActionScript::RemoveSqlConnector(int handle) {
  sqlConnectors_.erase(std::remove(sqlConnectors_.begin(), sqlConnectors_.end(), handle), sqlConnectors_.end());
}

void TqvActionScript::ReleaseSqlConnectors() {
  std::vector<int> handles;
  // The list is emptied before the first callback. A callback that leads back to
  // RemoveSqlConnector then cannot disturb the loop, and a second release finds nothing to free.
  handles.swap(sqlConnectors_);
  if (FreeSqlConnector)
    for (int h : handles) FreeSqlConnector(h);
}

}  // namespace qv
