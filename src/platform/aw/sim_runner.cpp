/*
 * Runs a simulated universe from two inputs, a timed schedule of visitor lines and text typed at a
 * terminal, and writes out what happens there. Start loads the data and sets the time origin;
 * until it has run, Step returns at once. Step plays the due lines, then the typed ones, then
 * prints, so what a round causes can appear in that same round. The reader thread shares the typed
 * queue, under its mutex, and the atomic stop flag with the rest. Visitors are remembered by
 * universe name and session number and looked up again before use, not kept as pointers between
 * rounds.
 */
#include "platform/aw/sim_runner.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <exception>
#include <filesystem>
#include <iostream>

#include "core/clock.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/text.h"
#include "platform/aw/sim_terminal_text.h"
#include "platform/aw/sim_universe_file.h"

namespace sim {

namespace {

// The terminal visitor stands this far (2 m) in front of the bot it talks to.
constexpr double kTalkDistance = 200.0;
// A name without the quotes of a tourist or the brackets of a bot.
std::string Bare(const std::string& name) {
  // A lone quote is both the first and the last character; the length check keeps size() - 2 from
  // wrapping around for it.
  if (name.size() >= 2 && ((name.front() == '"' && name.back() == '"') ||
                           (name.front() == '[' && name.back() == ']'))) {
    return name.substr(1, name.size() - 2);
  }
  return name;
}

// Whoever else is in the visitor's world under that name, with or without
// the quotes or brackets of the name.
const Avatar* Other(const Visitor& v, const std::string& name) {
  // The visitor must be in a world, which PresentVisitor has made sure of for both callers.
  // Stripping both names lets Guide find "[Guide]". The first match in the avatar list wins, and
  // the visitor's own session is passed over.
  for (const Avatar& a : v.world->avatars) {
    if (a.session != v.session && (qv::SameText(a.name, name) || qv::SameText(Bare(a.name), Bare(name)))) return &a;
  }
  return nullptr;
}

}  // namespace

// driver_ is a reference to what ownDriver_ holds, so ownDriver_ has to stay declared before it:
// members are initialised in the order of declaration.
Runner::Runner(const std::string& programDir)
    : programDir_(programDir),
      ownDriver_(std::make_unique<Driver>()),
      driver_(*ownDriver_),
      out_(std::cout),
      err_(std::cerr),
      terminal_(::isatty(STDIN_FILENO) == 1) {
  driver_.SetStrict(false);
}

Runner::Runner(const std::string& programDir, Driver& driver, std::ostream& out, std::ostream& err)
    : programDir_(programDir), driver_(driver), out_(out), err_(err) {}

Runner::~Runner() {
  // The flag comes before the join, or the join would wait for the end of the input. The reader
  // sees it within one poll timeout, about 200 ms. Typed lines still in the queue are dropped, not
  // said.
  stopReader_ = true;
  if (reader_.joinable()) reader_.join();
  PrintTranscript();
}

// Writes the line as given, while Tell converts from Windows-1252 itself. Text that is UTF-8
// already must not go through Tell, which would convert it twice.
void Runner::Problem(const std::string& line) { err_ << "<4>" << line << std::endl; }

void Runner::Start() {
  // A second call would add the schedule again and move the time origin under the lines already
  // played.
  if (started_) return;
  started_ = true;
  const std::filesystem::path sim = std::filesystem::path(programDir_) / "sim";
  for (const std::string& p : LoadUniverseFile(driver_, (sim / "universe.ini").string())) Problem(p);
  visitorsFile_ = (sim / "visitors.txt").string();
  // With an error code, exists does not throw: a file that is absent or cannot be examined leaves
  // the schedule empty.
  std::error_code ec;
  if (std::filesystem::exists(visitorsFile_, ec)) {
    for (const std::string& p : LoadVisitorsFile(driver_.platform(), visitorsFile_, schedule_))
      Problem(p);
  }
  // Taken after loading, so a slow load does not use up the visitors' times.
  startMs_ = qv::CurrentClock().TickMs();

  if (terminal_) {
    // The reader never takes the process's signals: they belong to the main thread.
    sigset_t all, previous;
    // A new thread inherits the signal mask of the thread that creates it, so all signals are
    // blocked just around the creation and the old mask is put back afterwards.
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    reader_ = std::thread([this] { ReadTerminal(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    err_ << "<6>type a line and press Enter to say it in front of the first bot; /help lists the commands"
         << std::endl;
  }
}

void Runner::Step() {
  if (!started_) return;
  // Catches up on everything due: with lines at 1000, 1500 and 9000 ms and 2000 ms elapsed, the
  // first two play now. The loop stops at the first line not yet due, so the schedule must be
  // sorted by time. next_ moves on before the line plays, so a failing line is not tried again.
  const std::int64_t elapsed = qv::CurrentClock().TickMs() - startMs_;
  while (next_ < schedule_.size() && schedule_[next_].atMs <= elapsed) Play(schedule_[next_++]);

  std::deque<std::string> typed;
  {
    // The swap keeps the lock short: the lines are carried out without it, and one typed meanwhile
    // waits for the next Step.
    std::lock_guard<std::mutex> lock(typedMutex_);
    typed.swap(typed_);
  }
  for (const std::string& text : typed) {
    try {
      // Caught per line, so one that fails does not take the rest of the queue with it.
      FromTerminal(text);
    } catch (const std::exception& e) {
      Problem(std::string("the typed line was not said: ") + e.what());
    }
  }
  PrintTranscript();
}

void Runner::Type(const std::string& line) {
  std::lock_guard<std::mutex> lock(typedMutex_);
  typed_.push_back(line);
}

Visitor* Runner::PresentVisitor(const Present& who) const {
  // Session 0 is the default of Present and means nobody. The universe name is compared along with
  // the session, and a visitor without a world counts as absent, so callers may use the result's
  // world unchecked.
  if (who.session == 0) return nullptr;
  for (const auto& v : driver_.platform().visitors) {
    if (v->session == who.session && v->world != nullptr && v->universe != nullptr &&
        qv::SameText(v->universe->name, who.universe)) {
      return v.get();
    }
  }
  return nullptr;
}

void Runner::Play(const VisitorLine& line) {
  try {
    PlayLine(line);
  } catch (const std::exception& e) {
    Problem(visitorsFile_ + "(" + qv::IntToStr(line.line) + "): " + e.what());
  }
}

void Runner::PlayLine(const VisitorLine& line) {
  // Upper case makes Anna and ANNA the same visitor.
  const std::string key = qv::UpperCase(line.visitor);
  const std::string where = visitorsFile_ + "(" + qv::IntToStr(line.line) + "): ";
  // For a name not seen before, the brackets add an entry with session 0, which is then looked up
  // as absent.
  Visitor* v = PresentVisitor(visitors_[key]);

  if (line.action == VisitorAction::Arrive) {
    // Arriving elsewhere first leaves the world the visitor is in.
    if (v != nullptr) driver_.Leave(v->session);
    VisitorPlan visitor;
    visitor.name = line.visitor;
    visitor.kind = line.tourist ? VisitorKind::Tourist : VisitorKind::Citizen;
    visitor.citizen = line.citizen;
    visitor.x = line.x;
    visitor.y = line.y;
    visitor.z = line.z;
    visitor.yaw = line.yaw;
    const EnterResult r = driver_.Enter(line.universe, line.world, visitor);
    // The visitor has left its former world by now, so a refusal leaves it in none. Its later
    // lines are reported until it arrives somewhere.
    if (r.rc != 0) {
      Problem(where + line.visitor + " cannot enter " + line.world + ": reason " + qv::IntToStr(r.rc));
      visitors_.erase(key);
      return;
    }
    visitors_[key] = Present{line.universe, r.session};
    return;
  }

  if (v == nullptr) {
    Problem(where + line.visitor + " is not in a world now");
    return;
  }
  switch (line.action) {
    case VisitorAction::Move:
      driver_.Move(v->session, line.x, line.y, line.z, line.yaw);
      break;
    case VisitorAction::Say:
      driver_.Say(v->session, line.text);
      break;
    case VisitorAction::Whisper: {
      const Avatar* to = Other(*v, line.target);
      if (to == nullptr) {
        Problem(where + "nobody called " + line.target + " is in " + v->world->name);
        return;
      }
      driver_.Whisper(v->session, to->session, line.text);
      break;
    }
    case VisitorAction::Leave:
      driver_.Leave(v->session);
      visitors_.erase(key);
      break;
    case VisitorAction::Arrive:
      break;
  }
}

void Runner::Tell(const std::string& line) { err_ << "<6>" << Cp1252ToUtf8(line) << std::endl; }

std::string Runner::TerminalName() const {
  // This form is for messages; EnterTerminal passes the tourist's name on without the quotes.
  return terminalCitizenName_.empty() ? "\"" + std::string(kTerminalVisitor) + "\"" : terminalCitizenName_;
}

void Runner::FromTerminal(const std::string& typed) {
  const std::string text = qv::Trim(typed);
  if (text.empty()) return;
  if (text[0] == '/') {
    std::string word = text, rest;
    // Splits at the first blank: "/Whisper  Guide hello" becomes the word "/whisper" and the rest
    // "Guide hello". Without a blank the rest stays empty.
    const std::size_t blank = text.find(' ');
    if (blank != std::string::npos) {
      word = text.substr(0, blank);
      rest = qv::Trim(text.substr(blank + 1));
    }
    TerminalCommand(qv::LowerCase(word), rest);
    return;
  }
  Visitor* v = TerminalVisitorInPlace();
  if (v != nullptr) driver_.Say(v->session, qv::PCharMax255(text));
}

void Runner::TerminalCommand(const std::string& word, const std::string& rest) {
  // The word comes in lower case with its slash. The list printed by /help is plain text, so a new
  // branch needs its line there too.
  if (word == "/as") {
    ActAs(rest);
  } else if (word == "/whisper") {
    WhisperFromTerminal(rest);
  } else if (word == "/who") {
    Who();
  } else if (word == "/help") {
    Tell("a typed line is said in front of the first bot; these commands do more:");
    Tell("  /as NAME             speak as the citizen NAME of sim/universe.ini from now on");
    Tell("  /as                  speak as the tourist \"" + std::string(kTerminalVisitor) + "\" again");
    Tell("  /whisper NAME TEXT   whisper TEXT to NAME in your world");
    Tell("  /who                 who is in the worlds, and where");
    Tell("  /help                this list");
  } else {
    Problem("unknown command " + Cp1252ToUtf8(word) + ": /help lists the commands");
  }
}

// The first bot is the visible bot avatar of the lowest instance number: the
// crew's first bot as long as it is in a world.
Visitor* Runner::TerminalVisitorInPlace() {
  const Universe* botUniverse = nullptr;
  const World* botWorld = nullptr;
  const Avatar* bot = nullptr;
  for (const auto& u : driver_.platform().universes) {
    for (const auto& w : u->worlds) {
      for (const Avatar& a : w->avatars) {
        // Instance 0 marks an avatar that is no bot. The strict comparison below keeps the first
        // one found when two bots share a number.
        if (a.instance == 0 || !a.visible) continue;
        if (bot == nullptr || a.instance < bot->instance) {
          botUniverse = u.get();
          botWorld = w.get();
          bot = &a;
        }
      }
    }
  }
  if (bot == nullptr) {
    Problem("no bot is in a world yet: the typed line was not said");
    return nullptr;
  }

  // Yaw counts tenths of a degree, z grows to the north and x to the west. A bot at x 0, z 0 with
  // yaw 900 looks west: the visitor gets x 200, z 0 and yaw 2700, which looks back east.
  const double angle = bot->yaw / 10.0 * qv::kPi / 180.0;  // yaw 0 faces north, 900 west
  const int z = bot->z + static_cast<int>(std::lround(kTalkDistance * std::cos(angle)));
  const int x = bot->x + static_cast<int>(std::lround(kTalkDistance * std::sin(angle)));
  const int y = bot->y;
  const int yaw = (bot->yaw + 1800) % 3600;  // facing the bot
  // The names are copied before the visitor leaves or enters, as those calls may change the lists
  // the pointers lead into.
  const std::string universe = botUniverse->name;
  const std::string world = botWorld->name;

  Visitor* v = PresentVisitor(terminalVisitor_);
  // The first bot may have changed worlds since the last line; the visitor then leaves and enters
  // beside it. After Leave the old pointer must not be used.
  if (v != nullptr && v->world != botWorld) {
    driver_.Leave(v->session);
    v = nullptr;
  }
  if (v == nullptr) return EnterTerminal(universe, world, x, y, z, yaw, "the typed line was not said");
  const Avatar* me = v->world->FindAvatar(v->session);
  // Moves only on a difference, so several lines said to a bot standing still cause no further
  // moves.
  if (me != nullptr && (me->x != x || me->y != y || me->z != z || me->yaw != yaw)) {
    driver_.Move(v->session, x, y, z, yaw);
  }
  return v;
}

// Another identity takes the place of the one at the terminal: it arrives
// where the old one stood, or in front of the first bot with the next line.
void Runner::ActAs(const std::string& typedName) {
  // An empty name skips the search and leaves citizen at 0, which stands for the tourist.
  // Otherwise the first match over all universes wins, and the name is kept as spelled there.
  const std::string name = Bare(typedName);
  int citizen = 0;
  std::string citizenName;
  if (!name.empty()) {
    for (const auto& u : driver_.platform().universes) {
      for (const auto& [number, c] : u->citizens) {
        if (citizen == 0 && qv::SameText(c.name, name)) {
          citizen = number;
          citizenName = c.name;
        }
      }
    }
    if (citizen == 0) {
      Problem("no citizen " + Cp1252ToUtf8(name) + " in " +
              (std::filesystem::path(programDir_) / "sim" / "universe.ini").string() + ": still speaking as " +
              Cp1252ToUtf8(TerminalName()));
      return;
    }
  }
  if (citizen == terminalCitizen_) {
    Tell("you speak as " + TerminalName() + " already");
    return;
  }

  Visitor* old = PresentVisitor(terminalVisitor_);
  // The identity changes before the entry is tried and stays changed if it is refused, so the next
  // typed line tries again with the new one.
  terminalCitizen_ = citizen;
  terminalCitizenName_ = citizenName;
  if (old == nullptr) {
    terminalVisitor_ = {};
    Tell("you speak as " + TerminalName() + " from now on");
    return;
  }
  const Avatar* place = old->world->FindAvatar(old->session);
  const int x = place ? place->x : 0, y = place ? place->y : 0, z = place ? place->z : 0;
  const int yaw = place ? place->yaw : 0;
  // This must be a copy: EnterTerminal takes the name by reference and clears terminalVisitor_
  // before using it.
  const std::string universe = terminalVisitor_.universe;
  const std::string world = old->world->name;
  driver_.Leave(old->session);
  if (EnterTerminal(universe, world, x, y, z, yaw, "the next typed line tries again") == nullptr) return;
  Tell("you speak as " + TerminalName() + " from now on");
}

// The terminal's identity enters the world at that place; nullptr (reported,
// with what happens instead) when it is refused.
Visitor* Runner::EnterTerminal(const std::string& universe, const std::string& world, int x, int y, int z, int yaw,
                               const std::string& instead) {
  VisitorPlan visitor;
  visitor.name = terminalCitizenName_.empty() ? kTerminalVisitor : terminalCitizenName_;
  visitor.kind = terminalCitizenName_.empty() ? VisitorKind::Tourist : VisitorKind::Citizen;
  visitor.citizen = terminalCitizen_;
  visitor.privilege = terminalCitizen_;
  visitor.x = x;
  visitor.y = y;
  visitor.z = z;
  visitor.yaw = yaw;
  // The old presence is forgotten first, so after a refusal the session is 0 and the next line
  // enters anew instead of looking for a visitor who has left.
  terminalVisitor_ = {};
  const EnterResult r = driver_.Enter(universe, world, visitor);
  if (r.rc != 0) {
    Problem(Cp1252ToUtf8(TerminalName()) + " cannot enter " + Cp1252ToUtf8(world) + ": reason " +
            qv::IntToStr(r.rc) + "; " + instead);
    return nullptr;
  }
  terminalVisitor_ = Present{universe, r.session};
  return PresentVisitor(terminalVisitor_);
}

void Runner::WhisperFromTerminal(const std::string& rest) {
  // A name with blanks is written in double quotes, as in the visitors file.
  std::string to, text;
  // For "Old Guide" hello, the closing quote is at 10 and end is 11, giving Old Guide and hello.
  // If the closing quote is missing, the name ends at the first blank; if there is no blank
  // either, both parts stay empty and the usage is shown.
  const std::size_t quote = rest.empty() || rest[0] != '"' ? std::string::npos : rest.find('"', 1);
  const std::size_t end = quote != std::string::npos ? quote + 1 : rest.find(' ');
  if (end != std::string::npos) {
    to = Bare(rest.substr(0, end));
    text = qv::Trim(rest.substr(end));
  }
  if (to.empty() || text.empty()) {
    Problem("/whisper needs a name and a text: /whisper Guide hello");
    return;
  }
  // Whispering also brings the visitor in front of the first bot, so the receiver is sought in
  // that bot's world.
  Visitor* v = TerminalVisitorInPlace();
  if (v == nullptr) return;
  const Avatar* target = Other(*v, to);
  if (target == nullptr) {
    Problem("nobody called " + Cp1252ToUtf8(to) + " is in " + Cp1252ToUtf8(v->world->name) +
            ": the whisper was not sent");
    return;
  }
  driver_.Whisper(v->session, target->session, qv::PCharMax255(text));
}

void Runner::Who() {
  const Visitor* me = PresentVisitor(terminalVisitor_);
  int present = 0;
  for (const auto& u : driver_.platform().universes) {
    for (const auto& w : u->worlds) {
      for (const Avatar& a : w->avatars) {
        // Hidden bots are left out; avatars that are no bots are listed whether visible or not.
        if (a.instance != 0 && !a.visible) continue;
        qv::TqvLocation place;
        place.SetNS(a.z);
        place.SetWE(a.x);
        place.SetAltitude(a.y);
        place.SetYaw(a.yaw);
        const bool mine = me != nullptr && a.session == me->session && w.get() == me->world;
        Tell(w->name + ": " + a.name + " at " + place.FormatCoords() + (mine ? " (you)" : ""));
        ++present;
      }
    }
  }
  if (present == 0) Tell("nobody is in a world");
  if (me == nullptr) Tell("you speak as " + TerminalName() + " and arrive with your next line");
}

void Runner::PrintTranscript() {
  struct Line {
    std::uint64_t seq;
    const std::string* world;
    const TranscriptEntry* entry;
  };
  std::vector<Line> fresh;
  for (const auto& u : driver_.platform().universes) {
    for (const auto& w : u->worlds) {
      // Reads each transcript from its newest entry back to the last one printed, which needs
      // numbers that rise within a world. One mark serves all worlds, so the numbers must also
      // come from a common count: after 7, entries 8 and 10 of one world and 9 of another print as
      // 8, 9, 10.
      for (auto it = w->transcript.rbegin(); it != w->transcript.rend() && it->seq > printed_; ++it) {
        fresh.push_back(Line{it->seq, &w->name, &*it});
      }
    }
  }
  if (fresh.empty()) return;
  std::sort(fresh.begin(), fresh.end(), [](const Line& a, const Line& b) { return a.seq < b.seq; });
  for (const Line& l : fresh) out_ << Cp1252ToUtf8(TranscriptLine(*l.world, *l.entry)) << '\n';
  out_.flush();
  printed_ = fresh.back().seq;
}

void Runner::ReadTerminal() {
  std::string pending;
  char buffer[1024];
  while (!stopReader_) {
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    // The timeout makes the loop look at stopReader_ even when nobody types.
    const int ready = ::poll(&pfd, 1, 200);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return;
    if (ready == 0) continue;
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the end of the input: nothing more will be typed
    // A read can end in the middle of a line or of a UTF-8 character, so the bytes wait here until
    // their line is complete.
    pending.append(buffer, static_cast<std::size_t>(n));
    for (const std::string& line : TakeTypedLines(pending)) Type(line);
  }
}

std::vector<std::string> TakeTypedLines(std::string& pending) {
  std::vector<std::string> lines;
  for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
    // Converted after the cut, when the characters are whole; the byte of "\n" never occurs inside
    // a longer UTF-8 character. From "hi\n/wh", "hi" is taken and "/wh" stays pending.
    lines.push_back(Utf8ToCp1252(pending.substr(0, end)));
    pending.erase(0, end + 1);
  }
  // A line without an end is taken as it is once it is this long: it is cut
  // to a chat line's length anyway.
  if (pending.size() > Runner::kMaxTypedBytes) {
    lines.push_back(Utf8ToCp1252(pending));
    pending.clear();
  }
  return lines;
}

}  // namespace sim
