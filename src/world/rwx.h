// World objects: TqvRWX, the record of one object with its key, cell and
// sector; the key texts under which collections and the build queue file
// objects; the "{newline}" tokens of object texts and the object text block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/location.h"
#include "core/slab_pool.h"

namespace qv {

// The form of a property dump, 0..7 (see propdump.h).
using TqvPropdumpFormat = std::uint8_t;

// The cell of a world coordinate: floor(coord / 1000).
std::int32_t CoordToCell(std::int32_t coord);
// The sector of a world coordinate (aw_sector_from_cell of its cell).
std::int32_t CoordToSector(std::int32_t coord);

// "+000000000008 -000000000050 : 123456": cells in the 12-digit signed form,
// then the object number in plain signed decimal.
std::string FormatObjectKey(std::int32_t cellNS, std::int32_t cellWE, std::int32_t number);
// The longest object key: two signed 12-digit cells, " : ", a 32-bit number
// (longer than any UniqueId that WriteUniqueId writes).
inline constexpr std::size_t kMaxObjectKeyLength = 41;
// FormatObjectKey into out, which has room for kMaxObjectKeyLength; gives the length.
std::size_t WriteObjectKey(char* out, std::int32_t cellNS, std::int32_t cellWE, std::int32_t number);
// "+000000000001 -000000000007".
std::string FormatSectorKey(std::int32_t sectorNS, std::int32_t sectorWE);

// A UniqueId from its parts: the VRT clock when it was made and its 8 digits.
std::string FormatUniqueId(double time, std::uint32_t digits);
// The id of a clock that is not negative, given as its FixedCount of 8
// decimals, into out (room for kMaxObjectKeyLength); gives the length.
std::size_t WriteUniqueId(char* out, std::uint64_t clockCount, std::uint32_t digits);
// The parts of a text that FormatUniqueId gives back unchanged; false for any other.
bool ParseUniqueId(std::string_view text, double& time, std::uint32_t& digits);

// CR LF, LF CR, lone LF and lone CR become "{newline}" (in that order).
std::string EncodeNewlineTokens(const std::string& text);
// Every "{newline}" becomes CR LF.
std::string DecodeNewlineTokens(const std::string& text);

// One world object. Invariant: Number is the world's object number only while
// the content that was true in the world is unchanged, so every setter of a
// position, rotation, owner, timestamp, model, description, action or world
// clears it; only SetNumber, SetSession and SetResultCode leave it alone.
// Change an object only through these setters (the TqvLocation fields and its
// other mutators do not keep the invariant). Never carries doubles.
class TqvRWX : public TqvLocation {
 public:
  // What the text setters keep of a model, description or action.
  static constexpr int kMaxTextLength = 254;

  TqvRWX();
  // With a UniqueId made at the given VRT clock: whoever makes objects in bulk
  // reads the clock once per batch, not once per object.
  explicit TqvRWX(double idTime);
  ~TqvRWX() override;
  // Objects come by the million: from a pool, not one by one from the heap.
  static void* operator new(std::size_t size) { return PooledNew<TqvRWX>(size); }
  static void operator delete(void* object, std::size_t size) { PooledDelete<TqvRWX>(object, size); }

  // A new UniqueId and every object field zero or empty; the location part
  // cleared (the tag stays).
  void Clear() override;
  // Position, rotations and world from any location (not the tag); from a
  // TqvRWX also every object field, the Number last.
  void Assign(const TqvLocation* source) override;
  // Same position and rotations (modulo 3600), and for a TqvRWX the same
  // model, description and action (with case).
  bool SameAs(const TqvLocation* other) const override;
  // A new record holding a copy of this one (Assign).
  std::unique_ptr<TqvRWX> Clone() const;

  // "@<VRT date-time, 8 decimals>_0.<8 digits>", made, stored and returned.
  // Unique within the process: the digits count on from a random start
  // through all 10^8 values before any repeats, whatever the clock says.
  std::string NewUniqueId();
  // NewUniqueId without making its text.
  void RenewUniqueId();
  // Held as its parts (FormatUniqueId), so it costs no text of its own.
  std::string GetUniqueId() const;
  double GetUniqueIdTime() const { return IdTime; }
  std::uint32_t GetUniqueIdDigits() const { return IdDigits; }

  std::int32_t GetNumber() const { return Number; }
  std::int32_t GetOwner() const { return Owner; }
  std::int32_t GetSession() const { return Session; }
  std::int32_t GetTimestamp() const { return Timestamp; }
  std::int32_t GetResultCode() const { return ResultCode; }
  const std::string& GetModel() const { return Model; }
  const std::string& GetDescription() const { return ExtraText(&Extras::Description); }
  const std::string& GetAction() const { return ExtraText(&Extras::Action); }

  // These three keep Number.
  void SetNumber(std::int32_t number) { Number = number; }
  void SetSession(std::int32_t session) { Session = session; }
  void SetResultCode(std::int32_t code) { ResultCode = code; }

