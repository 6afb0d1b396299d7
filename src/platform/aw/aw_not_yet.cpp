// The calls the simulated universe does not answer yet: each returns
// AW_RC_NOT_AVAILABLE and records a violation, so a test that reaches one fails.
#include "platform/aw/sim_platform.h"

int aw_terrain_load_node(void) { return sim::NotAvailable("aw_terrain_load_node"); }
int aw_terrain_delete_all(void) { return sim::NotAvailable("aw_terrain_delete_all"); }
