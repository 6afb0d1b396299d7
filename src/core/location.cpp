#include "core/location.h"

namespace qv {

TqvLocation::TqvLocation() = default;
TqvLocation::TqvLocation(TqvWithDoubles) : Doubles(std::make_unique<TqvDoubleCoords>()) {}
TqvLocation::~TqvLocation() = default;

void TqvLocation::Clear() {}
void TqvLocation::Assign(const TqvLocation*) {}
void TqvLocation::AddOffset(const TqvLocation*) {}
bool TqvLocation::SameAs(const TqvLocation*) const { return false; }

}  // namespace qv
