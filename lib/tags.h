// The table of every runtime type tag in the system. One list; the enum and
// the "is this tag the engine's own" test are generated from it.
#pragma once

#include <cstdint>

// X(name, value)
#define KAVRO_TAG_LIST(X)                    \
    X(TAG_BLOCK, 0x5500)                     \
    X(TAG_BYTE2, 0x5501)                     \
    X(TAG_BYTE, 0x5502)                      \
    X(TAG_SHORT, 0x5503)                     \
    X(TAG_INTEGER, 0x5504)                   \
    X(TAG_LONGGER, 0x5505)                   \
    X(TAG_BOOLEANARR, 0x5506)                \
    X(TAG_BYTEARR, 0x5507)                   \
    X(TAG_SHORTARR, 0x5508)                  \
    X(TAG_INTARR, 0x5509)                    \
    X(TAG_OBJECTARR, 0x550A)                 \
    X(TAG_WSTRING, 0x5510)                   \
    X(TAG_VECTOR, 0x5511)                    \
    X(TAG_HASHTABLE, 0x5512)                 \
    X(TAG_INPUTSTREAM, 0x5513)               \
    X(TAG_OUTPUTSTREAM, 0x5514)              \
    X(TAG_SORTHASHTABLE, 0x5515)             \
    X(TAG_UIVM, 0x5520)                      \
    X(TAG_VMDEBUG, 0x5521)                   \
    X(TAG_BREAKPOINT, 0x5522)                \
    X(TAG_THREAD, 0x5523)                    \
    X(TAG_SEMAPHORE, 0x5524)                 \
    X(TAG_TIMER, 0x5525)                     \
    X(TAG_WINDOW, 0x5526)                    \
    X(TAG_HTTP, 0x5527)                      \
    X(TAG_SOCKET, 0x5528)                    \
    X(TAG_LOCK, 0x5529)                      \
    X(TAG_UASEGMENT, 0x552A)                 \
    X(TAG_KEYMAKER, 0x552B)                  \
    X(TAG_RUKIMAGE, 0x5530)                  \
    X(TAG_PNGIMAGE, 0x5531)                  \
    X(TAG_IMAGE, 0x5532)                     \
    X(TAG_GRAPHIC, 0x5533)                   \
    X(TAG_RGBIMAGE, 0x5534)                  \
    X(TAG_IMAGESET, 0x5535)                  \
    X(TAG_GAMEPACKAGE, 0x5541)               \
    X(TAG_GAMEMAP, 0x5542)                   \
    X(TAG_LANDFORMIMAGE, 0x5543)             \
    X(TAG_MAPDATA, 0x5544)                   \
    X(TAG_MINIMAP, 0x5545)                   \
    X(TAG_PENDINGDRAWITEM, 0x5546)           \
    X(TAG_GAMEVIEW, 0x5547)                  \
    X(TAG_FILEINFO, 0x5550)                  \
    X(TAG_ANIMATECACHE, 0x5554)              \
    X(TAG_RESMONITOR, 0x5555)                \
    X(TAG_GAMEWORLD, 0x5560)                 \
    X(TAG_GTL, 0x5561)                       \
    X(TAG_SOUNDENGINE, 0x556A)               \
    X(TAG_EQUIPMENTS, 0x5571)                \
    X(TAG_EQUIPMENTSET, 0x5572)              \
    X(TAG_EQUIPMENTANIMATEMAP, 0x5573)       \
    X(TAG_RUKANIMATESET, 0x5574)             \
    X(TAG_QUEST, 0x5575)                     \
    X(TAG_ANIMATEPLAYER, 0x5576)             \
    X(TAG_GAMESEPARATEANIMATE, 0x5577)       \
    X(TAG_WAYPOINTINFO, 0x5578)              \
    X(TAG_FLYINGSTRINGINFO, 0x5579)          \
    X(TAG_LOADITEM, 0x5580)                  \
    X(TAG_DOWNLOADPACKAGE, 0x5582)           \
    X(TAG_RUKPARTICLEEFFECTSET, 0x5583)      \
    X(TAG_RUKPARTICLEEFFECTPLAYER, 0x5584)   \
    X(TAG_RUKPARTICLEEFFECTMANAGER, 0x5585)  \
    X(TAG_RUKPARTICLE, 0x5586)               \
    X(TAG_RUKPARTICLEEFFECT, 0x5587)         \
    X(TAG_PLAYERLIST, 0x5588)                \
    X(TAG_RUKPARTICLESET, 0x5589)            \
    X(TAG_PARTICLEEFFECTPLAYER, 0x558A)      \
    X(TAG_GLGRAPHICS, 0x5590)                \
    X(TAG_TRACK, 0x6680)                     \
    X(TAG_TRACKSET, 0x6681)

// The game layer's tags: destroyed through the process object's hook.
#define KAVRO_GAME_TAG_LIST(X)               \
    X(TAG_GAMEROLE, 0x5633)                  \
    X(TAG_GAMENETPLAYER, 0x5635)             \
    X(TAG_GAMENPC, 0x5636)                   \
    X(TAG_GAMEEXIT, 0x5637)                  \
    X(TAG_GAMEPET, 0x5638)                   \
    X(TAG_GAMECARRIER, 0x563A)               \
    X(TAG_GAMEGATHER, 0x563B)                \
    X(TAG_GAMETRACK, 0x563C)                 \
    X(TAG_GAMEPANELITEMDATA, 0x563D)         \
    X(TAG_GAMEPANELITEM, 0x563E)             \
    X(TAG_GAMEWORLDEX, 0x5640)               \
    X(TAG_GAMEVIEWEX, 0x5641)                \
    X(TAG_OUTMAP, 0x5650)                    \
    X(TAG_GAMEFARM, 0x5652)                  \
    X(TAG_RESPOINT, 0x5654)                  \
    X(TAG_FORM, 0x8888)

// The fixed uint16_t base keeps a tag at two bytes and lets it hold values above 0x7FFF: TAG_FORM
// is 0x8888 (34952), which a signed 16-bit type could not represent. A list value above 0xFFFF
// would fail to compile. The enum is unscoped, so the names are visible without a prefix and
// convert implicitly to uint16_t, the parameter type of tag_is_engine_destroyed. A repeated name
// is a compile error, but two names with the same value are accepted silently, so a new entry's
// number has to be checked against both lists by hand.
enum KavroTag : uint16_t {
// Turns one list entry into one enumerator: X(TAG_WSTRING, 0x5510) becomes TAG_WSTRING = 0x5510,
// with the comma included. That comma separates neighbouring entries and also joins the end of the
// first list to the start of the second; the one left after TAG_FORM is legal in an enum. Since
// each value is written out, reordering entries or leaving gaps changes no tag.
#define KAVRO_TAG_ENUM(name, value) name = value,
    // Both lists expand into the same enum, so a name may appear in only one of them. Moving an
    // entry across keeps its number but changes which side of the engine/game split it falls on.
    // That split can't be replaced by a numeric range check: TAG_TRACK (0x6680) is an engine tag
    // yet lies above TAG_GAMEROLE (0x5633) and below TAG_FORM (0x8888), both game tags.
    KAVRO_TAG_LIST(KAVRO_TAG_ENUM) KAVRO_GAME_TAG_LIST(KAVRO_TAG_ENUM)
#undef KAVRO_TAG_ENUM
};

// 1 when the engine itself destroys objects of this tag (the first list).
int tag_is_engine_destroyed(uint16_t tag);
