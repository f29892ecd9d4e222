// Files of the writable folder as the resource manager keeps them: opened
// without following symbolic links, and written through a temporary file in
// the same folder that is renamed into place, so a failed write leaves the
// old file whole and a planted link is never written through.
#pragma once

struct _wstring;
struct _bytearr;

// 1 when the path names a regular file (a link is not one).
int resfile_exists(_wstring* path);
// The whole file, or null (missing, a link, unreadable, too large).
_bytearr* resfile_read(_wstring* path);
// 1 when every byte reached the file; 0 otherwise (nothing replaced).
int resfile_write(_wstring* path, const void* bytes, int count);
// Removes the file (a link itself, never its target); missing is no error.
void resfile_remove(_wstring* path);
