// The one check for names that come from outside (the server, scripts,
// resource files) before any path is built from them: a name must be one
// plain component. Anything else is treated as not found by the callers.
#pragma once

struct _wstring;

// 1 for a plain component: not empty, no "/" or "\", no "..", no leading
// dot, no NUL or other control character (C0, DEL or C1), no line or
// paragraph separator; else 0 (also for null). The byte form also refuses
// anything that is not strict UTF-8 (overlong forms, stray continuation
// bytes, surrogates), since the engine's lenient decoder would turn such
// bytes into other characters, "/" and "." among them; the string form
// refuses a surrogate that is not half of a pair.
int safename_is_plain(const char* utf8);
int safename_is_plain_w(_wstring* name);
