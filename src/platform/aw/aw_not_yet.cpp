// The calls the simulated universe does not answer yet: each returns
// AW_RC_NOT_AVAILABLE and records a violation, so a test that reaches one fails.
#include "platform/aw/sim_platform.h"

int aw_say(const char*) { return sim::NotAvailable("aw_say"); }
int aw_whisper(int, const char*) { return sim::NotAvailable("aw_whisper"); }
int aw_console_message(int) { return sim::NotAvailable("aw_console_message"); }
int aw_botgram_send(void) { return sim::NotAvailable("aw_botgram_send"); }
int aw_avatar_set(int) { return sim::NotAvailable("aw_avatar_set"); }
int aw_avatar_click(int) { return sim::NotAvailable("aw_avatar_click"); }
int aw_teleport(int) { return sim::NotAvailable("aw_teleport"); }
int aw_url_send(int, const char*, const char*) { return sim::NotAvailable("aw_url_send"); }
int aw_object_add(void) { return sim::NotAvailable("aw_object_add"); }
int aw_object_load(void) { return sim::NotAvailable("aw_object_load"); }
int aw_object_change(void) { return sim::NotAvailable("aw_object_change"); }
int aw_object_delete(void) { return sim::NotAvailable("aw_object_delete"); }
int aw_object_click(void) { return sim::NotAvailable("aw_object_click"); }
int aw_delete_all_objects(void) { return sim::NotAvailable("aw_delete_all_objects"); }
int aw_query(int, int, int[3][3]) { return sim::NotAvailable("aw_query"); }
int aw_query_5x5(int, int, int[5][5]) { return sim::NotAvailable("aw_query_5x5"); }
int aw_cell_next(void) { return sim::NotAvailable("aw_cell_next"); }
int aw_terrain_query(int, int, int) { return sim::NotAvailable("aw_terrain_query"); }
int aw_terrain_next(void) { return sim::NotAvailable("aw_terrain_next"); }
int aw_terrain_load_node(void) { return sim::NotAvailable("aw_terrain_load_node"); }
int aw_terrain_delete_all(void) { return sim::NotAvailable("aw_terrain_delete_all"); }
int aw_citizen_attributes_by_name(const char*) {
  return sim::NotAvailable("aw_citizen_attributes_by_name");
}
int aw_citizen_attributes_by_number(int) {
  return sim::NotAvailable("aw_citizen_attributes_by_number");
}
int aw_address(int) { return sim::NotAvailable("aw_address"); }
int aw_world_eject(void) { return sim::NotAvailable("aw_world_eject"); }
int aw_world_ejection_add(void) { return sim::NotAvailable("aw_world_ejection_add"); }
int aw_world_ejection_delete(void) { return sim::NotAvailable("aw_world_ejection_delete"); }
int aw_world_ejection_next(void) { return sim::NotAvailable("aw_world_ejection_next"); }
int aw_user_list(void) { return sim::NotAvailable("aw_user_list"); }
