/*
 * Turns the text of a universe file into calls on a Driver. Parse splits the text into sections
 * whose entries keep their line numbers, and Loader then applies them in two passes, universes
 * first, so that a citizen or world may stand above its universe in the file. Trouble in one line
 * or section goes to the shared FileProblems and loading goes on with the next. The universe and
 * world attributes are typed through the attribute table, while citizens have a fixed set of keys.
 */
#include "platform/aw/sim_universe_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "core/numbers.h"
#include "core/text.h"
#include "core/text_file.h"
#include "platform/aw/sim_attribute_names.h"
#include "platform/aw/sim_file_problems.h"

namespace sim {

namespace {

// One Key=Value line. The line number stays with it because values are judged long after parsing,
// when Loader has to point back at the right line.
struct Entry {
  int line = 0;
  std::string key;
  std::string value;
};

// A header and the entries below it, in file order. Two headers of the same name stay two sections
// here; Loader decides which one counts.
struct Section {
  int line = 0;
  std::string kind;  // Universe, Citizen or World as written
  std::string name;
  std::vector<Entry> entries;

  std::string Title() const { return "[" + kind + " " + name + "]"; }
  // Gives a pointer into entries, valid as long as that vector is not changed. Loader relies on
  // this: it compares entry addresses to skip the keys it has already used.
  const Entry* Find(const std::string& key) const {
    for (const Entry& e : entries) {
      if (qv::SameText(e.key, key)) return &e;
    }
    return nullptr;
  }
};

// Values are trimmed; one pair of enclosing double quotes keeps blanks at the ends.
std::string Unquote(const std::string& raw) {
  std::string v = qv::Trim(raw);
  // The size test keeps a value that is a single quote character as it is; without it one
  // character would count as both the opening and the closing quote. Quotes further inside stay:
  // "a "b" c" becomes a "b" c.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

bool IsSectionKind(const std::string& kind) {
  return qv::SameText(kind, "Universe") || qv::SameText(kind, "Citizen") ||
         qv::SameText(kind, "World");
}

// Walks the lines once with a small state: the section being filled is the last one in the result,
// and inSection says whether entries may go there. Blank and comment lines are counted too, so the
// numbers match the file.
std::vector<Section> Parse(const std::string& text, FileProblems& problems) {
  std::vector<Section> sections;
  bool inSection = false;  // false before the first header and after a bad one
  bool afterBadHeader = false;
  int number = 0;
  for (const std::string& raw : SplitLines(text)) {
    ++number;
    const std::string t = qv::Trim(raw);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t[0] == '[') {
      // Dropped before the header is checked, so that the keys below a bad header cannot slip into
      // the section above it. It is set again once the header has passed every test.
      inSection = false;
      afterBadHeader = true;
      // Also stops a line holding just "[", whose last character is the bracket itself. From here
      // on the line has at least two characters, so t.size() - 2 below cannot wrap around.
      if (t.back() != ']') {
        problems.Add(number, "a section header ends with \"]\"");
        continue;
      }
      const std::string inner = qv::Trim(t.substr(1, t.size() - 2));
      std::string kind = inner;
      std::string name;
      // The first blank ends the kind and the rest is the name, which may hold blanks itself:
      // [Universe My Place] gives Universe and "My Place". Without a blank the name stays empty
      // and is reported below.
      if (std::size_t blank = inner.find(' '); blank != std::string::npos) {
        kind = inner.substr(0, blank);
        name = qv::Trim(inner.substr(blank + 1));
      }
      if (!IsSectionKind(kind)) {
        problems.Add(number, "unknown section [" + inner +
                                 "]; sections are [Universe <name>], [Citizen <number>] and "
                                 "[World <name>]");
        continue;
      }
      if (name.empty()) {
        problems.Add(number, "[" + kind + "] needs a name after \"" + kind + "\"");
        continue;
      }
      Section s;
      s.line = number;
      s.kind = kind;
      s.name = name;
      sections.push_back(std::move(s));
      inSection = true;
      continue;
    }
    // The first "=" splits the line, so a value may hold more of them: Url=a?b=c gives the key Url
    // and the value a?b=c. An "=" in first place means there is no key.
    const std::size_t eq = t.find('=');
    if (eq == std::string::npos || eq == 0) {
      problems.Add(number, "expected Key=Value or a [Section] header");
      continue;
    }
    if (!inSection) {
      // The keys of a bad section are skipped without a line each.
      if (!afterBadHeader) problems.Add(number, "Key=Value before the first section");
      continue;
    }
    Entry e;
    e.line = number;
    e.key = qv::TrimRight(t.substr(0, eq));
    e.value = Unquote(t.substr(eq + 1));
    // back() is valid here because inSection is true only after a section has been pushed.
    Section& s = sections.back();
    // Repeated keys are dropped here, so Loader meets a key at most once per section and need not
    // care which of two values wins.
    if (s.Find(e.key) != nullptr) {
      problems.Add(number, e.key + " is given twice in " + s.Title() + "; the first one counts");
      continue;
    }
    s.entries.push_back(std::move(e));
  }
  return sections;
}

// Tries one pair of words after the other until one fits: "off" fails the first four and matches
// the fifth, giving false. The first element spells out std::pair because the type of the list is
// deduced from it.
bool ParseFlag(const std::string& text, bool& value) {
  for (const auto& [yes, no] : {std::pair{"1", "0"}, {"-1", "0"}, {"true", "false"},
                                {"yes", "no"}, {"on", "off"}}) {
    if (qv::ParseBoolWord(text, yes, no, value)) return true;
  }
  return false;
}

// A value of the attribute's type, or a message saying what it needs.
bool ParseValue(const AttrInfo& info, const std::string& key, const std::string& text, Value& value,
                std::string& problem) {
  // The attribute's type picks the reader. A case that succeeds returns at once; value is set only
  // then, and problem only on failure.
  switch (info.type) {
    case AttrType::Int: {
      std::int32_t i = 0;
      if (!qv::TryStrToInt(text, i)) {
        problem = key + " needs a whole number";
        return false;
      }
      value = Value::Int(i);
      return true;
    }
    case AttrType::Bool: {
      bool b = false;
      if (!ParseFlag(text, b)) {
        problem = key + " needs yes or no (also 1 or 0, true or false, on or off)";
        return false;
      }
      value = Value::Bool(b);
      return true;
    }
    case AttrType::Float: {
      double d = 0;
      if (!qv::TryStrToFloat(text, d)) {
        problem = key + " needs a number";
        return false;
      }
      value = Value::Float(static_cast<float>(d));
      return true;
    }
    case AttrType::String:
      // A maxLength of 0 means no limit. The length is counted in bytes, not in letters.
      if (info.maxLength > 0 && text.size() > info.maxLength) {
        problem = key + " is longer than " + qv::IntToStr(info.maxLength) + " characters";
        return false;
      }
      value = Value::Text(text);
      return true;
    // Leaves the switch for the refusal below, since binary data has no written form in this file.
    case AttrType::Data: break;
  }
  problem = key + " cannot be given here";
  return false;
}

// Applies parsed sections to the driver. It keeps the first universe's name, for sections that
// name none, and the names of the universes left out, so that one bad universe does not bring a
// message for each of its citizens and worlds.
class Loader {
 public:
  Loader(Driver& driver, FileProblems& problems) : driver_(driver), problems_(problems) {}

