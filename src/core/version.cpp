/*
 * Supplies the version text from one constant.
 */
#include "core/version.h"

namespace qv {

// The literal has static storage: callers must not free it.
const char* ProgramVersion() { return "3.614.0.0"; }

}  // namespace qv
