// Loading a dialogue file and its companion files into a TqvDialect.

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include <cerrno>

#include "core/exceptions.h"
#include "core/ini_file.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/text_file.h"
#include "dialogue/dialect.h"

namespace qv {

namespace {

// Keys of [Common] that the vocabulary stores under another name.
const char* const kRenamedKeys[][2] = {
    {"BOTGREETING1", "Say_BotGreeting1"},
    {"BOTGREETING2", "Say_BotGreeting2"},
    {"QVLGREETING", "Say_QvlGreeting"},
    {"CANTDO", "Say_CantDo"},
    {"ISPEAKLANGUAGE", "Say_ISpeakLanguage"},
    {"ISCITIZEN", "Say_IsCitizen"},
    {"ISCITIZENNAME", "Say_IsCitizenName"},
    {"ISCITIZENNUMBER", "Say_IsCitizenNumber"},
    {"ISCITIZEN31URL", "Say_IsCitizen31url"},
    {"ISCITIZENNAME31URL", "Say_IsCitizenName31url"},
    {"ISCITIZENNUMBER31URL", "Say_IsCitizenNumber31url"},
    {"ISNOTCITIZEN", "Say_IsNotCitizen"},
    {"ISNOTCITIZENNAME", "Say_IsNotCitizenName"},
    {"ISNOTCITIZENNUMBER", "Say_IsNotCitizenNumber"},
    {"RIGHTSISCITIZEN", "Say_RightsIsCitizen"},
    {"RIGHTSISTOURIST", "Say_RightsIsTourist"},
    {"RIGHTSISQUORVEL", "Say_RightsIsQuorvel"},
    {"RIGHTSISBOTOK", "Say_RightsIsBotOK"},
    {"RIGHTSISYOU", "Say_RightsIsYou"},
    {"RIGHTSISBOT", "Say_RightsIsBot"},
    {"RIGHTSISNOTCITIZEN", "Say_RightsIsNotCitizen"},
    {"RIGHTSBUTWEARSPRIVS", "Say_RightsButWearsPrivs"},
    {"RIGHTSBUTYOUWEARPRIVS", "Say_RightsButYouWearPrivs"},
    {"ASKYOURBOSS", "Say_AskYourBoss"},
    {"WORLDREJECT", "Say_WorldReject"},
    {"WORLDABSENT", "Say_WorldAbsent"},
    {"WORLDERROR", "Say_WorldError"},
    {"DEPARTUREWHISPER", "Say_DepartureWhisper"},
    {"YOUCLICKEDONTARGET", "Say_YouClickedOnTarget"},
    {"YOUCLICKEDONME", "Say_YouClickedOnMe"},
    {"CLICKEDONTARGET", "Say_ClickedOnTarget"},
    {"CLICKEDONME", "Say_ClickedOnMe"},
    {"CLICKEDONSOMEONE", "Say_ClickedOnSomeone"},
    {"AND", "And"},
};

// Keys stored under their own name, spelled as here whatever case the file uses.
const char* const kOwnNameKeys[] = {
    "CaretakerCapability", "BotsRight", "BuildRight", "EminentDomainRight", "EjectRight", "EnterRight",
    "PublicSpeakerRight", "SpeakRight", "SpecialObjectsRight", "SpecialCommandsRight", "EntersP", "ExitsP",
    "StateVoid", "StateUniverse", "StateWorld", "StateWorldInvisible", "StateWFSWorld", "StateWFSUni",
    "StateTravelling", "StateDestination", "MotionType0", "MotionType1", "MotionType2", "MotionType3",
    "Stalled", "Nothing", "Nobody", "NobodyElse", "OnlyX", "NotValid", "Error", "stYes", "stNo", "stOn",
    "stOff", "Connected", "Disconnected", "Reconnecting", "AutoReconnecting", "Normal", "Restricted",
    "AtTheSameCoordsAsYou", "AtTheSameCoordsAs", "BehindYou", "InFrontOfYou", "ToYourLeft", "ToYourRight",
    "HigherThan", "LowerThan", "HigherThanYou", "LowerThanYou", "BehindOf", "InFrontOf", "ToTheLeftOf",
    "ToTheRightOf", "AtTheSameHightAsYou", "AtTheSameHightAs", "avStateWalk", "avStateRun", "avStateFly",
    "avStateSwim", "avStateFall", "avStateJump", "avStateWarp", "avStateFullWalk", "avStateFullRun",
    "avStateFullFly", "avStateFullSwim", "avStateFullFall", "avStateFullJump", "avStateFullWarp", "AwN",
    "AwS", "AwE", "AwW",
};

// Each of the 16 points yields three stored names, for "NW" these are "CompassNW", "TheCompassNW"
// and "ToTheCompassNW". The names end up in a map, so the order here has no effect.
const char* const kCompassPoints[] = {"N", "NNW", "NW", "WNW", "W", "WSW", "SW", "SSW",
                                      "S", "SSE", "SE", "ESE", "E", "ENE", "NE", "NNE"};

// Upper-cased key -> stored name, for every key of [Common] the vocabulary keeps.
const std::map<std::string, std::string>& StoredNames() {
  // Built on the first call and shared by every later one, so a key look-up costs one map search
  // instead of a walk over the tables.
  static const std::map<std::string, std::string> names = [] {
    std::map<std::string, std::string> m;
    // These keys go in as written, while CommonLine looks up the upper-cased key. A new row must
    // therefore have its first text in upper case, or it is never found.
    for (const auto& k : kRenamedKeys) m[k[0]] = k[1];
    auto own = [&m](const std::string& name) { m[UpperCase(name)] = name; };
    for (const char* k : kOwnNameKeys) own(k);
    for (const char* point : kCompassPoints) {
      own(std::string("Compass") + point);
      own(std::string("TheCompass") + point);
      own(std::string("ToTheCompass") + point);
    }
    for (int month = 1; month <= 12; ++month) own("Month" + IntToStr(month));
    for (int day = 1; day <= 7; ++day) own("Day" + IntToStr(day));
    return m;
  }();
  return names;
}

}  // namespace

// Outside the anonymous namespace: the loader class keeps one as a field.
enum class DialectFilePart { kNone, kHead, kCommon, kDefine, kChat };

namespace {

using Part = DialectFilePart;

// section is an index only where part is kChat; the other parts carry -1, which must not reach an
// array indexed by section.
struct Header {
  const char* name;
  Part part;
  int section;
};

const Header kHeaders[] = {
    {"Common", Part::kCommon, -1},     {"Login_Owner", Part::kChat, csLoginOwner},
    {"Owner", Part::kChat, csOwner},   {"People", Part::kChat, csPeople},
    {"All", Part::kChat, csAll},       {"Followed", Part::kChat, csFollowed},
    {"Any", Part::kChat, csAny},       {"Head", Part::kHead, -1},
    {"Define", Part::kDefine, -1},
};

// Indexed by TqvChatSection, so the order must follow that enum. A main file "talk.txt" gets
// "talk_Owner.txt" for csOwner.
const char* const kSectionFileSuffixes[kChatSectionCount] = {"_LoginOwner.txt", "_Owner.txt",    "_People.txt",
                                                             "_All.txt",        "_Followed.txt", "_Any.txt"};

// The highest slot number, not the number of slots: say0 to say50 make 51.
constexpr int kMaxSay = 50;
// The failure answer is put into every "{***}" of a say text; the result stops here.
constexpr size_t kMaxSayText = 65536;
// All that the CANTDO text may add to a file's say texts.
constexpr size_t kMaxCantDoBytes = 16 << 20;

// Case and surrounding blanks do not matter, so " [owner] " is found. An unknown header such as
// "[Other]" gives nullptr, and the caller then treats it as an ordinary line of the part it stands
// in.
const Header* FindHeader(const std::string& line) {
  std::string upper = UpperCase(Trim(line));
  for (const Header& h : kHeaders) {
    if (upper == "[" + UpperCase(h.name) + "]") return &h;
  }
  return nullptr;
}

// Splits at the first "="; a line without one is all name.
void SplitAtEquals(const std::string& line, std::string& name, std::string& value) {
  // Later "=" signs stay in the value: "say1=a=b" gives the name "say1" and the value "a=b".
  // Neither side is trimmed here; callers that want that do it themselves.
  size_t eq = line.find('=');
  if (eq == std::string::npos) {
    name = line;
    value.clear();
  } else {
    name = line.substr(0, eq);
    value = line.substr(eq + 1);
  }
}

}  // namespace

// One run of TqvDialect::Load.
class TqvDialect::Loader {
 public:
  // Companion names are built on the file name up to its first dot, so "talk.v2.txt" has the base
  // "talk". Two main files in one folder that differ only after the first dot share their
  // companions.
  explicit Loader(TqvDialect& d) : d_(d) {
    folder_ = ExtractParentDir(d.fileName_);
    if (folder_.empty()) folder_ = "./";
    std::string name = ExtractFileName(d.fileName_);
    base_ = Trim(name.substr(0, name.find('.')));
  }

