// TqvChatOutput: what a bot has decided to say, whisper or send and its tick
// has not sent yet. Producers anywhere in the system only queue here; the
// bot's tick drains the queues (people/bot_chat_output.cpp). The record is
// owned by the bot; the queues hold data only.
//
// Every queue is fed from outside (visitors' chat through answers, scripts,
// the command channel), so each has a limit: what would pass it is dropped
// and reported once until the queue has drained again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/string_list.h"
#include "core/tick_work.h"

namespace qv {

class TqvSayList;

// Limits of the output queues.
inline constexpr std::size_t kMaxSayBufferBytes = 65536;      // say buffer, and each whisper line's text
inline constexpr int kMaxWhisperTargets = 1000;               // lines of the whisper buffer
inline constexpr int kMaxQueuedOutputs = 1000;                // URLs, clicks, botgrams, console messages
inline constexpr std::size_t kMaxSayLists = 1000;             // the script's say lists
// A console message's text: the bound of a whisper's, which the same texts
// take where the bot may not send console messages.
inline constexpr std::size_t kMaxConsoleMessageBytes = kMaxSayBufferBytes;
// Room the say buffer keeps once drained, for the next answers.
inline constexpr std::size_t kKeptSayRoom = 1024;

// Chat texts go out in lines of at most this many characters, cut at the break characters.
inline constexpr int kChatLineWidth = 255;
// The characters that end a piece of a whispered or console text.
inline constexpr std::string_view kChatPieceBreaks("\r\n\0", 3);
// Console messages sent per tick, queue entries and console say lists together.
inline constexpr int kConsoleSendsPerTick = 25;
// Whispered lines sent per tick, the whisper buffer and whisper say lists together.
inline constexpr int kWhisperSendsPerTick = 25;

// A queue of the output record that marks the record when lines come, so the
// tick reads the queue only when lines came since it last found it empty.
class TqvMarkingList : public TqvTickList<TStringList> {
 public:
  TqvMarkingList(std::uint8_t& marks, std::uint8_t bit) : marks_(marks), bit_(bit) {}

 protected:
  void LinesAdded() override {
    marks_ = static_cast<std::uint8_t>(marks_ | bit_);
    TqvTickList<TStringList>::LinesAdded();
  }

 private:
  std::uint8_t& marks_;
  std::uint8_t bit_;
};

// The record begins a cache line, and its first line holds all the tick of a
// bot that spoke reads of it: the limits reported, the queues' marks, the say
// buffer and the text lists.
class alignas(64) TqvChatOutput {
 public:
  TqvChatOutput();
  ~TqvChatOutput();
  TqvChatOutput(const TqvChatOutput&) = delete;
  TqvChatOutput& operator=(const TqvChatOutput&) = delete;

  // Which queue's limit has been reported since it last drained: say buffer,
  // whisper buffer, URLs, clicks, botgrams, console messages, say lists,
  // avatar changes, the chat lines and messages other bots of the crew left
  // for this one, and console message texts cut.
  enum Limit { kSayLimit, kWhisperLimit, kUrlLimit, kClickLimit, kBotgramLimit, kConsoleLimit, kSayListLimit,
               kAvatarChangeLimit, kBotChatLimit, kBotMessageLimit, kConsoleTextLimit, kLimitCount };

  // The two marking queues.
  enum Queue : std::uint8_t { kWhisperQueue = 1, kAvatarChangeQueue = 2 };

 private:
  // The limits reported, one bit a Limit.
  std::uint16_t hit_ = 0;
  // The marking queues lines came to since the tick last found them empty.
  std::uint8_t queued_ = 0;

 public:
  // Text still to be said aloud; a NUL separates pieces that start a new line.
  std::string SayBuffer;
  // The script's paced text lists, in creation order; owned. Freed before
  // the queues (see the destructor): their done handlers may queue more.
  std::vector<std::unique_ptr<TqvSayList>> SayLists;
  // One line per target: the session as decimal text = avatar name + "," + pending text.
  TqvMarkingList WhisperBuffer{queued_, kWhisperQueue};
  // "<session> <avatar> <gesture> <name>" per change of another person's avatar.
  TqvMarkingList AvatarChangeQueue{queued_, kAvatarChangeQueue};
  // TqvURL records (bot/bot_records.h).
  TqvOList UrlQueue;
  // session + "=" + avatar name per click.
  TStringList ClickQueue;
  // citizen number + " " + text per botgram.
  TStringList BotgramQueue;

  // The owner's tick is woken by every line added to the two lists; speech
  // and text lists wake it through the bot, which is their one way in.
  void SetTickWake(TqvTickWake wake);
  // Nothing said, whispered or changed is waiting, no text list runs, and no
  // limit report of these queues waits for the tick to clear it.
  bool Idle() const;

