// The game's system calls for its widgets, the web view, a few sprite, map
// and world operations, the colour filter, the loading overlay, posting VM
// events and the host's services (message and confirm boxes, network
// state, payment, partner requests, the address book and sharing). The
// game's hook (syscall_ex) hands these numbers here.
#pragma once

#include <cstdint>

struct _uivm;

enum GameWidgetCall {
    SC_NEW_REEL = 0x601A,
    SC_PLAYER_AT_END = 0x601B,
    SC_NEW_HORIZONTAL_LIST = 0x601C,
    SC_NEW_PICTURE_BUTTON = 0x6020,
    SC_PLAYER_SET_ANIMATE_BY_INDEX = 0x6021,
    SC_NEW_CLOCK_LABEL = 0x6022,
    SC_MAP_SIZE = 0x6023,
    SC_WORLD_POINTER = 0x6024,
    SC_SPRITE_SET_TIME_TICK = 0x6025,
    SC_FORMAT_DATE_TIME = 0x6026,
    SC_NEW_PICTURE_PROGRESS_BAR = 0x6027,
    SC_CREATE_PVE_NPC = 0x6029,
    SC_NEW_COUNT_LABEL = 0x602B,
    SC_NEW_ANIMATION = 0x602C,
    SC_NEW_WEB_VIEW = 0x602D,
    SC_WIDGET_SET_BOUNDS = 0x602E,
    SC_WEB_IS_LOADING = 0x602F,
    SC_WEB_STOP_LOADING = 0x6030,
    SC_WEB_LOAD_URL = 0x6031,
    SC_WEB_SET_CLOSE_BUTTON_BOUNDS = 0x6032,
    SC_WEB_SET_CLOSE_BUTTON_TEXT = 0x6033,
    SC_NEW_WEB_VIEW_TITLED = 0x6034,
    SC_WEB_LOAD_URL_WITH_MESSAGE = 0x6035,
    SC_WEB_SELECTED_COMMAND = 0x6036,
    SC_WEB_SELECTED_COMMAND_2 = 0x6037,
    SC_SPRITE_SCREEN_POSITION = 0x6097,
    SC_OUTMAP_SHOW_BUILD_POINT = 0x6098,
    SC_OUTMAP_GO_TO = 0x6099,
    SC_OUTMAP_CENTER = 0x609A,
    SC_IMEI_STRING = 0x609B,
    SC_OUTMAP_OPEN_CELL = 0x609C,
    SC_SPRITE_ADD_UPGRADE_TIP = 0x609E,
    SC_OUTMAP_SET_EXILE = 0x609F,
    SC_SET_COLOUR_FILTER = 0x60B0,
    SC_LOADING_SET_REQUESTS = 0x60B2,
    SC_LOADING_START = 0x60B3,
    SC_LOADING_END = 0x60B4,
    SC_LOADING_ONGOING = 0x60B5,
    SC_IS_TOP_UI = 0x60B6,
    SC_POST_EVENT = 0x60C0,
    SC_SHOW_MESSAGE_BOX = 0x60D0,
    SC_MESSAGE_BOX_NOOP = 0x60D1,
    SC_NETWORK_REACHABLE = 0x60D2,
    SC_SHOW_CONFIRM = 0x60D3,
    SC_FONT_HEIGHT = 0x60D4,
    SC_CHARGE = 0x60D5,
    SC_PARTNER_INVOKE = 0x6110,
    SC_PARTNER_INVOKE_2 = 0x6111,
    SC_PARTNER_INVOKE_3 = 0x6116,
    SC_ADDRESS_BOOK_OPEN = 0x6117,
    SC_ADDRESS_BOOK_CLOSE = 0x6118,
    SC_ADDRESS_BOOK_CONTACTS = 0x6119,
    SC_SHARE_INIT = 0x6141,
    SC_SHARE_UNINIT = 0x6142,
    SC_SHARE_SEND_TEXT = 0x6143,
};

// True when the number is one of the calls above.
bool syscall_widgets_serves(int number);
// The call's result; 0 for a number it does not serve.
int syscall_widgets(_uivm* vm, int number, int32_t* arguments);
