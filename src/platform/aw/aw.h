// Temporary: the first calls of the SDK stand-in (replaced by the full stand-in).
#pragma once

typedef void (*AW_EVENT_HANDLER)(void);
typedef void (*AW_CALLBACK_HANDLER)(int rc);

int aw_init(int build);
int aw_term(void);
int aw_wait(int milliseconds);
int aw_event_set(int event, AW_EVENT_HANDLER handler);
int aw_callback_set(int callback, AW_CALLBACK_HANDLER handler);