  // True the first time the limit is hit since it was last cleared.
  bool FirstHit(Limit limit);
  void ClearHit(Limit limit) { hit_ = static_cast<std::uint16_t>(hit_ & ~Bit(limit)); }

  // Lines may wait in the queue: none came since it was last found empty, or it holds them.
  bool MayHold(Queue queue) const { return (queued_ & queue) != 0; }
  // The queue was found empty (the tick drained it).
  void Drained(Queue queue) { queued_ = static_cast<std::uint8_t>(queued_ & ~queue); }

 private:
  static constexpr std::uint16_t Bit(Limit limit) { return static_cast<std::uint16_t>(1u << limit); }
  static_assert(kLimitCount <= 16, "one bit a limit");
};

// The joint between queued speech and a new text, so answers queued in one
// tick run together as sentences: nothing when either side has a NUL at the
// joint, one blank after ".,;:-!?" and the inverted signs, else ". ".
std::string JoinSpeech(const std::string& pending, const std::string& text);
// The same joint and text added to the pending text where it lies: the
// pending text is what follows `start` in `line` (a whisper line keeps its
// session and name before it).
void AppendSpeech(std::string& line, const std::string& text, std::size_t start = 0);
// Every CR LF pair, single CR and single LF becomes a NUL.
std::string LineBreaksToNul(const std::string& text);
// The text's lines of at most kChatLineWidth characters, cut at the chat break
// characters; the remainder is trimmed on the left (untrimmed for console lines).
std::vector<std::string> CutChatLines(std::string text, bool untrimmedRest = false);
// The console lines of one piece (a text without line breaks): an empty piece
// is one empty line; with a prefix, every line is the prefix followed by as
// much of the rest as fits in kChatLineWidth, cut at the break characters of
// the rest only, so a cut never falls inside the prefix; the rest stays untrimmed.
std::vector<std::string> CutConsoleLines(const std::string& piece, const std::string& prefix);

// The lines of a whole text as they go out, taken one at a time: its line
// breaks (CR LF, CR, LF) and NULs end pieces, and each piece is cut at
// kChatLineWidth at the chat break characters. A line costs only its own
// length, so a long text can go out a few lines per tick. This form gives
// chat lines, as CutChatLines cuts each piece: an empty piece gives no line
// and what follows a cut loses its leading blanks. The text must outlive the
// cursor.
class TqvChatLineCursor {
 public:
  // From `start` on: a position Pos gave for the same text.
  explicit TqvChatLineCursor(const std::string& text, std::size_t start = 0);
  // False, with nothing taken, once every line was taken.
  bool Next(std::string& line);
  // Every line was taken (a chat text may end in pieces that give none).
  bool Done() const { return done_; }
  // Where the lines not yet taken begin in the text.
  std::size_t Pos() const { return pos_; }
  // The text still to send: it gives exactly the lines not yet taken.
  std::string Rest() const { return done_ ? std::string() : text_.substr(pos_); }

 protected:
  // `breaks`: the characters that end a piece.
  TqvChatLineCursor(const std::string& text, const std::string& prefix, bool console, std::size_t start,
                    std::string_view breaks);

 private:
  const std::string& text_;
  const std::string& prefix_;
  int width_;
  bool console_;
  std::string_view breaks_;
  std::size_t pos_;
  bool done_ = false;
};

// The console form, as CutConsoleLines cuts each piece: every line of a piece
// gets the prefix, an empty piece is one empty line (without it) and what
// follows a cut is kept as it is.
class TqvConsoleLineCursor : public TqvChatLineCursor {
 public:
  TqvConsoleLineCursor(const std::string& text, const std::string& prefix, std::size_t start = 0)
      : TqvChatLineCursor(text, prefix, true, start, kChatPieceBreaks) {}
};

// The chat form over one piece said as it is: nothing in it ends a piece
// (line breaks and NULs are characters like others), so its lines are those
// CutChatLines gives for the whole text.
class TqvChatPieceCursor : public TqvChatLineCursor {
 public:
  explicit TqvChatPieceCursor(const std::string& text, std::size_t start = 0);
};

// Visits the lines CutChatLines gives, one at a time, each costing only its
// own length; a text of one line is visited as it is.
template <class F>
void ForEachChatLine(const std::string& text, F&& visit) {
  if (text.size() <= static_cast<std::size_t>(kChatLineWidth)) {
    if (!text.empty()) visit(text);
    return;
  }
  TqvChatPieceCursor lines(text);
  for (std::string line; lines.Next(line);) visit(line);
}

}  // namespace qv
