/*
 * Reads a script of timed visitor actions into a list ordered by time. Each line is cut into words
 * and checked against the Platform, which must therefore hold its universes, worlds and citizens
 * already. The lines that pass are sorted and then walked once more to see that a visitor has
 * arrived before doing anything else. A line that fails either step is reported and left out, and
 * the others still load.
 */
#include "platform/aw/sim_visitors_file.h"

#include <algorithm>
#include <cerrno>
#include <set>

#include "core/location.h"
#include "core/numbers.h"
#include "core/text.h"
#include "core/text_file.h"
#include "platform/aw/sim_file_problems.h"

namespace sim {

namespace {

// A visitor file spans at most a year: longer times are typing mistakes.
constexpr double kLatestSeconds = 366.0 * 86400.0;
// What one chat line may hold.
constexpr std::size_t kLongestText = 255;

// Cuts the next word off `rest`: up to a blank, or between double quotes.
// False when there is none or a quote is left open.
bool CutWord(std::string& rest, std::string& word) {
  // Works through rest from the left and leaves what follows the word, its leading blank included,
  // for the next call. From "Ann Lee" hello, with the quotes, it takes Ann Lee and leaves the
  // blank and hello. An empty pair of quotes counts as no word.
  rest = qv::TrimLeft(rest);
  word.clear();
  if (rest.empty()) return false;
  if (rest[0] == '"') {
    const std::size_t close = rest.find('"', 1);
    if (close == std::string::npos) return false;
    word = rest.substr(1, close - 1);
    rest = rest.substr(close + 1);
    return !word.empty();
  }
  std::size_t end = 0;
  while (end < rest.size() && !qv::IsBlankChar(rest[end])) ++end;
  word = rest.substr(0, end);
  rest = rest.substr(end);
  return true;
}

// Leaves action untouched when the word is none of the five.
bool ParseAction(const std::string& word, VisitorAction& action) {
  static const std::pair<const char*, VisitorAction> kActions[] = {
      {"arrive", VisitorAction::Arrive}, {"move", VisitorAction::Move},
      {"say", VisitorAction::Say},       {"whisper", VisitorAction::Whisper},
      {"leave", VisitorAction::Leave}};
  for (const auto& [name, a] : kActions) {
    if (qv::SameText(word, name)) {
      action = a;
      return true;
    }
  }
  return false;
}

// Coordinates as the system writes them ("0.5n 1.2w 0a 180"): each of north or
// south, west or east, altitude and yaw at most once.
bool ParsePosition(const std::string& text, VisitorLine& v, std::string& problem) {
  // Goes over the text twice: the loop only checks the words, so that a bad one can be named in
  // the message, and ParseCoords then reads the values. An empty text passes the loop, which is
  // why Move tests for it beforehand.
  std::string rest = text;
  std::string word;
  std::set<char> seen;
  while (CutWord(rest, word)) {
    std::string suffix = word;
    double value = 0;
    char kind = 0;
    if (qv::CutLeadingNumber(suffix, value)) {
      suffix = qv::UpperCase(suffix);
      // Opposite directions share a kind, so "1n 2s" is refused as a repeat. A number with no
      // letter is the yaw: in "0.5n 1.2w 0a 180" the 180 gets kind Y.
      if (suffix == "N" || suffix == "S") kind = 'N';
      if (suffix == "W" || suffix == "E") kind = 'W';
      if (suffix == "A") kind = 'A';
      if (suffix.empty() || suffix == "Y" || suffix == "\xB0") kind = 'Y';
    }
    if (kind == 0) {
      problem = "\"" + word + "\" is not a coordinate; write them as 0.5n 1.2w 0a 180";
      return false;
    }
    if (!seen.insert(kind).second) {
      problem = "\"" + word + "\" repeats a coordinate";
      return false;
    }
  }
  qv::TqvLocation place;
  // A copy, so text stays as it is whatever ParseCoords does with its argument.
  std::string coords = text;
  place.ParseCoords(coords);
  v.x = place.WE;
  v.y = place.Altitude;
  v.z = place.NS;
  v.yaw = place.Yaw;
  return true;
}

// "Park" (the first universe that has it) or "Demo/Park".
bool FindWorld(const Platform& platform, const std::string& ref, VisitorLine& v) {
  // An empty universe stands for any, and the platform's order decides which one wins. The names
  // stored are the platform's own, not the spelling in the file.
  std::string universe;
  std::string world = ref;
  if (std::size_t slash = ref.find('/'); slash != std::string::npos) {
    universe = ref.substr(0, slash);
    world = ref.substr(slash + 1);
  }
  for (const auto& u : platform.universes) {
    if (!universe.empty() && !qv::SameText(u->name, universe)) continue;
    if (const World* w = u->FindWorld(world)) {
      v.universe = u->name;
      v.world = w->name;
      return true;
    }
  }
  return false;
}

// Takes rest by value and eats it word by word: time, action, visitor, then whatever the action
// needs. On false, v may be half filled and must be dropped, as the caller does.
bool ParseLine(const Platform& platform, std::string rest, VisitorLine& v, std::string& problem) {
  std::string word;
  double seconds = 0;
  CutWord(rest, word);
  std::string time = word;
  // The plus sign is optional: "+1.5" and "1.5" both give 1500 ms. Only one is removed.
  if (!time.empty() && time[0] == '+') time.erase(0, 1);
  // The upper bound is 366 * 86400 = 31622400 seconds; it is checked before the time is turned
  // into milliseconds.
  if (!qv::TryStrToFloat(time, seconds) || seconds < 0 || seconds > kLatestSeconds) {
    problem = "a line starts with its time in seconds after the start, such as +5";
    return false;
  }
  v.atMs = qv::Round(seconds * 1000.0);
  if (!CutWord(rest, word) || !ParseAction(word, v.action)) {
    problem = "expected arrive, move, say, whisper or leave after the time";
    return false;
  }
  const std::string action = qv::LowerCase(word);
  if (!CutWord(rest, v.visitor)) {
    problem = action + " needs the visitor's name";
    return false;
  }
  switch (v.action) {
    case VisitorAction::Arrive: {
      std::string kind;
      std::string world;
      if (!CutWord(rest, kind) || !CutWord(rest, world)) {
        problem = "arrive needs a name, tourist or citizen, and a world";
        return false;
      }
      // Only "citizen" changes the flag; a tourist keeps the default of VisitorLine.
      if (qv::SameText(kind, "citizen")) {
        v.tourist = false;
      } else if (!qv::SameText(kind, "tourist")) {
        problem = "a visitor arrives as a tourist or a citizen, not as \"" + kind + "\"";
        return false;
      }
      if (!FindWorld(platform, world, v)) {
        problem = "no world " + world + " in the universe file";
        return false;
      }
      if (!v.tourist) {
        // FindWorld has just filled v.universe with a name from this same platform, so the lookup
        // finds it and u needs no check. The world has to be resolved first for that reason.
        const Universe* u = platform.UniverseByName(v.universe);
        for (const auto& [number, c] : u->citizens) {
          if (qv::SameText(c.name, v.visitor)) v.citizen = number;
        }
        // 0 can stand for "not found" because the universe file accepts only citizen numbers above
        // 0.
        if (v.citizen == 0) {
          problem = "no citizen " + v.visitor + " in universe " + v.universe;
          return false;
        }
      }
      // Coordinates are optional on arrival, unlike for move.
      return ParsePosition(rest, v, problem);
    }
    case VisitorAction::Move:
      if (qv::Trim(rest).empty()) {
        problem = "move needs a name and coordinates";
        return false;
      }
      return ParsePosition(rest, v, problem);
    case VisitorAction::Say:
      // The whole rest of the line is the text, so it needs no quotes, and any that are written
      // stay part of it.
      v.text = qv::Trim(rest);
      if (v.text.empty()) {
        problem = "say needs a name and a text";
        return false;
      }
      break;
    case VisitorAction::Whisper:
      if (!CutWord(rest, v.target) || qv::Trim(rest).empty()) {
        problem = "whisper needs a name, the one whispered to and a text";
        return false;
      }
      v.text = qv::Trim(rest);
      break;
    case VisitorAction::Leave:
      if (!qv::Trim(rest).empty()) {
        problem = "leave takes only the visitor's name";
        return false;
      }
      return true;
  }
  // Only say and whisper get here, the other actions having returned already. The length is
  // counted in bytes.
  if (v.text.size() > kLongestText) {
    problem = "the text is longer than " + qv::IntToStr(kLongestText) + " characters";
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> LoadVisitorsText(const Platform& platform, const std::string& fileName,
                                          const std::string& text, std::vector<VisitorLine>& lines) {
  FileProblems problems(fileName);
  // Collected apart from lines, because the order in time and who is present can be judged only
  // once the whole file is read.
  std::vector<VisitorLine> read;
  int number = 0;
  for (const std::string& raw : SplitLines(text)) {
    ++number;
    const std::string t = qv::Trim(raw);
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    VisitorLine v;
    v.line = number;
    std::string problem;
    if (ParseLine(platform, t, v, problem)) {
      read.push_back(std::move(v));
    } else {
      problems.Add(number, problem);
    }
  }
  // Stable, so lines with the same time keep their order in the file: an arrive at +5 written
  // above a say at +5 still comes first. The check below needs this order, since the file itself
  // may be written out of sequence.
  std::stable_sort(read.begin(), read.end(),
                   [](const VisitorLine& a, const VisitorLine& b) { return a.atMs < b.atMs; });

  // A visitor must be in a world for all but arriving: this catches misspelt names.
  std::set<std::string> present;
  lines.clear();
  for (VisitorLine& v : read) {
    // Upper case makes "ann" and "Ann" the same visitor here.
    const std::string key = qv::UpperCase(v.visitor);
    if (v.action == VisitorAction::Arrive) {
      present.insert(key);
    } else if (present.count(key) == 0) {
      // Also hits the later lines of a visitor whose arrive line was refused above, so one bad
      // arrival can bring several messages.
      problems.Add(v.line, v.visitor + " has not arrived by then");
      continue;
    } else if (v.action == VisitorAction::Leave) {
      // After leaving, the visitor has to arrive again before any other action is accepted.
      present.erase(key);
    }
    lines.push_back(std::move(v));
  }
  return problems.Lines();
}

std::vector<std::string> LoadVisitorsFile(const Platform& platform, const std::string& path,
                                          std::vector<VisitorLine>& lines) {
  // Cleared before reading, so a file that cannot be read leaves an empty list and not the lines
  // of an earlier load.
  lines.clear();
  std::string text, problem;
  int error = 0;
  if (!qv::ReadTextFile(path, text, &problem, qv::kMaxTextFileBytes, &error))
    return {path + ": cannot read the visitors file" + (error == ENOENT ? std::string() : " (" + problem + ")")};
  return LoadVisitorsText(platform, path, text, lines);
}

}  // namespace sim
