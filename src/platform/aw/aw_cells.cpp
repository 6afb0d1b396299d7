// Cells and sectors.
#include "core/location.h"
#include "platform/aw/aw.h"

// Sector s holds the cells 8s-4 .. 8s+3; the system's own arithmetic is the one rule.
int aw_sector_from_cell(int cell) { return qv::SectorFromCell(cell); }
