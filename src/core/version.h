// The program's own version, fixed when it is built.
#pragma once

namespace qv {

// Four "."-separated numbers, e.g. "3.614.0.0".
const char* ProgramVersion();

}  // namespace qv