  // Everything that can return false comes before Reset, so a refused file leaves the earlier
  // content in place. After Reset only an exception can end the run early, and the dialect then
  // holds whatever was read up to that point.
  bool Run() {
    d_.loadFailure_.clear();
    std::string bytes;
    int error = 0;
    if (DirectoryExists(d_.fileName_)) {
      d_.loadFailure_ = "it is a folder";
      return false;
    }
    std::string problem;
    if (!ReadTextFile(d_.fileName_, bytes, &problem, kMaxTextFileBytes, &error)) {
      d_.loadFailure_ = error == ENOENT ? "no such file" : problem;
      return false;
    }
    TIniFile head;
    head.SetText(bytes);
    // The value is compared with its case: "Type=chat" is refused.
    if (head.ReadString("Head", "Type", "") != "Chat") {
      d_.loadFailure_ = "no [Head] section with Type=Chat";
      return false;
    }
    Reset();
    ReadMainFile(bytes);
    // Reported once with the total, after the whole file has been visited, rather than once for
    // each entry.
    if (leftOutEntries_ > 0 && d_.OnLog)
      d_.OnLog("Dialogue file " + d_.fileName_ + ": a dialect keeps at most " + IntToStr(kMaxChatEntries) +
               " chat entries; " + IntToStr(leftOutEntries_) + " further " +
               (leftOutEntries_ == 1 ? "entry" : "entries") + " left out");
    // Has to wait for the end of the visit, because CANTDO may stand in a [Common] block below the
    // chat sections. The three steps after it likewise use what the visit gathered: the define
    // lines, the phrases, the click texts and the click file name.
    ReplaceCantDo();
    LoadDefines();
    LoadHiBye();
    LoadClicks();
    return true;
  }

