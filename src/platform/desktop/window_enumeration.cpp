#include "platform/desktop/window_enumeration.h"

namespace qv {

namespace {

// The browser is a program of another platform: nothing here has its window class.
class TNoWindows : public TWindowEnumerator {
 public:
  std::vector<TDesktopWindow> TopLevelWindows() const override { return {}; }
};

}  // namespace

const TWindowEnumerator& SystemWindowEnumerator() {
  static const TNoWindows windows;
  return windows;
}

}  // namespace qv
