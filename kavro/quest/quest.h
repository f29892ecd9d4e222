// Quests: small scripts of their own kept in one list in the engine
// configuration, cycled when an event of their mask happened in the tick,
// with the quest library the quest scripts call (0x4000-0x4FFF) and the
// translation of quest texts into the UI's rich-text markup. Used by the
// engine's quest calls, the world cycle and the game main object's reset.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _uivm;
struct _wstring;

struct _Quest {
    _object head;
    _intarr* name;       // counted, may be null; passed on, never read
    _intarr* text;       // counted, may be null
    int32_t id;
    int32_t kind;        // 1: a scene quest
    uint8_t state;       // 0: inactive
    _uivm* vm;           // counted, or null for a quest without a script
    int32_t eventMask;
    _intarr* eventData;  // three ints
};

// Quest event word bits.
constexpr int kQuestEventTick = 1;
constexpr int kQuestEventNpcTouch = 4;
constexpr int kQuestEventUiAdded = 32;
constexpr int kQuestEventClosed = 64;

// The list; each returns or takes what the names say. Image bytes are a
// script image, stored (gzip) or inflated.
_Quest* Quest_addQuest(int id, int kind, _intarr* name, _intarr* text, _bytearr* image);
_Quest* Quest_addQuest1(int id, int kind, _intarr* name, _intarr* text);
void Quest_removeQuest(int id);
void Quest_clearSceneQuests();
void Quest_clear();
// A new reference, or null; with any 0 only a quest whose state is not 0.
_Quest* Quest_findQuest(int id, int any);
int Quest_updateQuestEtf(int id, _bytearr* image);

void Quest_setState(_Quest* quest, int state);
int Quest_getState(_Quest* quest);
void Quest_setQuestEventMask(_Quest* quest, int mask);
void Quest_setEventMask(int bits);
void Quest_cycle();

// Static words of a quest's VM. An address names static (address &
// 0x3FFFFFF) of module (address >> 26) & 0xF; one that lies outside the
// statics (or has bit 31 set) is neither read nor written.
int Quest_getVariableValue(_Quest* quest, int address);
void Quest_setVariableValue(int id, int address, int value);

// A new string, or null when a variable or item-count reference names an
// id without a quest.
_wstring* Quest_translateText(int id, _wstring* text);
_wstring* Quest_getText(_Quest* quest, int handle);

void Quest_touchNpc(int npcId, int value);
int Quest_interact(_Quest* quest, int value);
int Quest_getTargetStatus(_Quest* quest, int n);
void Quest_eventClosed(_Quest* quest, _intarr* data);
_integer* Quest_getInt(_object* ignored, int value);

// The quest library: the owner of the calling VM (a quest, a program or
// null), the number and the argument words.
int Quest_syscall(_object* owner, int number, int32_t* arguments);

// Registers how TAG_QUEST records are freed (also done on first create).
void quest_register_kind();
