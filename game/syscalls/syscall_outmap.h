// The game's system calls for the skin painters, sprites, the role's chases
// and walks, net players, the outside map, the world's draw offset and the
// farm. The game's hook (syscall_ex) hands these numbers here.
#pragma once

#include <cstdint>

struct _uivm;

enum GameOutMapCall {
    SC_PAINTER_SET_TAB_WINDOW = 0x5610,
    SC_PAINTER_SET_QUALITY_PICTURE = 0x5611,
    SC_PAINTER_SET_TAB_SELECTED = 0x5612,
    SC_PAINTER_SET_CLIP_PICTURE = 0x5613,
    SC_PAINTER_SET_CORNERS = 0x5614,
    SC_PAINTER_SET_PICTURE_BORDER = 0x5615,
    SC_PAINTER_SET_LINE_BORDER = 0x5616,
    SC_PAINTER_SET_BORDER_SPARE_FLAG = 0x5617,
    SC_PAINTER_SET_PICTURE = 0x5618,
    SC_PAINTER_SET_TWINKLE = 0x5619,
    SC_PAINTER_SET_BACK_COLOUR = 0x561A,
    SC_PAINTER_SET_MODE_COLOUR = 0x561B,
    SC_PAINTER_SET_TEXT = 0x561C,
    SC_PAINTER_SET_IMAGE_NUMBER = 0x561D,
    SC_PAINTER_SET_BORDER_LINES = 0x561E,
    SC_PAINTER_SET_PICTURE_SIZE = 0x561F,
    SC_FIND_NPC_BY_QUEST_ID = 0x5677,
    SC_SPRITE_QUEST_ID = 0x5678,
    SC_SPRITE_AT_POINT = 0x5679,
    SC_ROLE_WALK_TO_SCREEN_POINT = 0x5698,
    SC_CREATE_NET_PLAYER = 0x5699,
    SC_DESTROY_SPRITE = 0x569A,
    SC_ROLE_CHASE_POSITION = 0x569C,
    SC_ROLE_CHASE_SPRITE = 0x569D,
    SC_OUTMAP_SHOW = 0x6000,
    SC_OUTMAP_CREATE = 0x6001,
    SC_SET_DRAW_OFFSET = 0x6002,
    SC_DRAW_OFFSET = 0x6003,
    SC_SET_FARM_SHOWN = 0x6004,
    SC_SET_WORLD_CREATED = 0x6005,
    SC_FARM_INFO = 0x6007,
    SC_SET_NEED_REC_EVENT = 0x6008,
    SC_SET_BUILDING = 0x6009,
    SC_NPC_RECORDS = 0x6010,
};

// True when the number is one of the calls above.
bool syscall_outmap_serves(int number);
// The call's result; 0 for a number it does not serve.
int syscall_outmap(_uivm* vm, int number, int32_t* arguments);
