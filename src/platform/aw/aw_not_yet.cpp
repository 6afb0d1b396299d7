// The calls the simulated universe does not answer yet: each returns
// AW_RC_NOT_AVAILABLE and records a violation, so a test that reaches one fails.
#include "platform/aw/sim_platform.h"

int aw_delete_all_objects(void) { return sim::NotAvailable("aw_delete_all_objects"); }
int aw_query(int, int, int[3][3]) { return sim::NotAvailable("aw_query"); }
int aw_query_5x5(int, int, int[5][5]) { return sim::NotAvailable("aw_query_5x5"); }
int aw_cell_next(void) { return sim::NotAvailable("aw_cell_next"); }
int aw_terrain_load_node(void) { return sim::NotAvailable("aw_terrain_load_node"); }
int aw_terrain_delete_all(void) { return sim::NotAvailable("aw_terrain_delete_all"); }
int aw_world_ejection_add(void) { return sim::NotAvailable("aw_world_ejection_add"); }
int aw_world_ejection_delete(void) { return sim::NotAvailable("aw_world_ejection_delete"); }
int aw_world_ejection_next(void) { return sim::NotAvailable("aw_world_ejection_next"); }
int aw_user_list(void) { return sim::NotAvailable("aw_user_list"); }
