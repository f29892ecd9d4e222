// The game's object hooks and its tag table.
#include "game/base/objectex.h"

#include "lib/memory.h"
#include "lib/string.h"

namespace {

struct Entry {
    uint16_t tag;
    GameObjectDestructor destroy;
};

// Every tag the hook destroys. The sprite kinds, panel items, outside map
// and resource points register their destructors when they are built, the
// game world and view when one is made.
Entry g_table[] = {
    {TAG_GAMEROLE, nullptr},       {TAG_GAMENETPLAYER, nullptr}, {TAG_GAMENPC, nullptr},
    {TAG_GAMEEXIT, nullptr},       {TAG_GAMEPET, nullptr},       {TAG_GAMECARRIER, nullptr},
    {TAG_GAMEGATHER, nullptr},     {TAG_GAMETRACK, nullptr},     {TAG_GAMEPANELITEMDATA, nullptr},
    {TAG_GAMEPANELITEM, nullptr},  {TAG_GAMEWORLDEX, nullptr},   {TAG_GAMEVIEWEX, nullptr},
    {TAG_OUTMAP, nullptr},         {TAG_GAMEFARM, nullptr},      {TAG_RESPOINT, nullptr},
};

Entry* find(uint16_t tag) {
    for (Entry& e : g_table)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

}  // namespace

GameObjectDestructor objectex_destructor(uint16_t tag) {
    Entry* e = find(tag);
    return e ? e->destroy : nullptr;
}

void objectex_set_destructor(uint16_t tag, GameObjectDestructor destroy) {
    if (Entry* e = find(tag))
        e->destroy = destroy;
}

int objectex_is_game_tag(uint16_t tag) { return find(tag) ? 1 : 0; }

int objectex_free(_object* object) {
    if (!object)
        return -1;
    if (object->count != 0)
        return static_cast<int16_t>(object->count);
    if (GameObjectDestructor destroy = objectex_destructor(object->tag))
        destroy(object);
    return 0;
}

_wstring* objectex_to_string(_object* object) {
    if (!object)
        return string_create4("null");
    return string_concat3("unknown object: ", static_cast<int16_t>(object->tag));
}