 private:
  void Reset() {
    // Stays when the file has no TITLE line. A line "TITLE=" replaces it with an empty title.
    d_.title_ = "Dialog";
    d_.common_.Clear();
    d_.hi_.Clear();
    d_.bye_.Clear();
    d_.define_.Clear();
    d_.clickedOnTarget_.Clear();
    d_.clickedOnMe_.Clear();
    d_.clickedOnSomeone_.Clear();
    for (int s = 0; s < kChatSectionCount; ++s) {
      d_.sections_[s].Clear();
      // Resolved before the visit, which needs the names at the first header of each section. A
      // refused name is empty here and its section then has only the main file's entries.
      d_.sectionFileNames_[s] = Companion(base_ + kSectionFileSuffixes[s]);
    }
    d_.hiByeFileName_.clear();
    d_.defineFileName_.clear();
    d_.clickFileName_.clear();
  }

  // The companion file's full name, resolved beside the main file; empty (and
  // logged) when it would lie outside the dialogue folder, so a dialogue file
  // cannot make the service read or create files elsewhere.
  std::string Companion(const std::string& name) {
    std::string path = ResolveInputPath(folder_, name);
    std::string dir = CanonicalizeExistingPath(folder_);
    // The closing slash keeps a sibling folder from passing the prefix test: "/d/talk2/x" starts
    // with "/d/talk" but not with "/d/talk/".
    if (dir.empty() || dir.back() != '/') dir += '/';
    std::string full = CanonicalizeExistingPath(path);
    // The length test refuses a name that resolves to the folder itself. The resolved path is used
    // only for the comparison; callers get the path as it was put together.
    if (full.size() > dir.size() && StartsStr(dir, full)) return path;
    if (d_.OnLog) {
      d_.OnLog("Dialogue file " + d_.fileName_ + ": companion file outside the dialogue folder refused: " + name);
    }
    return std::string();
  }

