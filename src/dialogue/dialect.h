// One loaded dialogue file ("dialect"): the common vocabulary, six sections of
// chat entries, word definitions, greeting and farewell phrases and click
// phrases. Companion files beside the main file extend the chat sections, and
// three of them (definitions, greetings, clicks) are created from the main file
// when missing and read in its place from then on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/string_list.h"

namespace qv {

// One list of chat entries: five parallel lists of equal length; item k of
// each belongs to entry k.
class TChatList : public TObject {
 public:
  TStringList Commands;  // the entry's action word; empty for an entry that only answers
  TStringList Hears;     // the phrase that must occur in a chat line
  TStringList Args;      // the fixed argument of the action
  TStringList Tags;      // tag words, each enclosed in "|"
  TStringList Says;      // the answers, joined by "{cut}", failure answer first

  int Count() const { return Commands.Count(); }
  void Clear();
  // Appends one entry whose five texts are empty; returns its index.
  int AddEmpty();
};

// The tokens of a hear phrase that stand for the bot's, the speaker's or the
// owner's name and are filled in for each line; the rest of a phrase is
// matched as it stands.
inline constexpr const char* kHearNameTokens[] = {"{botname}", "{p}", "{f}", "{owner}", "{boss1}"};

// The chat entries one dialect keeps in all its sections together. Every line
// a bot hears is matched against each of them, in every bot of the crew: the
// entries of a file beyond this are left out, and the load says so.
inline constexpr int kMaxChatEntries = 16384;

// The chat sections, in the order the walk over the entries visits them.
enum TqvChatSection {
  csLoginOwner = 0,
  csOwner = 1,
  csPeople = 2,
  csAll = 3,
  csFollowed = 4,
  csAny = 5,
};
inline constexpr int kChatSectionCount = 6;

// One dialogue file as loaded; it changes only through another Load.
class TqvDialect : public TObject {
 public:
  // The main file's full name. Nothing is read until Load.
  explicit TqvDialect(std::string fileName);
  ~TqvDialect() override;
  TqvDialect(const TqvDialect&) = delete;
  TqvDialect& operator=(const TqvDialect&) = delete;

  // Where refusals of companion file names are reported; set by the owner.
  std::function<void(const std::string&)> OnLog;

  // Reads the main file and its companions. False, with nothing changed, when
  // the main file is missing or cannot be read, or its [Head] Type is not
  // exactly "Chat"; LoadFailure() then says why. A UTF-8 byte-order mark before
  // the first line is skipped. Companion files that cannot be created or read
  // raise EFOpenError / EFCreateError.
  bool Load();
  const std::string& LoadFailure() const { return loadFailure_; }

  const std::string& GetTitle() const { return title_; }
  const std::string& GetFileName() const { return fileName_; }
  // The common vocabulary's text for the name; empty when absent.
  std::string GetText(const std::string& name) const;
  // Changes with every load, and differs between dialects: words made from
  // this vocabulary may be kept while it stays the same.
  std::uint64_t GetGeneration() const { return generation_; }

  // A phrase of the list picked at random, or the default when the list is empty.
  std::string RandomHi(const std::string& fallback) const;
  std::string RandomBye(const std::string& fallback) const;
  std::string RandomClickedOnTarget(const std::string& fallback) const;
  std::string RandomClickedOnMe(const std::string& fallback) const;
  std::string RandomClickedOnSomeone(const std::string& fallback) const;

  // The first defined word equal to `word` ignoring case: `word` takes the
  // spelling of the file and `definition` its definition. Not found:
  // `definition` empty, `word` unchanged.
  void LookupDefine(std::string& word, std::string& definition) const;

  // The next chat section with entries after `index` (a negative index starts
  // at 0). Past the last section: index -1 and false.
  bool NextSection(int& index) const;
  // The next entry of the section after `k` (negative starts at 0); past the
  // last entry: k -1 and false. False for a section outside 0..5.
  bool NextEntry(int section, int& k) const;

  // The texts of entry k of a section; empty outside the sections or the list.
  std::string GetCommand(int section, int k) const;
  std::string GetHear(int section, int k) const;
  std::string GetArg(int section, int k) const;
  std::string GetTag(int section, int k) const;
  std::string GetSay(int section, int k) const;
  // The hear phrase of entry k upper-cased, made once per load: every line
  // heard is matched against every entry. Empty outside the sections or the list.
  const std::string& GetHearUpper(int section, int k) const;
  // Whether the hear phrase of entry k holds one of kHearNameTokens; made once per load.
  bool HearHoldsNameToken(int section, int k) const;

 private:
  class Loader;
  friend class Loader;

  const TChatList* Section(int section) const;
  static std::string RandomOf(const TStringList& list, const std::string& fallback);
  static std::string ItemOf(const TStringList& list, int k);
  // Rebuilds the look-up of the common vocabulary and the upper-cased hear
  // phrases after a load.
  void IndexCommon();

  std::string title_;
  std::string fileName_;
  std::string loadFailure_;
  TStringList common_;
  // common_ by upper-cased name: every bot looks phrases up for every line it hears.
  std::unordered_map<std::string, std::string> commonByName_;
  std::uint64_t generation_ = 0;
  TStringList hi_;
  TStringList bye_;
  TChatList define_;
  TChatList sections_[kChatSectionCount];
  std::vector<std::string> hearsUpper_[kChatSectionCount];
  std::vector<bool> hearsNaming_[kChatSectionCount];
  std::string sectionFileNames_[kChatSectionCount];
  std::string hiByeFileName_;
  std::string defineFileName_;
  std::string clickFileName_;
  TStringList clickedOnTarget_;
  TStringList clickedOnMe_;
  TStringList clickedOnSomeone_;
};

}  // namespace qv
