/*
 * Keeps one flag that aw_init sets and aw_term clears; while it is clear, the other calls return
 * 444.
 */
#include "platform/aw/aw.h"
namespace { bool g_init = false; }
int aw_init(int) { if (g_init) return 0; g_init = true; return 0; }
int aw_term(void) { g_init = false; return 0; }
int aw_wait(int) { return g_init ? 0 : 444; }
int aw_event_set(int, AW_EVENT_HANDLER) { return g_init ? 0 : 444; }
int aw_callback_set(int, AW_CALLBACK_HANDLER) { return g_init ? 0 : 444; }
