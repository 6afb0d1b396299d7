/*
 * Blocks are stored under trimmed, lower-cased names, and event slots take their line range from
 * them. AssignEvent looks a name up and hands the result to Bind, which ends in NoteBound so that
 * the script's shared bit follows the binding. Clear then copies the bound range for the next run.
 */
#include "script/script_blocks.h"

#include "core/text.h"

namespace qv {

bool TqvBlockList::KeyLess::operator()(const std::string& a, const std::string& b) const {
  return CompareText(a, b) < 0;
}

bool TqvBlockList::Add(const TqvSub& sub) { return blocks_.try_emplace(LowerCase(Trim(sub.Name)), sub).second; }

const TqvSub* TqvBlockList::Find(const std::string& name) const {
  auto it = blocks_.find(LowerCase(Trim(name)));
  return it == blocks_.end() ? nullptr : &it->second;
}

// Both ends count as inside. A label, whose end is -1, never holds a line numbered from 0.
const TqvSub* TqvBlockList::FindContaining(int line) const {
  for (const auto& [key, sub] : blocks_)
    if (line >= sub.StartLine && line <= sub.EndLine) return &sub;
  return nullptr;
}

void TqvEventHandler::Clear() {
  RunStart = StartLine;
  RunEnd = EndLine;
  TqvOList::Clear();
}

// Clear copies the range before Bind drops it, so RunStart and RunEnd still hold the old lines
// afterwards.
void TqvEventHandler::Reset() {
  Clear();
  Bind("", -1, -1);
}

void TqvEventHandler::AssignEvent(const std::string& name, const TqvBlockList& events) {
  const TqvSub* block = Trim(name).empty() ? nullptr : events.Find(name);
  if (!block)
    Bind("", -1, -1);
  else
    Bind(block->Name, block->StartLine, block->EndLine);
}

void TqvEventHandler::Bind(const std::string& blockName, int start, int end) {
  if (start < 0) {
    BlockName.clear();
    StartLine = -1;
    EndLine = -1;
  } else {
    BlockName = blockName;
    StartLine = start;
    EndLine = end;
  }
  NoteBound();
}

void TqvEventHandler::KeepBoundIn(std::uint64_t* word, std::uint64_t bit) {
  boundWord_ = word;
  boundBit_ = bit;
  NoteBound();
}

void TqvEventHandler::NoteBound() {
  if (boundWord_) *boundWord_ = IsBound() ? *boundWord_ | boundBit_ : *boundWord_ & ~boundBit_;
}

}  // namespace qv
