#include "script/time_list.h"

namespace qv {

TqvTimeList::TqvTimeList(bool removable) : DefaultLifetime(60.0 / 86400.0), Removable(removable) {
  SetSorted(true);
  SetCaseSensitive(false);
}

}  // namespace qv