  // The visit over the main file's lines; section files join the lines right
  // after the first header of their section.
  void ReadMainFile(const std::string& bytes) {
    std::vector<std::string> lines;
    {
      TStringList file;
      file.SetText(bytes);
      for (int i = 0; i < file.Count(); ++i) lines.push_back(file[i]);
    }
    // Joins a section's file once, however often its header occurs. Without the flag, a section
    // file that holds its own header would be inserted again and again.
    bool inserted[kChatSectionCount] = {};
    for (size_t i = 0; i < lines.size(); ++i) {
      // A copy, because the insert below may move the strings and leave a reference dangling.
      const std::string line = lines[i];
      if (const Header* h = FindHeader(line)) {
        part_ = h->part;
        section_ = h->section;
        if (part_ == Part::kChat && !inserted[section_]) {
          inserted[section_] = true;
          const std::string& sectionFile = d_.sectionFileNames_[section_];
          if (!sectionFile.empty() && FileExists(sectionFile)) {
            TStringList extra;
            extra.LoadFromFile(sectionFile);
            std::vector<std::string> more;
            for (int k = 0; k < extra.Count(); ++k) more.push_back(extra[k]);
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, more.begin(), more.end());
          }
        }
        continue;
      }
      switch (part_) {
        case Part::kCommon:
          CommonLine(line);
          break;
        case Part::kDefine:
          // Kept raw, with blank and "#" lines, so that a newly created definitions file carries
          // them over; LoadDefines skips them when it reads the file.
          defineLines_.Add(line);
          break;
        case Part::kChat:
          ChatLine(line);
          break;
        case Part::kNone:
        case Part::kHead:
          break;
      }
    }
    // The last entry has no "cmd" line after it to close it; without this call its tags and
    // answers would be lost.
    FinishEntry();
  }

  // TITLE and AVCLICKFILE keep the last value given, while each HI and BYE line adds one more
  // phrase. Keys that StoredNames does not know are dropped without a message.
  void CommonLine(const std::string& line) {
    std::string key, value;
    SplitAtEquals(line, key, value);
    if (SameText(key, "TITLE")) {
      d_.title_ = value;
    } else if (SameText(key, "AVCLICKFILE")) {
      clickName_ = value;
    } else if (SameText(key, "HI")) {
      d_.hi_.Add(value);
    } else if (SameText(key, "BYE")) {
      d_.bye_.Add(value);
    } else {
      const auto& names = StoredNames();
      auto it = names.find(UpperCase(key));
      if (it != names.end()) d_.common_.SetValue(it->second, value);
    }
  }