  void Run(const std::vector<Section>& sections) {
    for (const Section& s : sections) {
      if (!qv::SameText(s.kind, "Universe")) continue;
      // Set even if this universe is then left out. Unqualified citizens and worlds are then
      // skipped along with it rather than landing in the second universe.
      if (firstUniverse_.empty()) firstUniverse_ = s.name;
      if (!AddUniverse(s)) failed_.push_back(s.name);
    }
    for (const Section& s : sections) {
      if (qv::SameText(s.kind, "Citizen")) AddCitizen(s);
      if (qv::SameText(s.kind, "World")) AddWorld(s);
    }
  }

 private:
  // Reads one attribute line into the table, given its number (0 when the key is unknown);
  // a line that cannot be read is reported and left out.
  void StoreAttr(const Section& s, const Entry& e, int number, AttrMap& attrs) {
    if (number == 0) {
      problems_.Add(e.line, "unknown key " + e.key + " in " + s.Title());
      return;
    }
    Value v;
    std::string problem;
    // FindAttr's result is used unchecked, so a number other than 0 must be one the attribute
    // table knows; the callers take it from the lookups by name.
    if (!ParseValue(*FindAttr(number), e.key, e.value, v, problem)) {
      problems_.Add(e.line, problem);
      return;
    }
    attrs[number] = v;
  }

