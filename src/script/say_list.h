// TqvSayList: lines a script hands to its bot to send one at a time, paced by
// the length of the line before. The bot's output list owns it and frees it
// once it is empty and its last wait has run out, or when it was stopped;
// freeing tells the script through the done handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/string_list.h"

namespace qv {

class TqvAvatar;

// The channel a say list plays on.
using TqvSayKind = std::uint8_t;
inline constexpr TqvSayKind kSayKindChatCommand = 0;  // run as the owner's chat line
inline constexpr TqvSayKind kSayKindSay = 1;
inline constexpr TqvSayKind kSayKindWhisper = 2;
inline constexpr TqvSayKind kSayKindSecret = 3;  // the bot's log only
inline constexpr TqvSayKind kSayKindBot = 4;     // another bot of the crew
inline constexpr TqvSayKind kSayKindClient = 5;  // a TCP client
inline constexpr TqvSayKind kSayKindConsole = 7;

class TqvSayList : public TqvOList {
 public:
  using DoneHandler = std::function<void(TqvSayList&)>;

  TqvSayList();
  // Calls the done handler with the list before anything is freed; an
  // exception from the handler is dropped.
  ~TqvSayList() override;

  // The next line of this kind when it is due (program clock). False with an
  // empty line when the list is stopped, of another kind, not due or empty.
  // A line taken holds the next one back by its length / 11 seconds times the
  // speed factor.
  bool PopDueLine(TqvSayKind kind, std::string& line);
  // The rest of a line its sender could send only in part (from `start` on,
  // a position of its line cursor), else PopDueLine's line from 0: the rest
  // of a line taken goes on before any later line, whenever that is due.
  bool TakeLine(TqvSayKind kind, std::string& line, std::size_t& start);
  // Keeps a line taken whose lines from `start` on are still to send; a
  // stopped list keeps nothing.
  void KeepUnsent(std::string line, std::size_t start);
  // Stopped, no wait pending, every line removed (an unsent rest too).
  void Stop();
  // Empty, nothing left unsent and its last wait run out: the bot's purge frees it now.
  bool IsFinished() const;

  // Stores the factor; once started (and not stopped) the wait still pending
  // from the last poll is rescaled to it.
  void SetSpeed(double factor);
  double GetSpeed() const { return speed_; }

  TqvSayKind GetKind() const { return kind_; }
  void SetKind(TqvSayKind kind) { kind_ = kind; }
  // The target: its session, name, world and universe.
  TqvAvatar& Person() { return *person_; }
  const TqvAvatar& Person() const { return *person_; }
  bool GetHasPerson() const { return hasPerson_; }
  void SetHasPerson(bool flag) { hasPerson_ = flag; }
  // Given back to the script when the list is done.
  const std::string& GetTag() const { return tag_; }
  void SetTag(const std::string& tag) { tag_ = tag; }
  // Console colour 0x00BBGGRR and style (bit 0 bold, bit 1 italic).
  std::int32_t GetColor() const { return color_; }
  void SetColor(std::int32_t color) { color_ = color; }
  std::uint8_t GetStyle() const { return style_; }
  void SetStyle(std::uint8_t style) { style_ = style; }
  // Console lines get "[", the bot name, "]:" and a TAB in front.
  bool GetPrefixName() const { return prefixName_; }
  void SetPrefixName(bool flag) { prefixName_ = flag; }

  bool IsStopped() const { return stopped_; }
  // Set once the first line was handed out.
  bool IsStarted() const { return started_; }
  TDateTime GetLastPollTime() const { return lastPollTime_; }
  // No line is handed out before this time; 0 lets the first line go at once.
  TDateTime GetNextLineTime() const { return nextLineTime_; }

  DoneHandler OnDone;

 private:
  // The next-line time has come (at millisecond resolution).
  bool IsDue(TDateTime now) const;

  TqvSayKind kind_ = kSayKindSay;
  double speed_ = 1.0;
  TDateTime lastPollTime_ = 0;
  TDateTime nextLineTime_ = 0;
  std::unique_ptr<TqvAvatar> person_;
  bool hasPerson_ = false;
  std::string tag_;
  bool stopped_ = false;
  bool started_ = false;
  std::int32_t color_ = 0;
  std::uint8_t style_ = 0;
  bool prefixName_ = false;
  // A line taken and sent only in part, and where its unsent lines begin.
  std::string unsent_;
  std::size_t unsentStart_ = 0;
  bool hasUnsent_ = false;
};

}  // namespace qv