  void ChatLine(const std::string& line) {
    // The blank test comes first, so line[0] exists. Only a "#" in the first column marks a
    // comment.
    if (Trim(line).empty() || line[0] == '#') return;
    std::string kind, text;
    SplitAtEquals(line, kind, text);
    kind = Trim(kind);
    // The line kinds are compared with their case, unlike the keys of [Common]: "Cmd" starts no
    // entry.
    if (kind == "cmd") {
      // The entry before ends here even when this one is left out, so its
      // lines go nowhere rather than into that entry.
      FinishEntry();
      if (entries_ >= kMaxChatEntries) {
        ++leftOutEntries_;
        return;
      }
      ++entries_;
      StartEntry();
      TChatList& list = d_.sections_[openSection_];
      // A command may be followed by a note: "{do_x} # note" stores "{do_x}". The other kinds of
      // line keep their "#".
      std::string command = Trim(text.substr(0, text.find('#')));
      list.Commands.Put(openIndex_, command);
      // Must follow StartEntry, which empties tags_. Tag lines of the entry are appended behind
      // this one.
      if (command == "{do_change_language}") tags_ = "|**lang**| ";
      return;
    }
    // Lines before the first "cmd" of their section have no entry to go to:
    // the open entry, if any, belongs to another section.
    if (openSection_ < 0 || openSection_ != section_) return;
    TChatList& list = d_.sections_[openSection_];
    if (kind == "hear") {
      // Replaced after trimming, so a phrase can begin or end with a blank: "{space}hi" is stored
      // as " hi".
      list.Hears.Put(openIndex_, ReplaceAll(Trim(text), "{space}", " "));
    } else if (kind == "arg") {
      list.Args.Put(openIndex_, Trim(text));
    } else if (kind == "tag") {
      std::string tag;
      for (char c : text) {
        if (c != ' ') tag += c;
      }
      // Blanks are gone by now and "+" parts several tags on one line: "a b+c" becomes "|ab| |c|".
      if (!tag.empty()) tags_ += ReplaceAll("|" + tag + "|", "+", "| |");
    } else if (StartsStr("say", kind)) {
      std::int32_t n;
      // Numbers outside the slots are ignored rather than written anywhere.
      if (!TryStrToInt(kind.substr(3), n) || n < 0 || n > kMaxSay) return;
      // A number given twice keeps the later text. say0 replaces the "{***}" that StartEntry put
      // there.
      says_[static_cast<size_t>(n)] = ReplaceAll(Trim(text), "{space}", " ");
      highestSay_ = std::max(highestSay_, static_cast<int>(n));
    }
  }

  // Needs section_ to be a chat section, which holds because ChatLine runs only for Part::kChat.
  // The entry before must be finished first, since its answers and tags still sit in the buffers
  // that are reset here.
  void StartEntry() {
    FinishEntry();
    openSection_ = section_;
    openIndex_ = d_.sections_[openSection_].AddEmpty();
    says_.assign(kMaxSay + 1, std::string());
    says_[0] = "{***}";
    highestSay_ = 0;
    tags_.clear();
  }

  // Moves the gathered tags and answers into the lists and marks that no entry is open. It does
  // nothing when none is, so calling it twice is harmless. A header does not call it: an entry
  // stays open until the next "cmd" or the end of the visit.
  void FinishEntry() {
    if (openSection_ < 0) return;
    TChatList& list = d_.sections_[openSection_];
    list.Tags.Put(openIndex_, tags_);
    // An entry with no answer above say0 keeps an empty text, even if say0 was given.
    if (highestSay_ >= 1) {
      std::string say = says_[0];
      // Gaps keep their place, so an answer's position matches its number: say3 alone gives
      // "{***}{cut}{cut}{cut}" followed by its text.
      for (int n = 1; n <= highestSay_; ++n) say += "{cut}" + says_[static_cast<size_t>(n)];
      list.Says.Put(openIndex_, say);
    }
    // The phrase that triggers this command is also stored in the vocabulary as "Teleport"; with
    // several such entries the last one finished counts.
    if (list.Commands[openIndex_] == "{do_warp_gz}") d_.common_.SetValue("Teleport", list.Hears[openIndex_]);
    openSection_ = -1;
    openIndex_ = -1;
  }

