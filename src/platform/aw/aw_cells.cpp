// Cells and sectors.
#include "platform/aw/aw.h"

// Sector s holds the cells 8s-4 .. 8s+3.
int aw_sector_from_cell(int cell) {
  const long long shifted = static_cast<long long>(cell) + 4;
  long long sector = shifted / 8;
  if (shifted % 8 != 0 && shifted < 0) --sector;
  return static_cast<int>(sector);
}
