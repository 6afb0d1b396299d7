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

// Chat texts go out in lines of at most this many characters, cut at the break characters.
inline constexpr int kChatLineWidth = 255;
// Console messages sent per tick, queue entries and console say lists together.
inline constexpr int kConsoleSendsPerTick = 25;

class TqvChatOutput {
 public:
  TqvChatOutput();
  ~TqvChatOutput();
  TqvChatOutput(const TqvChatOutput&) = delete;
  TqvChatOutput& operator=(const TqvChatOutput&) = delete;

  // Which queue's limit has been reported since it last drained: say buffer,
  // whisper buffer, URLs, clicks, botgrams, console messages, say lists,
  // avatar changes, and the chat lines and messages other bots of the crew
  // left for this one.
  enum Limit { kSayLimit, kWhisperLimit, kUrlLimit, kClickLimit, kBotgramLimit, kConsoleLimit, kSayListLimit,
               kAvatarChangeLimit, kBotChatLimit, kBotMessageLimit, kLimitCount };

  // Text still to be said aloud; a NUL separates pieces that start a new line.
  std::string SayBuffer;
  // One line per target: the session as decimal text = avatar name + "," + pending text.
  TqvTickList<TStringList> WhisperBuffer;
  // "<session> <avatar> <gesture> <name>" per change of another person's avatar.
  TqvTickList<TStringList> AvatarChangeQueue;
  // The script's paced text lists, in creation order; owned.
  std::vector<std::unique_ptr<TqvSayList>> SayLists;

  // The limits reported (Limit), beside the queues every tick looks at.
 private:
  bool hit_[kLimitCount] = {};

 public:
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
  void ClearHit(Limit limit) { hit_[limit] = false; }
};

// The joint between queued speech and a new text, so answers queued in one
// tick run together as sentences: nothing when either side has a NUL at the
// joint, one blank after ".,;:-!?" and the inverted signs, else ". ".
std::string JoinSpeech(const std::string& pending, const std::string& text);
// Every CR LF pair, single CR and single LF becomes a NUL.
std::string LineBreaksToNul(const std::string& text);
// The text's lines of at most kChatLineWidth characters, cut at the chat break
// characters; the remainder is trimmed on the left (untrimmed for console lines).
std::vector<std::string> CutChatLines(std::string text, bool untrimmedRest = false);

}  // namespace qv
