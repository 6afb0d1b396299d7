// The named line ranges of a script (labels, subroutines, event and text
// blocks), queued error records and the event slots.
#pragma once

#include <cstdint>

#include <map>
#include <string>

#include "core/string_list.h"

namespace qv {

// A named line range. Labels: start = the Label line, end and return -1. Blocks:
// start = the opening line, end = the closing line. Call entries also carry the
// line of the Gosub to return to.
class TqvSub : public TObject {
 public:
  TqvSub() = default;
  TqvSub(std::string name, int start, int end, int returnLine = -1)
      : Name(std::move(name)), StartLine(start), EndLine(end), ReturnLine(returnLine) {}
  std::string Name;  // trimmed, as written
  int StartLine = -1;
  int EndLine = -1;
  int ReturnLine = -1;
};

// Labels, subroutines, event blocks or text blocks of one script: unique names
// ignoring case, kept in the system's case-insensitive order.
class TqvBlockList {
 public:
  // False when the name (ignoring case) is taken.
  bool Add(const TqvSub& sub);
  // By name, trimmed and ignoring case; nullptr when absent.
  const TqvSub* Find(const std::string& name) const;
  void Clear() { blocks_.clear(); }
  int Count() const { return static_cast<int>(blocks_.size()); }
  bool Empty() const { return blocks_.empty(); }
  // The first block (in name order) whose range holds the line; nullptr when none.
  const TqvSub* FindContaining(int line) const;

 private:
  struct KeyLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  std::map<std::string, TqvSub, KeyLess> blocks_;
};

// A queued error event: where and in which command it happened.
class TqvASError : public TObject {
 public:
  int Line = 0;  // from 1
  std::string Command;
  std::string LabelArgument;
  std::string LabelName;
};

// One event slot: the block bound to it, the range of the run in progress and
// its own call stack (TqvSub entries).
class TqvEventHandler : public TqvOList {
 public:
  // Copies the bound range into the run range and empties the call stack.
  void Clear() override;
  // Clear, then unbind.
  void Reset();
  // Binds to the event block of that name; an empty or unknown name unbinds.
  void AssignEvent(const std::string& name, const TqvBlockList& events);
  // Binds to the lines start..end under that block name; a start below 0 unbinds.
  void Bind(const std::string& blockName, int start, int end);
  bool IsBound() const { return StartLine >= 0; }
  // The bit this handler keeps set in its script's word of bound handlers
  // while it is bound, so an event is checked without reading the handler.
  void KeepBoundIn(std::uint64_t* word, std::uint64_t bit);

  std::string BlockName;
  // Set through Bind (and what calls it): the script's bit follows them.
  int StartLine = -1;
  int EndLine = -1;
  int RunStart = -1;
  int RunEnd = -1;

 private:
  void NoteBound();
  std::uint64_t* boundWord_ = nullptr;
  std::uint64_t boundBit_ = 0;
};

}  // namespace qv