  void ReplaceCantDo() {
    std::string cantDo = d_.common_.Values("Say_CantDo");
    int cutTexts = 0, leftOut = 0;
    // What the CANTDO text adds to all say texts together: each entry carries
    // it, so without a total a small file would fill gigabytes.
    size_t added = 0;
    for (TChatList& list : d_.sections_) {
      for (int k = 0; k < list.Says.Count(); ++k) {
        const std::string& say = list.Says[k];
        if (FindText(say, "{***}") == std::string::npos) continue;
        // Tested before filling, so the total may pass the limit by the growth of one text. With
        // one marker per text and a CANTDO text of 2005 characters, each text grows by 2000: 8389
        // texts are filled and the later ones only lose their marker.
        if (added >= kMaxCantDoBytes) {
          list.Says.Put(k, ReplaceAll(say, "{***}", ""));
          ++leftOut;
          continue;
        }
        bool cut = false;
        std::string filled = ReplaceAllUpTo(say, "{***}", cantDo, kMaxSayText, cut);
        // A CANTDO text shorter than the five characters of the marker shrinks the say text; the
        // unsigned difference would wrap to a huge number, so it counts as 0. The sizes are taken
        // before Put replaces the text that say refers to.
        added += filled.size() > say.size() ? filled.size() - say.size() : 0;
        list.Says.Put(k, std::move(filled));
        if (cut) ++cutTexts;
      }
    }
    if (leftOut > 0 && d_.OnLog)
      d_.OnLog("Dialogue file " + d_.fileName_ + ": the CANTDO text was left out of " + IntToStr(leftOut) +
               (leftOut == 1 ? " say text" : " say texts") + ", where it would have made the say texts hold over " +
               IntToStr(static_cast<std::int64_t>(kMaxCantDoBytes)) + " characters more");
    if (cutTexts > 0 && d_.OnLog) {
      d_.OnLog("Dialogue file " + d_.fileName_ + ": " + IntToStr(cutTexts) +
               (cutTexts == 1 ? " say text" : " say texts") + " cut at " + IntToStr(kMaxSayText) +
               " characters, where the CANTDO text made it longer");
    }
  }

  // A missing companion file is created from the main file's content and then
  // read like an existing one, so the first load already uses it.
  void CreateIfMissing(const std::string& path, const TStringList& content) {
    // An existing file is left as it is, so changes made in it by hand survive a reload.
    if (!FileExists(path)) content.SaveToFile(path);
  }

  void LoadDefines() {
    d_.defineFileName_ = Companion(base_ + "_define.txt");
    if (d_.defineFileName_.empty()) return;
    CreateIfMissing(d_.defineFileName_, defineLines_);
    TStringList file;
    file.LoadFromFile(d_.defineFileName_);
    d_.define_.Clear();
    for (int i = 0; i < file.Count(); ++i) {
      std::string line = Trim(file[i]);
      if (line.empty() || line[0] == '#') continue;
      std::string word, definition;
      SplitAtEquals(line, word, definition);
      // Replaced after the split, so a word can contain the sign: "2{equal}2=four" defines "2=2".
      d_.define_.Hears.Add(ReplaceAll(Trim(word), "{equal}", "="));
      d_.define_.Says.Add(Trim(definition));
      // Hears, Says and Tags grow together, one item per definition. Commands and Args stay empty,
      // so define_.Count(), which counts Commands, does not give the number of definitions.
      d_.define_.Tags.Add("");
    }
  }