  bool Failed(const std::string& universe) const {
    return std::any_of(failed_.begin(), failed_.end(),
                       [&](const std::string& f) { return qv::SameText(f, universe); });
  }

  bool AddUniverse(const Section& s) {
    Platform& p = driver_.platform();
    // Failed is asked as well because a universe left out is not in the platform. A second section
    // of that name is a repeat too and does not get another try.
    if (p.UniverseByName(s.name) != nullptr || Failed(s.name)) {
      problems_.Add(s.line, "universe " + s.name + " is given twice; the first one counts");
      return true;  // its citizens and worlds go to the first one
    }
    // UniverseOf cuts "<universe>/<name>" at the first slash, so a universe with a slash in its
    // name could not be addressed.
    if (s.name.find('/') != std::string::npos) {
      problems_.Add(s.line, "a universe name cannot hold \"/\"; the universe is left out");
      return false;
    }
    const Entry* host = s.Find("Host");
    const Entry* port = s.Find("Port");
    // An empty Port= passes here and is left to the number check below.
    if (host == nullptr || host->value.empty() || port == nullptr) {
      problems_.Add(s.line, s.Title() + " needs Host= and Port=; the universe is left out");
      return false;
    }
    std::int32_t portNumber = 0;
    if (!qv::TryStrToInt(port->value, portNumber) || portNumber < 1 || portNumber > 65535) {
      problems_.Add(port->line, "Port needs a number from 1 to 65535; the universe is left out");
      return false;
    }
    // Host and port together identify a universe, so two names may not share the pair.
    if (p.FindUniverse(host->value, portNumber) != nullptr) {
      problems_.Add(port->line, host->value + " port " + port->value +
                                    " is already another universe; this one is left out");
      return false;
    }
    // Called after all the checks, so a universe left out leaves nothing behind in the driver.
    // From here on a bad attribute costs only its own line.
    driver_.AddUniverse(s.name, host->value, portNumber);
    for (const Entry& e : s.entries) {
      if (&e == host || &e == port) continue;
      StoreAttr(s, e, UniverseAttrByName(e.key), p.UniverseByName(s.name)->attrs);
    }
    return true;
  }

  // The universe of a "[<universe>/]<name>" section, or nullptr (reported
  // unless its own section failed already).
  Universe* UniverseOf(const Section& s, std::string& name) {
    // Starts with the first universe and lets a prefix override it: "Demo/1001" gives universe
    // Demo and name 1001, while "1001" alone goes to the first universe. Only the first slash
    // counts; the name may come back empty, as from "Demo/".
    std::string universe = firstUniverse_;
    name = s.name;
    if (std::size_t slash = s.name.find('/'); slash != std::string::npos) {
      universe = qv::Trim(s.name.substr(0, slash));
      name = qv::Trim(s.name.substr(slash + 1));
    }
    if (universe.empty()) {
      problems_.Add(s.line, "no [Universe <name>] section to hold " + s.Title());
      return nullptr;
    }
    Universe* u = driver_.platform().UniverseByName(universe);
    if (u == nullptr && !Failed(universe)) {
      problems_.Add(s.line, s.Title() + " names universe " + universe + ", which is not defined");
    }
    return u;
  }

