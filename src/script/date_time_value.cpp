#include "script/date_time_value.h"

#include "core/dates.h"

namespace qv {

TqvDateTime::TqvDateTime() : Value(VrtNow()), Removable(true) {}

TqvDateTime::TqvDateTime(bool removable, TDateTime value) : Value(value), Removable(removable) {}

TqvDateTime* TqvDateTime::CreateAt(TDateTime value) { return new TqvDateTime(false, value); }

}  // namespace qv
