// sim::Runner: the simulated universe while qvbot runs. It loads sim/ of the
// program folder (universe.ini, and visitors.txt when present), plays the
// visitors' lines as the clock passes their times, lets a person at the
// terminal talk to the crew (as the tourist or as any citizen of the
// universe file), and prints every happening in the worlds on standard
// output, one line each, in UTF-8.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/aw/sim_driver.h"
#include "platform/aw/sim_visitors_file.h"

namespace sim {

class Runner {
 public:
  // The tourist who says what is typed at the terminal until /as names a citizen.
  static constexpr const char* kTerminalVisitor = "Guest";
  // What the terminal reader holds of one line at most.
  static constexpr std::size_t kMaxTypedBytes = 4096;

  // For the service: a Driver of its own, whose Platform answers the aw_
  // calls from now on (not strict); the transcript goes to standard output,
  // problems to standard error, and typed lines come from standard input
  // when it is a terminal.
  explicit Runner(const std::string& programDir);
  // For tests: `driver`'s universe and the given streams (which must outlive
  // the Runner); no terminal reader.
  Runner(const std::string& programDir, Driver& driver, std::ostream& out, std::ostream& err);
  // Stops the terminal reader and prints the lines still unprinted.
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Loads the files, reporting what it could not read; the visitors' times
  // count from here.
  void Start();
  // Once per service round, on the service thread: plays the visitors' lines
  // that are due, says the typed lines, prints the new transcript lines.
  void Step();
  // A typed line (Windows-1252), said or carried out at the next Step; any
  // thread. A line starting with "/" is a command: /as, /whisper, /who, /help.
  void Type(const std::string& line);

 private:
  struct Present {
    std::string universe;
    int session = 0;
  };

  void Problem(const std::string& line);
  Visitor* PresentVisitor(const Present& who) const;
  void Play(const VisitorLine& line);
  void PlayLine(const VisitorLine& line);
  void FromTerminal(const std::string& typed);
  void TerminalCommand(const std::string& word, const std::string& rest);
  // The terminal's visitor in front of the first bot, entering as whoever it
  // is now; nullptr (reported) when it cannot be there.
  Visitor* TerminalVisitorInPlace();
  void ActAs(const std::string& name);
  Visitor* EnterTerminal(const std::string& universe, const std::string& world, int x, int y, int z, int yaw,
                         const std::string& instead);
  void WhisperFromTerminal(const std::string& rest);
  void Who();
  std::string TerminalName() const;
  // An answer to the person at the terminal, on standard error.
  void Tell(const std::string& line);
  void PrintTranscript();
  void ReadTerminal();

  std::string programDir_;
  std::unique_ptr<Driver> ownDriver_;
  Driver& driver_;
  std::ostream& out_;
  std::ostream& err_;
  bool terminal_ = false;

  std::string visitorsFile_;
  std::vector<VisitorLine> schedule_;
  std::size_t next_ = 0;
  std::int64_t startMs_ = 0;
  bool started_ = false;
  std::map<std::string, Present> visitors_;  // by upper-case name
  Present terminalVisitor_;
  std::string terminalCitizenName_;  // empty: the tourist
  int terminalCitizen_ = 0;
  std::uint64_t printed_ = 0;  // the last transcript number printed

  std::mutex typedMutex_;
  std::deque<std::string> typed_;
  std::atomic<bool> stopReader_{false};
  std::thread reader_;
};

// Cuts the complete lines (up to "\n") off what the terminal sent, from
// UTF-8 to Windows-1252; a line without an end is taken as it is once it
// passes Runner::kMaxTypedBytes.
std::vector<std::string> TakeTypedLines(std::string& pending);

}  // namespace sim