  // Reads "[Header]" blocks of phrases: lines trimmed, empty and "#" lines
  // skipped, lines before the first known header ignored.
  static void ReadPhraseBlocks(const std::string& path,
                               const std::vector<std::pair<const char*, TStringList*>>& blocks) {
    TStringList file;
    file.LoadFromFile(path);
    TStringList* target = nullptr;
    for (int i = 0; i < file.Count(); ++i) {
      std::string line = Trim(file[i]);
      if (line.empty() || line[0] == '#') continue;
      bool header = false;
      for (const auto& block : blocks) {
        if (SameText(line, block.first)) {
          target = block.second;
          header = true;
          break;
        }
      }
      // A bracketed line that is not among the blocks is taken as a phrase of the current one.
      // Phrases are appended, so the caller must hand over lists that are already empty.
      if (!header && target) target->Add(line);
    }
  }

  void LoadHiBye() {
    d_.hiByeFileName_ = Companion(base_ + "_hibye.txt");
    // With the name refused, the phrases read from the main file stay in use.
    if (d_.hiByeFileName_.empty()) return;
    TStringList content;
    content.Add("[Hi]");
    content.AddStrings(d_.hi_);
    content.Add("");
    content.Add("[Bye]");
    content.AddStrings(d_.bye_);
    content.Add("");
    CreateIfMissing(d_.hiByeFileName_, content);
    // The main file's phrases are already in content; without clearing, a newly created file would
    // bring each of them in a second time.
    d_.hi_.Clear();
    d_.bye_.Clear();
    ReadPhraseBlocks(d_.hiByeFileName_, {{"[Hi]", &d_.hi_}, {"[Bye]", &d_.bye_}});
  }

  void LoadClicks() {
    // A blank AVCLICKFILE counts as none. A given name comes from the dialogue file itself and
    // passes through the same folder check as the built ones.
    std::string name = Trim(clickName_).empty() ? base_ + "_avclick.txt" : clickName_;
    d_.clickFileName_ = Companion(name);
    if (d_.clickFileName_.empty()) return;
    TStringList content;
    content.Add("[ClickedOnTarget]");
    // A text missing from the vocabulary leaves a blank line, which the reading skips; the list
    // then stays empty and the caller's default phrase is used.
    content.Add(d_.common_.Values("Say_ClickedOnTarget"));
    content.Add("");
    content.Add("[ClickedOnMe]");
    content.Add(d_.common_.Values("Say_ClickedOnMe"));
    content.Add("");
    content.Add("[ClickedOnSomeone]");
    content.Add(d_.common_.Values("Say_ClickedOnSomeone"));
    content.Add("");
    CreateIfMissing(d_.clickFileName_, content);
    ReadPhraseBlocks(d_.clickFileName_, {{"[ClickedOnTarget]", &d_.clickedOnTarget_},
                                         {"[ClickedOnMe]", &d_.clickedOnMe_},
                                         {"[ClickedOnSomeone]", &d_.clickedOnSomeone_}});
  }

  TqvDialect& d_;
  std::string folder_;
  std::string base_;
  DialectFilePart part_ = Part::kNone;
  // The section of the last header seen; -1 outside the chat sections.
  int section_ = -1;
  // The entry being filled, or -1 in both fields when there is none. It can differ from section_
  // once a header has been passed.
  int openSection_ = -1;
  int openIndex_ = -1;
  // Indexed by answer number; has its 51 slots only after the first StartEntry.
  std::vector<std::string> says_;
  int highestSay_ = 0;
  int entries_ = 0;          // chat entries kept so far, all sections together
  std::int64_t leftOutEntries_ = 0;
  // The open entry's tags, gathered here and stored once, so many tag lines
  // cost no more than their length.
  std::string tags_;
  std::string clickName_;
  TStringList defineLines_;
};

// Each call uses a new Loader, so counters and buffers of an earlier load cannot leak into this
// one.
bool TqvDialect::Load() {
  // However the load ends (even by an exception), the look-up matches what was read.
  Loader loader(*this);
  bool loaded = false;
  try {
    loaded = loader.Run();
  } catch (...) {
    IndexCommon();
    throw;
  }
  IndexCommon();
  return loaded;
}

}  // namespace qv
