// The game's small free functions: sprite keys, rectangle tests, screen
// margins, the stream UTF reader, string joining, the role's movement stamp,
// the device identity, and the handlers and senders of the older map and
// unit messages. The role, the system calls and the script VM use them.
#pragma once

#include <cstdint>

struct _longger;
struct _intarr;
struct _wstring;
struct _vector;
struct _object;
struct _InputStream;
struct _UASegment;

// What the movement stamp reads and writes: the role's last reported
// position and the time of that report.
struct GameRoleReport {
    int32_t lastTime;
    int32_t lastX;
    int32_t lastY;
};

// ------------------------------------------------------------ in use
// A new time stamp for the report when (x, y) differs from the last
// reported position; the direction is not used. A null report does nothing.
void tools_sendPosition(GameRoleReport* report, int direction, int x, int y);
_wstring* tools_createStringWithIMEI();
// Called by the VM after each store into a quest VM's static variable.
void tools_sendSyncVMVarialbe();

// ------------------------------------------------------------ sprite keys
_longger* tools_get_sprite_key(int type, int id);
int tools_get_sprite_keyid(_longger* key);
int tools_get_sprite_keytype(_longger* key);

// ------------------------------------------------------------ rectangles and numbers
int tools_rect_in(int x, int y, int w, int h, int px, int py);
int tools_rect_contain(int x, int y, int w, int h, int x2, int y2, int w2, int h2);
// {x, y, width, height} of the overlap; a negative width or height means
// the two do not overlap.
_intarr* tools_rect_getIntersection(int x1, int y1, int w1, int h1, int x2, int y2, int w2, int h2);
int tools_gcd(int a, int b);
int tools_get_x_margin(int screenWidth);
int tools_get_y_margin(int height, int used);
int tools_get_form_height();

// ------------------------------------------------------------ strings
_object* tools_get_global_object(const char* name);
// A 16-bit byte count and the modified UTF-8 bytes; null when the bytes
// are cut off or a form is broken, and at a lead byte from 0xF0.
_wstring* tools_read_utf(_InputStream* stream);
// The entries joined with line ends, up to the first null or empty entry.
_wstring* tools_mergeString2(_vector* strings);

// ------------------------------------------------------------ older messages
void tools_recvAllowGomap(_UASegment* segment);
void tools_sendLoadMapFinished(int value);
void tools_requestWholeMove();
void tools_recvExitUnit();
void tools_processUnitView();
// The older unit list: an unsigned byte n, then n entries {int a, int id,
// byte, string name, int x, int y, short image, int}, each an NPC with that
// image, name (its head string) and position. Reading stops at the first
// entry that is not all there; the number of NPCs made is returned.
int tools_recvMultiUnitView(_UASegment* segment);
