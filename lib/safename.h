// The one check for names that come from outside (the server, scripts,
// resource files) before any path is built from them: a name must be one
// plain component. Anything else is treated as not found by the callers.
#pragma once

struct _wstring;

// 1 for a plain component: not empty, no "/" or "\", no "..", no leading
// dot, no NUL or other control character; else 0 (also for null).
int safename_is_plain(const char* utf8);
int safename_is_plain_w(_wstring* name);
