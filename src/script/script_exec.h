// The command executor: runs one slice of a script's main body or one run of an
// event block, line by line, through one table of command words that every
// command family registers into.
//
// A call keeps only indices, copies of texts and the cut line it runs across
// the handlers it runs: a handler may raise an event whose run (a nested call)
// prepares the script again or loads another, and the variables and cut lines
// it frees are held back until the outermost call has returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "core/string_list.h"
#include "script/script_var_store.h"

namespace qv {

class TqvActionScript;
class TqvEventHandler;
class TqvRoBot;
class TqvScriptCall;
struct TqvScriptRun;

// What a handler tells the executor to do next.
enum class TqvFlow : std::uint8_t {
  Next,         // the line advances
  Jumped,       // the handler has set the line index
  Yield,        // the line advances; a main slice ends unless Suspend is in force
  JumpedYield,  // the handler has set the line index; a main slice ends unless Suspend is in force
  EndMain,      // the line advances; a main slice ends even under Suspend, an event run goes on
  EndCall,      // the line advances and the call ends (slice or event run)
  EndCallHere,  // the call ends at the line index the handler left
  EndScript,    // the script ends
  IfHeld,       // an If-command's test held: its remainder runs next, on the same line
  IfFailed,     // an If-command's test failed: the line advances, then an Else line may run
};

using TqvCommandHandler = TqvFlow (*)(TqvScriptCall&);

struct TqvCommandDef {
  TqvCommandHandler Handler = nullptr;
  int Code = 0;     // the family's command code; the aliases of a command share it
  int Variant = 0;  // tells the words of one code apart
};

// Command words (compared ignoring case) and their handlers.
class TqvCommandTable {
 public:
  // Throws std::logic_error for a word that is already registered.
  void Add(const std::string& word, TqvCommandHandler handler, int code, int variant = 0);
  // nullptr when the word is not a command.
  const TqvCommandDef* Find(const std::string& word) const;
  int Count() const { return static_cast<int>(words_.size()); }

 private:
  std::unordered_map<std::string, TqvCommandDef> words_;  // keys lower-cased
};

// The table of every family, filled on first use (script_commands.cpp).
TqvCommandTable& ScriptCommandTable();

// What a command keeps with its line between runs (its words cut, its
// variables' names resolved): each command defines its own kind.
class TqvLineCache {
 public:
  virtual ~TqvLineCache() = default;
};

// A script text cut once into what the executor needs to run it: its kind,
// its command word and argument text, an assignment's two sides. A line is
// cut when the script is loaded or its text changes; the remainders that its
// If-command or Else leave to run are cut with it.
struct TqvCutLine {
  enum Kind : std::uint8_t { Comment, Do, Assign, Command, Bind, Unknown };
  Kind kind = Unknown;
  const TqvCommandDef* def = nullptr;
  int slot = -1;         // the event slot of a binding word
  std::string word;      // as written
  std::string args;      // the argument text, left-trimmed
  TqvVarRef dest, source;  // an assignment's sides, trimmed
  // The command's own cache (TqvScriptCall::Operands).
  mutable std::unique_ptr<TqvLineCache> cache;
  // The last remainder an If-command on this line left to run, and its cut.
  mutable std::string remainderText;
  mutable std::unique_ptr<TqvCutLine> remainder;
  // An Else line: the cut of what follows the word.
  std::unique_ptr<TqvCutLine> elseText;
};

// A text (left-trimmed, as the executor takes it) cut.
std::unique_ptr<TqvCutLine> CutScriptText(const std::string& text);

// The cut lines of one script. A line is cut again when its text differs from
// what was cut; a cut replaced while the script runs is kept until the
// outermost run ends, since a call may still be running it.
class TqvCutLines {
 public:
  const TqvCutLine& At(const TStringList& lines, int index);
  // The cut of the remainder an If-command left on that line.
  const TqvCutLine& Remainder(const TqvCutLine& line, const std::string& text);
  void FreeRetired() { retired_.clear(); }

