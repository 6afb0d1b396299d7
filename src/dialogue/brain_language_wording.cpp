// The language's wording: date tags, compass and coordinate texts, rights.

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "core/dates.h"
#include "core/geometry.h"
#include "core/numbers.h"
#include "core/text.h"
#include "dialogue/brain_language.h"
#include "people/avatar.h"

namespace qv {

namespace {

// Turns angles in tenths of a degree and lengths in hundredths of a metre into direction,
// coordinate and distance texts, and fills the date, rights and present tags of an answer. Most
// words come from GetText: the code here picks the key and the language supplies the wording.
// Rights are parsed from the world attributes by WordsOfRight, which keeps each result until the
// attributes change; HasRight and RightScope read it from there, and RightsText asks HasRight. The
// sector letters run counter-clockwise from north, and Sector and FindCompassWord depend on that
// order.
const char* const kSectorLetters[16] = {"N", "NNW", "NW", "WNW", "W", "WSW", "SW", "SSW",
                                        "S", "SSE", "SE", "ESE", "E", "ENE", "NE", "NNE"};

// Separators of the synonyms in a compass text.
const char kSynonymBreaks[] = ".,:;!?\xA1\xBF";

// Sector k covers the yaws 225k - 110 .. 225k + 114.
int Sector(std::int32_t yaw) { return NormalizeTenths(NormalizeTenths(yaw) + 110) / 225; }

// Widened to double before abs, because the lowest 32-bit value has no positive counterpart as an
// integer.
double Magnitude(std::int32_t value) { return std::abs(static_cast<double>(value)); }

}  // namespace

std::string TBrainLanguage::ExpandDateTags(const std::string& text) const {
  return FillDateTags(text, [this](const std::string& name) { return GetText(name); });
}

// ---- compass words -------------------------------------------------------------------

std::string TBrainLanguage::SectorText(const std::string& prefix, std::int32_t yaw) const {
  std::string text = GetText(prefix + kSectorLetters[Sector(yaw)]);
  // The text may list synonyms, and the part before the first comma is shown; without a comma the
  // whole text stays.
  return Trim(text.substr(0, text.find(',')));
}

std::string TBrainLanguage::CompassWord(std::int32_t yaw) const { return SectorText("Compass", yaw); }
std::string TBrainLanguage::TheCompassWord(std::int32_t yaw) const { return SectorText("TheCompass", yaw); }
std::string TBrainLanguage::ToTheCompassWord(std::int32_t yaw) const { return SectorText("ToTheCompass", yaw); }

// The reverse of CompassWord: any synonym of a sector gives that sector's yaw, so one listed under
// CompassW gives 225 * 4 = 900. When two sectors share a word, the lower index wins.
bool TBrainLanguage::FindCompassWord(const std::string& text, std::int32_t& yaw) const {
  for (int k = 0; k < 16; ++k) {
    std::string synonyms = GetText(std::string("Compass") + kSectorLetters[k]);
    std::string word;
    // Runs one step past the end so that the last synonym, which no separator needs to follow, is
    // compared too.
    for (size_t i = 0; i <= synonyms.size(); ++i) {
      if (i < synonyms.size() && std::string(kSynonymBreaks).find(synonyms[i]) == std::string::npos) {
        word += synonyms[i];
        continue;
      }
      std::string trimmed = Trim(word);
      word.clear();
      if (!trimmed.empty() && SameText(trimmed, text)) {
        yaw = 225 * k;
        return true;
      }
    }
  }
  // Yaws that are found run from 0 to 3375, so -225 cannot be mistaken for one.
  yaw = -225;
  return false;
}

std::string TBrainLanguage::RelativeDirectionWord(std::int32_t angle) const {
  static const char* const kWords[4] = {"InFrontOfYou", "ToYourLeft", "BehindYou", "ToYourRight"};
  // Adding 450 centres each quarter on its direction: 3150 to 3599 and 0 to 449 are in front,
  // while -900 becomes 2700 and then 3150 / 900 = 3, to the right.
  return GetText(kWords[NormalizeTenths(NormalizeTenths(angle) + 450) / 900]);
}

// ---- coordinate and distance texts ------------------------------------------------------

std::string TBrainLanguage::NSText(std::int32_t value, bool twoDecimals) const {
  // The number carries no sign, since the word after it tells the side: -12345 gives 123.45 or
  // 12.345 followed by the AwS text, and zero takes AwN.
  std::string number = twoDecimals ? FormatFloat("#######0.00", Magnitude(value) / 100)
                                   : FormatFloat("#######0.000", Magnitude(value) / 1000);
  return number + GetText(value < 0 ? "AwS" : "AwN");
}

std::string TBrainLanguage::WEText(std::int32_t value, bool twoDecimals) const {
  std::string number = twoDecimals ? FormatFloat("#######0.00", Magnitude(value) / 100)
                                   : FormatFloat("#######0.000", Magnitude(value) / 1000);
  return number + GetText(value < 0 ? "AwE" : "AwW");
}

std::string TBrainLanguage::AltitudeText(std::int32_t value, bool twoDecimals) const {
  // No side word follows a height, so the sign stays in the number: -250 gives -2.50a or -0.250a.
  std::string number = twoDecimals ? FormatFloat("#######0.00", value / 100.0)
                                   : FormatFloat("#######0.000", value / 1000.0);
  return number + "a";
}

std::string TBrainLanguage::NSShortText(std::int32_t value) const {
  return FormatFloat("#######0.0", Magnitude(value) / 1000) + GetText(value < 0 ? "AwS" : "AwN");
}

std::string TBrainLanguage::WEShortText(std::int32_t value) const {
  return FormatFloat("#######0.0", Magnitude(value) / 1000) + GetText(value < 0 ? "AwE" : "AwW");
}

std::string TBrainLanguage::AltitudeShortText(std::int32_t value) const {
  // Divided by 100, where the short NS and WE texts divide by 1000: 250 gives 2.5a.
  return FormatFloat("#######0.0", value / 100.0) + "a";
}

std::string TBrainLanguage::YawText(std::int32_t yaw) const {
  return FormatFloat("##0.0\xB0", NormalizeTenths(yaw) / 10.0);
}

std::string TBrainLanguage::MetresText(std::int32_t distance) const {
  return FormatFloat("#############0.00", distance / 100.0) + "m";
}

std::string TBrainLanguage::DistanceDirectionText(std::int32_t distance, std::int32_t bearing,
                                                  std::int32_t relativeAngle) const {
  if (distance == 0) return GetText("AtTheSameCoordsAsYou");
  return FormatFloat("#############0.00", distance / 100.0) + "m " + CompassWord(bearing) + " " +
         RelativeDirectionWord(relativeAngle);
}

std::string TBrainLanguage::HeightDifferenceText(std::int32_t difference) const {
  if (difference == 0) return GetText("AtTheSameHightAsYou");
  return FormatFloat("#############0.00", Magnitude(difference) / 100) + "m " +
         GetText(difference > 0 ? "HigherThanYou" : "LowerThanYou");
}

// ---- world rights ---------------------------------------------------------------------------

bool TBrainLanguage::HasRightOf(const TqvAvatar* person, const std::string& right) const {
  // Without a person there is no right, and a standard exception while the citizen or the right is
  // read counts as none too.
  if (!person) return false;
  try {
    return HasRight(person->GetCitizen(), right);
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

// A right's word names a citizen when it is his number written as IntToStr
// writes it: compared as numbers, every line's speaker is looked up.
bool IsNumberAsWritten(const std::string& word, std::int32_t& number) {
  const char* end = word.data() + word.size();
  const auto read = std::from_chars(word.data(), end, number);
  if (read.ec != std::errc() || read.ptr != end) return false;
  char digits[12];
  const auto written = std::to_chars(digits, digits + sizeof digits, number).ptr;
  // Writing the number back rejects other spellings: 007 reads as 7 and is written 7, and -0 is
  // written 0.
  return std::string_view(digits, static_cast<size_t>(written - digits)) == word;
}

}  // namespace

// worldAttributes_ must be set, which HasRight and RightScope check first. The reference leads
// into the kept entries, and both are done with it before another right is asked for.
const TBrainLanguage::RightWords& TBrainLanguage::WordsOfRight(std::string_view right) const {
  constexpr std::string_view kPublicSpeakerRight = "PublicSpeakerRight";
  RightWords* words = right == kPublicSpeakerRight ? &publicSpeakerWords_ : nullptr;
  // Each right is kept once: the search stops at it rather than reading every entry.
  if (words == nullptr)
    for (RightWords& known : rightWords_)
      if (known.right == right) {
        words = &known;
        break;
      }
  if (words == nullptr) {
    words = &rightWords_.emplace_back();
    words->right = right;
  } else if (words->list == worldAttributes_ && words->changes == worldAttributes_->Changes()) {
    // The list and its change count must both match, as a different list could have reached the
    // same count.
    return *words;
  }
  words->list = worldAttributes_;
  words->changes = worldAttributes_->Changes();
  // The entry is reused, so old results are dropped first; otherwise a citizen taken off the list
  // would keep the right.
  words->anyone = false;
  words->numbers.clear();
  // With commas turned into blanks, "12, 34" splits into 12, an empty word and 34; the empty word
  // is no number and drops out.
  std::string value = ReplaceAll(worldAttributes_->Values(std::string(right)), ",", " ");
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(' ', start);
    if (end == std::string::npos) end = value.size();
    std::string word = Trim(value.substr(start, end - start));
    if (word.find('*') != std::string::npos)
      words->anyone = true;
    else if (std::int32_t number = 0; IsNumberAsWritten(word, number))
      words->numbers.push_back(number);
    start = end + 1;
  }
  return *words;
}

bool TBrainLanguage::HasRight(std::int32_t citizen, std::string_view right) const {
  if (!worldAttributes_) return false;
  // Tested before the list is read, so even a star does not give this right to citizen 0 or below.
  if (right == "BotsRight" && citizen <= 0) return false;
  const RightWords& words = WordsOfRight(right);
  if (words.anyone) return true;
  return std::find(words.numbers.begin(), words.numbers.end(), citizen) != words.numbers.end();
}

int TBrainLanguage::RightScope(std::string_view right) const {
  if (!worldAttributes_) return 0;
  // "BotsRight" never holds for citizen 0 and below: never for everyone.
  const RightWords& words = WordsOfRight(right);
  if (words.anyone && right != "BotsRight") return 1;
  // A starred BotsRight ends here with -1, meaning some citizens, as does a list such as "12 34";
  // a list with neither star nor number gives 0.
  return words.numbers.empty() && !words.anyone ? 0 : -1;
}

std::string TBrainLanguage::RightsText(std::int32_t citizen, std::int32_t ownerCitizen) const {
  static const char* const kRights[] = {"EnterRight",         "SpeakRight",           "BotsRight",
                                        "BuildRight",         "SpecialObjectsRight",  "SpecialCommandsRight",
                                        "PublicSpeakerRight", "EjectRight",           "EminentDomainRight"};
  std::vector<std::string> held;
  for (const char* right : kRights) {
    if (std::string(right) == "BotsRight" && citizen < 0) continue;
    if (HasRight(citizen, right)) held.push_back(GetText(right));
  }
  // This attribute is read as a yes-or-no value, not as a list of citizens, so it is added for
  // ownerCitizen alone.
  if (citizen == ownerCitizen && worldAttributes_ && TextToBool(worldAttributes_->Values("CaretakerCapability"))) {
    held.push_back(GetText("CaretakerCapability"));
  }
  if (held.empty()) return GetText("Nothing");
  std::string text = held[0];
  for (size_t i = 1; i < held.size(); ++i) text += ", " + held[i];
  return text;
}

std::string TBrainLanguage::ExpandRights(const std::string& text, std::int32_t citizen,
                                         std::int32_t ownerCitizen) const {
  if (text.find("{rights}") == std::string::npos) return text;
  return ReplaceAll(text, "{rights}", RightsText(citizen, ownerCitizen));
}

std::string TBrainLanguage::ExpandPresent(const std::string& text) const {
  if (text.find("{present}") == std::string::npos) return text;
  std::string present;
  // Without a name source nothing is known about who is present, shown as "?", while an empty list
  // shows as "0".
  if (!presentNames_) {
    present = "?";
  } else {
    std::vector<std::string> names = presentNames_();
    if (names.empty()) {
      present = "0";
    } else {
      std::vector<std::string> persons, bots;
      for (const std::string& name : names) {
        if (name.empty()) continue;
        (name[0] == '[' ? bots : persons).push_back(name);
      }
      auto byText = [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; };
      // The two groups are sorted apart and then joined, so names starting with "[" come after the
      // others; stable sorting keeps names that compare equal in the order they came.
      std::stable_sort(persons.begin(), persons.end(), byText);
      std::stable_sort(bots.begin(), bots.end(), byText);
      persons.insert(persons.end(), bots.begin(), bots.end());
      for (const std::string& name : persons) present += (present.empty() ? "" : ", ") + name;
    }
  }
  return ReplaceAll(text, "{present}", present);
}

}  // namespace qv
