// A journal sink for the span of a test: a failed ASSERT returns early, and a
// sink left behind would capture a vector the test has already freed.
#pragma once

#include <utility>

#include "core/report.h"

namespace qvtest {

class JournalSinkGuard {
 public:
  explicit JournalSinkGuard(qv::JournalSink sink) : previous_(qv::SetJournalSink(std::move(sink))) {}
  ~JournalSinkGuard() { Restore(); }
  JournalSinkGuard(const JournalSinkGuard&) = delete;
  JournalSinkGuard& operator=(const JournalSinkGuard&) = delete;

  // The sink before, back at once; later calls do nothing.
  void Restore() {
    if (restored_) return;
    restored_ = true;
    qv::SetJournalSink(std::move(previous_));
  }

 private:
  qv::JournalSink previous_;
  bool restored_ = false;
};

}  // namespace qvtest