 private:
  struct Slot {
    std::string text;  // as cut
    std::unique_ptr<TqvCutLine> cut;
  };
  std::vector<Slot> slots_;
  std::vector<std::unique_ptr<TqvCutLine>> retired_;
};

// Limits of one call.
inline constexpr int kScriptLoopLimit = 20000;          // backward jumps
inline constexpr std::int64_t kScriptLineLimit = 1000000;  // lines run
inline constexpr int kScriptDoLimit = 32;               // "Do" steps of one line
inline constexpr int kScriptCallDepthLimit = 8;         // calls nested inside calls
// Time budgets on the service thread. A main-body slice that has run this
// long yields before its next line and goes on at the next round, as after a
// Wait (also under Suspend); an event run, which cannot go on later, ends
// before its next line once the outermost call has run this long.
inline constexpr std::int64_t kScriptSliceMs = 50;
inline constexpr std::int64_t kScriptEventRunMs = 500;

// One call of the executor: its position, its flags, and the command being run.
class TqvScriptCall {
 public:
  TqvScriptCall(TqvRoBot& bot, TqvActionScript& script, int eventId, TqvEventHandler* handler);

  TqvRoBot& Bot;
  TqvActionScript& Script;
  const int EventId;            // 0: the main body
  TqvEventHandler* const Handler;  // the event's slot; nullptr for the main body
  bool IsMain() const { return EventId == 0; }

  int Line = 0;              // the line index
  int LoopCount = 0;         // backward jumps so far
  bool Suspend = false;      // yielding commands do not end this slice
  bool Restart = false;      // start the script when the call ends
  TDateTime NowVrt = 0;      // both clocks, read once at the start of the call
  TDateTime NowLocal = 0;
  std::string TargetWorld;   // of the world-attribute commands

  // The command being run: its word as written, its definition and the
  // argument text (left-trimmed); Remainder is what an If-command leaves to run.
  std::string Word;
  const TqvCommandDef* Def = nullptr;
  std::string Args;
  std::string Remainder;
  // The event slot a binding word names (for the On...Event words).
  int BindSlot = -1;
  // The cut line being run; its cache lives as long as its text.
  const TqvCutLine* Cut = nullptr;
  // What the command reads from its argument text, made once per line as
  // T(Args) and kept with the line (a call without a cut line makes it anew).
  template <class T>
  const T& Operands() {
    std::unique_ptr<TqvLineCache>& slot = Cut ? Cut->cache : scratch_;
    if (!slot || !Cut) slot = std::make_unique<T>(Args);
    return static_cast<const T&>(*slot);
  }

  // The 1-based number of the command's line, as error messages give it.
  int LineNumber() const { return Line + 1; }
  // " - error in line " and the 1-based number.
  std::string ErrorInLine() const;
  // The error prefix and the message to the bot's error report.
  void Report(const std::string& message) const;

  // Argument readers over a working copy of the argument text.
  // The next field (blank or comma separated, may be double-quoted).
  static std::string CutField(std::string& rest);
  // The next word up to the first blank (trimmed); the rest is trimmed too.
  static std::string CutWord(std::string& rest);
  // The first field / word of the whole argument text.
  std::string FirstField() const;
  std::string FirstWord() const;

  // If-commands end with these: the test held (the remainder runs next) or failed.
  TqvFlow IfResult(bool held, const std::string& remainder);

  // File commands. The folder relative file names resolve against: that of
  // the running script's file, or the script base folder when the script has
  // no file (never the root).
  std::string ScriptFolder() const;

 private:
  std::unique_ptr<TqvLineCache> scratch_;
};

// The argument readers as the command families call them.
inline std::string Field(std::string& rest) { return TqvScriptCall::CutField(rest); }
inline std::string Word(std::string& rest) { return TqvScriptCall::CutWord(rest); }
// Variant bit of the list and record words that keep their items DB-encoded.
inline constexpr int kDbVariant = 1;
inline bool IsDb(const TqvScriptCall& c) { return (c.Def->Variant & kDbVariant) != 0; }

// Runs one slice of the main body or one event run; the bot's script calls it
// through TqvActionScript::RunLines. Exceptions of handlers reach the caller.
// The first word of a script line the executor would pass over as no
// command; empty for commands, assignments, bindings, Do, comments and the
// words the pre-scan reads (Label, Sub, Event, Text, EndText, Var, Else).
std::string UnknownScriptWord(const std::string& line);

// A run that runs out of memory stops the script with one report.
void RunScript(TqvRoBot& bot, TqvActionScript& script, const TqvScriptRun& run);

// What the bot holds for its script, as its memory budget counts it: the
// project and result sets, the memory INI and the lines waiting in its say
// lists.
std::size_t ScriptHostMemory(TqvRoBot& bot);

}  // namespace qv
