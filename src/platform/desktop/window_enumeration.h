// The desktop's top-level windows, as browser tracking reads them: each
// window's class name and title. This platform runs no browser windows, so
// the system's enumerator lists none; tests install doubles.
#pragma once

#include <string>
#include <vector>

namespace qv {

struct TDesktopWindow {
  std::string ClassName;
  std::string Title;
};

class TWindowEnumerator {
 public:
  virtual ~TWindowEnumerator() = default;
  // Every top-level window, in the desktop's order.
  virtual std::vector<TDesktopWindow> TopLevelWindows() const = 0;
};

// The system's enumerator (here: no windows).
const TWindowEnumerator& SystemWindowEnumerator();

}  // namespace qv