  void AddCitizen(const Section& s) {
    std::string numberText;
    Universe* u = UniverseOf(s, numberText);
    if (u == nullptr) return;
    std::int32_t number = 0;
    if (!qv::TryStrToInt(numberText, number) || number <= 0) {
      problems_.Add(s.line, s.Title() + ": a citizen is named by a number above 0");
      return;
    }
    // Tested before the name is looked at, so a repeated number is reported as such whatever else
    // the section holds.
    if (u->citizens.count(number) != 0) {
      problems_.Add(s.line, "citizen " + numberText + " of " + u->name +
                                " is given twice; the first one counts");
      return;
    }
    const Entry* name = s.Find("Name");
    if (name == nullptr || name->value.empty()) {
      problems_.Add(s.line, s.Title() + " needs Name=; the citizen is left out");
      return;
    }
    // Names must be unique within a universe, not just numbers: the visitors file finds a citizen
    // by name.
    for (const auto& [n, c] : u->citizens) {
      if (qv::SameText(c.name, name->value)) {
        problems_.Add(name->line, "the name " + name->value + " is citizen " + qv::IntToStr(n) +
                                      "'s already; citizen " + numberText + " is left out");
        return;
      }
    }
    const Entry* password = s.Find("PrivilegePassword");
    driver_.AddCitizen(u->name, number, name->value, password ? password->value : "");
    // The citizen exists by now, so the remaining keys are optional: one that cannot be read is
    // reported and the field keeps its default.
    Citizen& c = driver_.EditCitizen(u->name, number);
    for (const Entry& e : s.entries) {
      // password may be nullptr, which equals no entry's address, so the test needs no extra
      // check.
      if (&e == name || &e == password) continue;
      if (qv::SameText(e.key, "Enabled") || qv::SameText(e.key, "Expired")) {
        bool flag = false;
        if (!ParseFlag(e.value, flag)) {
          problems_.Add(e.line, e.key + " needs yes or no (also 1 or 0, true or false, on or off)");
        } else if (qv::SameText(e.key, "Enabled")) {
          c.enabled = flag;
        } else {
          c.expired = flag;
        }
      } else if (qv::SameText(e.key, "BotLimit")) {
        std::int32_t limit = 0;
        if (!qv::TryStrToInt(e.value, limit) || limit < 0) {
          problems_.Add(e.line, "BotLimit needs a whole number, 0 for no limit");
        } else {
          c.botLimit = limit;
        }
      } else if (qv::SameText(e.key, "Url")) {
        c.url = e.value;
      } else {
        problems_.Add(e.line, "unknown key " + e.key + " in " + s.Title());
      }
    }
  }

  void AddWorld(const Section& s) {
    std::string name;
    Universe* u = UniverseOf(s, name);
    if (u == nullptr) return;
    // Parse made sure that the section has a name, but "Demo/" still leaves nothing after the
    // slash.
    if (name.empty()) {
      problems_.Add(s.line, s.Title() + " needs a world name");
      return;
    }
    if (u->FindWorld(name) != nullptr) {
      problems_.Add(s.line, "world " + name + " of " + u->name + " is given twice; the first one counts");
      return;
    }
    driver_.AddWorld(u->name, name);
    World& w = *u->FindWorld(name);
    for (const Entry& e : s.entries) {
      // Handled ahead of StoreAttr because the list goes to a field of the world, not into its
      // attribute map.
      if (qv::SameText(e.key, "Caretakers")) {
        // Filled apart from the world, so a list that breaks off halfway does not replace the
        // caretakers with part of it.
        std::vector<int> caretakers;
        if (!ParseCitizenList(e.value, caretakers)) {
          problems_.Add(e.line, "Caretakers needs citizen numbers separated by commas");
        } else {
          w.caretakers = std::move(caretakers);
        }
        continue;
      }
      StoreAttr(s, e, WorldAttrByName(e.key), w.attrs);
    }
  }

  // Commas and blanks both end a number, and empty pieces are skipped: "12, 34 56" gives 12, 34
  // and 56, and an empty text gives an empty list. On false, numbers may already hold those read
  // before the bad one.
  static bool ParseCitizenList(const std::string& text, std::vector<int>& numbers) {
    std::string token;
    // The added comma closes the last number, which would otherwise stay in token unread.
    for (char c : text + ",") {
      if (c != ',' && !qv::IsBlankChar(c)) {
        token += c;
        continue;
      }
      if (token.empty()) continue;
      std::int32_t n = 0;
      if (!qv::TryStrToInt(token, n) || n <= 0) return false;
      numbers.push_back(n);
      token.clear();
    }
    return true;
  }

  Driver& driver_;
  FileProblems& problems_;
  std::string firstUniverse_;
  std::vector<std::string> failed_;
};

}  // namespace

// Problems found while parsing and while loading share one FileProblems, so the caller gets both
// in a single list; an empty list means that every part was read.
std::vector<std::string> LoadUniverseText(Driver& driver, const std::string& fileName,
                                          const std::string& text) {
  FileProblems problems(fileName);
  const std::vector<Section> sections = Parse(text, problems);
  Loader(driver, problems).Run(sections);
  return problems.Lines();
}

std::vector<std::string> LoadUniverseFile(Driver& driver, const std::string& path) {
  std::string text, problem;
  int error = 0;
  // For a file that does not exist (ENOENT) the line goes without the system's reason; for other
  // failures the reason follows in brackets.
  if (!qv::ReadTextFile(path, text, &problem, qv::kMaxTextFileBytes, &error))
    return {path + ": cannot read the universe file" + (error == ENOENT ? std::string() : " (" + problem + ")")};
  return LoadUniverseText(driver, path, text);
}

}  // namespace sim
