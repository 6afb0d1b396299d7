// A bot's handle on the dialect it speaks: fixed phrases, random greetings,
// definitions, date, compass, coordinate and rights wording, and the walk over
// the chat entries that decides which dialogue sections answer a speaker.
// Without a dialect every text is empty (or the caller's default) and no
// chat entry exists.
//
// Units: positions in the platform's integers (north-south and west-east in
// thousandths of the unit the coordinate texts show, altitude and distances in
// hundredths of a metre; north and west positive); angles in tenths of a
// degree, 0 = north, 900 = west.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/string_list.h"

namespace qv {

class TqvAvatar;
class TqvDialect;
class TqvDialectPool;
class TqvRoBot;

// Owned by one bot; speaks one dialect of the pool at a time.
class TBrainLanguage : public TObject {
 public:
  // The avatar register as the language reads it: the names of the present
  // avatars in register order. Unset means the bot has no register.
  using TPresentNames = std::function<std::vector<std::string>()>;

  // Selects the pool's first dialect.
  TBrainLanguage(TqvRoBot* bot, TqvDialectPool* pool);
  // Removes every subscription of this language from the pool.
  ~TBrainLanguage() override;
  TBrainLanguage(const TBrainLanguage&) = delete;
  TBrainLanguage& operator=(const TBrainLanguage&) = delete;

  TqvRoBot* Bot() const { return bot_; }

  // ---- dialect selection ----
  // Current dialect := the pool's dialect for the title (empty: the first);
  // true when a dialect is now current. The walk is reset.
  bool SelectDialect(const std::string& title);
  // No current dialect; the subscription to that title is removed.
  void DropDialect(const std::string& title);
  // No current dialect (the pool, while it replaces the dialect).
  void ClearDialect();
  const TqvDialect* GetDialect() const { return dialect_; }
  std::string GetTitle() const;
  bool DialectExists(const std::string& title) const;
  // Switches to the title; on failure the previous dialect is selected again.
  // True at once when the title is the current one (ignoring case).
  bool ChangeDialect(const std::string& title);
  void SetAvatarRegister(TPresentNames presentNames) { presentNames_ = std::move(presentNames); }
  // Name=Value lines of the current world's attributes (not owned); nullptr for none.
  void SetWorldAttributes(const TStringList* attributes) { worldAttributes_ = attributes; }

  // ---- phrases of the current dialect ----
  std::string GetText(const std::string& name) const;
  std::string RandomHi(const std::string& fallback) const;
  std::string RandomBye(const std::string& fallback) const;
  std::string RandomClickedOnTarget(const std::string& fallback) const;
  std::string RandomClickedOnMe(const std::string& fallback) const;
  std::string RandomClickedOnSomeone(const std::string& fallback) const;
  void LookupDefine(std::string& word, std::string& definition) const;

  // ---- wording ----
  // "{year}", "{month}", "{day}", "{weekday}", "{hour}", "{minute}", "{second}"
  // from the program clock; month and weekday names from the dialect.
  std::string ExpandDateTags(const std::string& text) const;
  // A typed direction (any synonym of a "Compass.." text): its yaw, 225 per
  // sector; -225 and false when no sector has that word.
  bool FindCompassWord(const std::string& text, std::int32_t& yaw) const;
  // The first word of the sector's "Compass..", "TheCompass.." or "ToTheCompass.." text.
  std::string CompassWord(std::int32_t yaw) const;
  std::string TheCompassWord(std::int32_t yaw) const;
  std::string ToTheCompassWord(std::int32_t yaw) const;
  // In front of, to the left of, behind or to the right of the listener.
  std::string RelativeDirectionWord(std::int32_t angle) const;
  std::string NSText(std::int32_t value, bool twoDecimals) const;
  std::string WEText(std::int32_t value, bool twoDecimals) const;
  std::string AltitudeText(std::int32_t value, bool twoDecimals) const;
  std::string NSShortText(std::int32_t value) const;
  std::string WEShortText(std::int32_t value) const;
  std::string AltitudeShortText(std::int32_t value) const;
  std::string YawText(std::int32_t yaw) const;
  std::string MetresText(std::int32_t distance) const;
  std::string DistanceDirectionText(std::int32_t distance, std::int32_t bearing, std::int32_t relativeAngle) const;
  std::string HeightDifferenceText(std::int32_t difference) const;

  // ---- world rights ----
  // The number (or "*") is listed in the world attribute of that right;
  // "BotsRight" is never held by numbers of 0 or less.
  // Asked for every line heard: the right's name is never copied on the way.
  bool HasRight(std::int32_t citizen, std::string_view right) const;
  // Whom HasRight holds for as the world attributes stand: 1 every citizen,
  // 0 none (or no attributes), -1 some.
  int RightScope(std::string_view right) const;
  // HasRight for the person's citizen number; false for no person or any error.
  bool HasRightOf(const TqvAvatar* person, const std::string& right) const;
  // The dialect's names of the rights the number holds, joined by ", ";
  // the dialect's "Nothing" when none.
  std::string RightsText(std::int32_t citizen, std::int32_t ownerCitizen) const;
  std::string ExpandRights(const std::string& text, std::int32_t citizen, std::int32_t ownerCitizen) const;
  // "{present}": the present names, persons before bots, each group sorted.
  std::string ExpandPresent(const std::string& text) const;

  // ---- walk over the chat entries ----
  void ResetIteration();
  bool NextSection();
  bool NextEntry();
  // Whether the current section answers this speaker; `verdict` is the script's
  // verdict on the line (0 when no script decides).
  bool SectionApplies(bool ownerStanding, bool bossStanding, bool followedSpeaker, bool addressedLine,
                      bool privateLine, std::int32_t verdict) const;
  std::string GetCommand() const;
  std::string GetHear() const;
  // GetHear upper-cased, kept by the dialect.
  const std::string& GetHearUpper() const;
  // The hear phrase holds a name token (kHearNameTokens) to fill in for the line.
  bool HearHoldsNameToken() const;
  std::string GetArg() const;
  std::string GetTag() const;
  std::string GetSay() const;

 private:
  std::string SectorText(const std::string& prefix, std::int32_t yaw) const;

  TqvRoBot* bot_;  // not owned
  // What the walk over the chat entries reads and writes for every line
  // heard, in one 16-byte span from offset 16: the object is 16-aligned, so
  // the span never crosses a cache line and the walk costs one line.
  const TqvDialect* dialect_ = nullptr;  // one of the pool's
  int sectionIndex_ = -1;
  int entryIndex_ = -1;
  TqvDialectPool* pool_;  // not owned
  const TStringList* worldAttributes_ = nullptr;
  // Each right asked for, its words as the world attributes held them when
  // read: rights are asked for every line heard, the list changes seldom.
  // The name, matched only on a miss, comes last: a line heard reads the rest.
  struct RightWords {
    const TStringList* list = nullptr;
    std::uint64_t changes = 0;
    bool anyone = false;  // a word holds "*"
    // The words that are a number as IntToStr writes it (others hold for nobody).
    std::vector<std::int32_t> numbers;
    std::string right;
  };
  const RightWords& WordsOfRight(std::string_view right) const;
  mutable std::vector<RightWords> rightWords_;
  // The public speaker right, asked for every line heard, kept in the object
  // itself: no walk over the others and their names.
  mutable RightWords publicSpeakerWords_;
  TPresentNames presentNames_;
};

}  // namespace qv