  void SetOwner(std::int32_t owner);
  void SetTimestamp(std::int32_t timestamp);
  // Cut to 254 characters.
  void SetModel(const std::string& model);
  // "{newline}" decoded to CR LF, then cut to 254 characters.
  void SetDescription(const std::string& text);
  void SetAction(const std::string& text);
  // The three texts exactly as given (not decoded, not cut): what a property
  // dump holds.
  void StoreRawTexts(std::string model, std::string description, std::string action);
  // Stored unchanged (not trimmed).
  void SetWorld(const std::string& world);
  void SetNS(std::int32_t value);
  void SetWE(std::int32_t value);
  void SetAltitude(std::int32_t value);
  // Unwrapped, as a dump or a world report gives it.
  void SetYawRaw(std::int32_t value);
  // Wrapped into 0..3599.
  void SetYaw(std::int32_t value);
  void SetTilt(std::int32_t value);
  void SetRoll(std::int32_t value);
  // Tilt and roll unwrapped.
  void SetTiltRaw(std::int32_t value);
  void SetRollRaw(std::int32_t value);
  // All six values from coordinate text (missing ones 0); the text is
  // rewritten in its standard form. What of the text was not taken.
  TqvCoordsReading ParseCoords(std::string& text);
  // ReplacedKey := the other's key (empty for an absent one).
  void SetReplacedKey(const TqvRWX* other);
  void SetReplacedKey(std::string key);

  std::int32_t GetSectorNS() const;
  std::int32_t GetSectorWE() const;
  // The object key of its cells and Number; its UniqueId when Number is 0.
  std::string GetKey() const;
  std::string GetSectorKey() const;
  // Chat texts: cell "(12s, 3e)" and sector "(-2, 0)".
  void GetCellSectorText(std::string& cellText, std::string& sectorText) const;
  // The object text block (FormatObjectText).
  std::string GetObjectText() const;
  // The property-dump record of this object (FormatPropdumpRecord).
  std::string GetPropdumpRecord(TqvPropdumpFormat form, std::int32_t leadingNumber) const;
  // Fills this object from a record as ReadPropdumpRecord gives it; false when
  // the record breaks off (the fields read so far stay).
  bool ParsePropdumpRecord(const std::string& record, TqvPropdumpFormat form);

  // Bookkeeping of the build queue, the collections and the requesters; not
  // part of the object's content, so they never touch Number.
  std::int32_t BuildTag = 0;
  bool Filtered = false;
  const std::string& GetReplacedKey() const;
  const std::string& GetMasonOp() const;
  const std::string& GetRequestSource() const;
  const std::string& GetRequestId() const;
  const std::string& GetRequestInfo() const;
  void SetMasonOp(std::string op);
  void SetRequestSource(std::string source);
  void SetRequestId(std::string id);
  void SetRequestInfo(std::string info);

 private:
  // The texts most objects leave empty (a loaded dump's objects mostly have a
  // model alone) live out of line, in a block made for the first that is not
  // empty; the bookkeeping texts, rarer still, in a block hung from it.
  struct Bookkeeping;
  struct Extras {
    Extras() = default;
    Extras(const Extras& other);
    ~Extras();
    static void* operator new(std::size_t size) { return PooledNew<Extras>(size); }
    static void operator delete(void* block, std::size_t size) { PooledDelete<Extras>(block, size); }
    std::string Description;
    std::string Action;
    std::unique_ptr<Bookkeeping> Book;
  };
  // The text, or the empty text while there is no block.
  const std::string& ExtraText(std::string Extras::*field) const {
    return More != nullptr ? (*More).*field : kNoText;
  }
  void SetExtraText(std::string Extras::*field, std::string text);
  const std::string& BookText(std::string Bookkeeping::*field) const;
  void SetBookText(std::string Bookkeeping::*field, std::string text);

  inline static const std::string kNoText;
  std::unique_ptr<Extras> More;
  // The UniqueId: the VRT clock when it was made and its 8 digits.
  double IdTime = 0;
  std::uint32_t IdDigits = 0;
  std::int32_t Number = 0;
  std::int32_t Owner = 0;
  std::int32_t Session = 0;
  std::int32_t Timestamp = 0;
  std::int32_t ResultCode = 0;
  std::string Model;
};

// Four lines joined by CR LF ("*"; number and model; coordinates and
// description; owner, timestamp and action), a fifth "Error <code>" when the
// result code is not 0; no line end after the last line. A model holding a
// comma follows the number twice, and an action holding "action=" follows
// that marker, so the reader takes both whole. A line break in the model,
// which the block cannot hold, is written as "{newline}".
std::string FormatObjectText(const TqvRWX& object);
// What the object text block cannot give back of the object; empty when nothing.
std::string ObjectTextProblem(const TqvRWX& object);

// The pair of objects a command line carries: the object to add or delete (or
// the existing one of a change) and the new state of a change. Whoever takes
// the records out owns them; records left in are freed with the pair.
class TqvRWXTandem : public TObject {
 public:
  std::unique_ptr<TqvRWX> First;
  std::unique_ptr<TqvRWX> Second;
};

// The object takes the place, orientation and world of the location (the
// values as they are), through the setters that forget its number.
void MoveObjectTo(TqvRWX& object, const TqvLocation& place);

}  // namespace qv
