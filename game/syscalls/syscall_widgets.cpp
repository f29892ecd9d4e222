// The game's widget, world and host-service calls. Arguments are script
// handles checked here: a null or wrong-kind object gives the call's empty
// result and changes nothing. Nothing here pauses a VM: the three calls
// that wait for the host leave the VM with the host service, and the
// script pauses itself.
//
// Sections: arguments; widget makers; widget calls; sprites, players, map
// and world; screen, loading and events; host services; dispatch.
#include "game/syscalls/syscall_widgets.h"

#include "render/graphic/graphic.h"
#include "cpci/host/device.h"
#include "cpci/host/hostdialog.h"
#include "cpci/host/thirdparty.h"
#include "game/widgets/ganimation.h"
#include "game/world/gameworldex.h"
#include "game/widgets/gclocklabel.h"
#include "game/widgets/gcountlabel.h"
#include "game/widgets/ghorizonallist.h"
#include "game/widgets/gpicturebutton.h"
#include "game/widgets/gpictureprogressbar.h"
#include "game/outmap/outmap.h"
#include "game/outmap/outmapres.h"
#include "game/widgets/greel.h"
#include "game/syscalls/syscallargs.h"
#include "game/world/tools.h"
#include "image/StringUtils.h"
#include "image/imageset.h"
#include "framework/gamemain.h"
#include "kavro/map/GameMap.h"
#include "kavro/resource/gloading.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/spritescript.h"
#include "kavro/programs/gtl.h"
#include "kavro/programs/gtlmanager.h"
#include "vm/uivm.h"
#include "vm/vmevent.h"
#include "kavro/world/GameView.h"
#include "kavro/world/GameWorld.h"
#include "lib/object.h"
#include "lib/saturate.h"
#include "lib/tags.h"
#include "render/GLGraphics.h"
#include "ui/ggui.h"
#include "ui/gweb.h"

namespace {

// ---------------------------------------------------------------- arguments

using syscallargs::arg;
using syscallargs::give;
using syscallargs::object_of;
using syscallargs::program_of;
using syscallargs::sprite;
using syscallargs::text;

// The canvas as the C-style graphic object that the font functions take, or null while there is no
// canvas. The pointer is borrowed.
_graphic* frame_canvas() {
    CGLGraphics* canvas = GameMain::getGraphicNR();
    return canvas ? reinterpret_cast<_graphic*>(canvas->asObject()) : nullptr;
}

// ---------------------------------------------------------------- widget makers

// Makes the widget over the script's array, registers it and drops the
// maker's reference; the script gets its own handle back, also when the
// widget could not be made.
template <typename Make, typename After>
int make_widget(_uivm* vm, int32_t* a, Make make, After after) {
    _GTL* p = program_of(vm);
    // Without a calling program there is nothing to register the widget with, so this is the one
    // failure here that gives 0 and not the script's handle.
    if (!p)
        return 0;
    _intarr* data = arg<_intarr>(vm, a[0], TAG_INTARR);
    // The maker runs only when a[0] is an int array. A name that fails its check does not stop it.
    UI::GWidget* w = data ? make(p, data, text(vm, a[1])) : nullptr;
    if (w) {
        // Registration has to come before the free below: the maker's reference keeps the widget
        // alive until the interface has its own. The after step also runs while that reference is
        // held.
        UI::GGui::registerWidget(p, w);
        after(w);
        UI::GObject::free(w);
    }
    return a[0];
}

// The three steps that can follow registration. Makers that leave the focus setting as the
// widget's own creation set it pass the first.
void unchanged(UI::GWidget*) {}
void focusable(UI::GWidget* w) { w->setFocusable(1); }
void not_focusable(UI::GWidget* w) { w->setFocusable(0); }

// The lambdas name UI::GWidget* as their return type so that each maker's own class converts to
// the base the template works with. Extra arguments are read from the script's words before the
// maker runs.
int make(_uivm* vm, int number, int32_t* a) {
    switch (number) {
    case SC_NEW_REEL:
        return make_widget(
            vm, a, [](_GTL* p, _intarr* d, _wstring* n) -> UI::GWidget* { return UI::GReel::create(p, d, n); },
            unchanged);
    case SC_NEW_HORIZONTAL_LIST:
        return make_widget(
            vm, a,
            [](_GTL* p, _intarr* d, _wstring* n) -> UI::GWidget* { return UI::GHorizonalList::create(p, d, n); },
            unchanged);
    case SC_NEW_PICTURE_BUTTON: {
        // Either picture may be null when its handle is null or of another kind; the button is
        // still made and receives the null.
        _imageset* background = arg<_imageset>(vm, a[2], TAG_IMAGESET);
        _imageset* icon = arg<_imageset>(vm, a[3], TAG_IMAGESET);
        // Any nonzero word sets the mirror flag, so 2 is passed on as 1.
        const uint8_t mirror = a[4] != 0 ? 1 : 0;
        return make_widget(
            vm, a,
            [&](_GTL* p, _intarr* d, _wstring* n) -> UI::GWidget* {
                // The captures are by reference to locals of this case, which is sound because
                // make_widget calls the lambda before it returns and does not keep it.
                return UI::GPictureButton::create(p, d, n, background, icon, mirror);
            },
            focusable);
    }
    case SC_NEW_CLOCK_LABEL:
        return make_widget(
            vm, a, [](_GTL* p, _intarr* d, _wstring* n) -> UI::GWidget* { return UI::GClockLabel::create(p, d, n); },
            not_focusable);
    case SC_NEW_PICTURE_PROGRESS_BAR: {
        // As with the button, a handle that is not an image set reaches the maker as null and does
        // not cancel the bar.
        _imageset* set = arg<_imageset>(vm, a[2], TAG_IMAGESET);
        const int base = a[3], style = a[4];
        return make_widget(
            vm, a,
            [&](_GTL* p, _intarr* d, _wstring* n) -> UI::GWidget* {
                return UI::GPictureProgressBar::create(p, d, n, set, base, style);
            },
            unchanged);
    }
    case SC_NEW_COUNT_LABEL:
        return make_widget(
            vm, a, [](_GTL* p, _intarr* d, _wstring* n) -> UI::GWidget* { return UI::GCountLabel::create(p, d, n); },
            not_focusable);
    case SC_NEW_ANIMATION: {
        _imageset* set = arg<_imageset>(vm, a[2], TAG_IMAGESET);
        return make_widget(
            vm, a,
            [&](_GTL* p, _intarr* d, _wstring* n) -> UI::GWidget* { return UI::GAnimation::create(p, d, n, set); },
            unchanged);
    }
    default:
        return 0;
    }
}

// A web view over the script's array; 0 when the array or the name fails
// its check. A title that is not a string goes to the host as none.
int make_web_view(_uivm* vm, int32_t* a, bool titled) {
    _GTL* p = program_of(vm);
    _intarr* data = arg<_intarr>(vm, a[0], TAG_INTARR);
    // The name is fetched as a plain object so that a null name, which is allowed, can be told
    // from an object of the wrong kind, which refuses the call.
    _object* name = object_of(vm, a[1]);
    if (!p || !data || (name && name->tag != TAG_WSTRING))
        return 0;
    // a[2] is read only for the titled form, so the untitled call needs just two argument words.
    UI::GWeb* web = UI::GWeb::create(p, data, reinterpret_cast<_wstring*>(name), titled ? text(vm, a[2]) : nullptr);
    if (web) {
        UI::GGui::registerWidget(p, web);
        UI::GObject::free(web);
    }
    // Once the arguments have passed, the script gets its own handle back even if the view could
    // not be created, as with the other widgets.
    return a[0];
}

// ---------------------------------------------------------------- widget calls

// The web view of the calling program the handle names, as a new reference.
UI::GWeb* web_view(_uivm* vm, int handle) {
    UI::GWidget* w = UI::GGui::getClientWidgetByVmAddr(program_of(vm), handle);
    // The type is checked before the downcast, since the handle may name any widget of the
    // program. On a match the looked-up reference passes to the caller, who must free it.
    if (w && w->getType() == UI::GWidget::kWebView)
        return static_cast<UI::GWeb*>(w);
    // A widget of another type still carries a reference that must be dropped. When the handle
    // named no widget at all, this receives null.
    UI::GObject::free(w);
    return nullptr;
}

int web(_uivm* vm, int number, int32_t* a) {
    // The view is held from here to the free at the end, so the cases set a result and break. A
    // return from inside the switch would leak the reference.
    UI::GWeb* w = web_view(vm, a[0]);
    if (!w)
        return 0;
    int result = 0;
    switch (number) {
    case SC_WEB_IS_LOADING: result = w->isLoading(); break;
    case SC_WEB_STOP_LOADING: w->stopLoading(); break;
    // The two load calls share one function; this one passes null where the other passes the
    // message text from a[3].
    case SC_WEB_LOAD_URL: w->loadURL(text(vm, a[1]), a[2], nullptr); break;
    case SC_WEB_LOAD_URL_WITH_MESSAGE: w->loadURL(text(vm, a[1]), a[2], text(vm, a[3])); break;
    case SC_WEB_SET_CLOSE_BUTTON_BOUNDS: w->setCloseButtonBound(a[1], a[2], a[3], a[4]); break;
    case SC_WEB_SET_CLOSE_BUTTON_TEXT: w->setCloseButtonText(text(vm, a[1])); break;
    case SC_WEB_SELECTED_COMMAND:
    // Both numbers do the same thing. The command's reference goes to the script, and the handle
    // is made before the view is released.
    case SC_WEB_SELECTED_COMMAND_2: result = give(vm, reinterpret_cast<_object*>(w->getSelCmd())); break;
    default: break;
    }
    UI::GObject::free(w);
    return result;
}

int set_bounds(_uivm* vm, int32_t* a) {
    UI::GWidget* w = UI::GGui::getClientWidgetByVmAddr(program_of(vm), a[0]);
    if (!w)
        return 0;
    // The four words go to the widget as they come, without the control scale that world_pointer
    // applies to its coordinates.
    w->setBound(a[1], a[2], a[3], a[4]);
    UI::GObject::free(w);
    return 0;
}

// ---------------------------------------------------------------- sprites, players, map and world

int player_at_end(_uivm* vm, int32_t* a) {
    _object* o = object_of(vm, a[0]);
    // A null player counts as finished, so a script that waits for the end does not wait on
    // nothing. An object of another kind gives 0, the same answer as a player still running.
    if (!o)
        return 1;
    if (o->tag != TAG_ANIMATEPLAYER)
        return 0;
    return animateplayer_play_end(reinterpret_cast<_animateplayer*>(o)) ? 1 : 0;
}

int map_size(_uivm* vm) {
    _GameWorld* world = GameMain::getWorldNR();
    // No world, no map or a failed array all give 0, which the script sees as a null array, so it
    // has to test the result before reading it.
    if (!world || !world->map)
        return 0;
    _intarr* size = intarr_create(2);
    if (!size)
        return 0;
    size->data[0] = world->map->width;
    size->data[1] = world->map->height;
    return give(vm, reinterpret_cast<_object*>(size));
}

int world_pointer(int32_t* a) {
    _GameWorld* world = GameMain::getWorldNR();
    if (!world)
        return 0;
    const float scale = GameMain::GetControlScale();
    // The product is formed as a double and then limited to the int range, so a large coordinate
    // cannot overflow. With a control scale of 1.5, x 200 reaches the world as 300.
    const int x = saturate_to_int(static_cast<double>(a[1]) * scale);
    const int y = saturate_to_int(static_cast<double>(a[2]) * scale);
    // The script's event code picks the handler: 144 for a press, 160 for a release, 192 for a
    // drag. Other codes are dropped without an error.
    switch (a[0]) {
    case 144: GameWorld_pointerPressed(world, x, y); break;
    case 160: GameWorld_pointerReleased(world, x, y); break;
    case 192: GameWorld_pointerDragged(world, x, y); break;
    default: break;
    }
    return 0;
}

int sprite_screen_position(_uivm* vm, int32_t* a) {
    _sprite* s = sprite(vm, a[0]);
    _GameWorld* world = GameMain::getWorldNR();
    if (!s || !world || !world->view)
        return 0;
    // The position comes as an array this function owns. It is rewritten in place and given to the
    // script, so every other way out has to free it.
    _intarr* pos = vm_sprite_get_pos(s);
    if (!pos || pos->length < 2) {
        object_free(reinterpret_cast<_object*>(pos));
        return 0;
    }
    const float scale = GameView_getScale(world->view);
    // The draw offset is added before scaling, so it is scaled too: position 100 with offset -40
    // at scale 2 gives 120. The sum is made in doubles, so adding two large ints cannot overflow
    // before the limit is applied.
    pos->data[0] = saturate_to_int((static_cast<double>(world->scrollX) + pos->data[0]) * scale);
    pos->data[1] = saturate_to_int((static_cast<double>(world->scrollY) + pos->data[1]) * scale);
    return give(vm, reinterpret_cast<_object*>(pos));
}

// The byte arguments keep the low 8 bits of their word, signed.
int outside_map(_uivm* vm, int number, int32_t* a) {
    _GameWorld* world = GameMain::getWorldNR();
    // The world stores the map as a plain object, so its tag is checked before the cast. Until
    // SC_OUTMAP_CREATE has set a map, these calls give 0.
    if (!world || !object_has_tag(world->outMap, TAG_OUTMAP))
        return 0;
    auto* map = reinterpret_cast<_OutMap*>(world->outMap);
    switch (number) {
    // The narrowing wraps: 200 arrives as -56, and 256 arrives as 0.
    case SC_OUTMAP_SHOW_BUILD_POINT: OutMap_ShowBuindPoint(map, static_cast<int8_t>(a[0])); return 0;
    case SC_OUTMAP_GO_TO: OutMap_GoToPosition(map, a[0], a[1]); return 0;
    // The point's reference goes to the script, which receives its own array handle.
    case SC_OUTMAP_CENTER: return give(vm, reinterpret_cast<_object*>(OutMap_getCenterPoint(map)));
    case SC_OUTMAP_OPEN_CELL: OutMap_pointerOpenManually(map, a[0], a[1]); return 0;
    case SC_OUTMAP_SET_EXILE: OutMap_setExile(map, static_cast<int8_t>(a[0])); return 0;
    default: return 0;
    }
}

// ---------------------------------------------------------------- screen, loading and events

int loading(int number, _uivm* vm, int32_t* a) {
    GameMain* game = GameMain::getInstance();
    GLoading* overlay = game ? game->loading : nullptr;
    // Without an overlay the state call answers 0, the same as an overlay that is not loading, so
    // a script waiting for loading to finish goes on.
    if (!overlay)
        return 0;
    switch (number) {
    case SC_LOADING_SET_REQUESTS:
        // A handle that is not an int array leaves the overlay's present request list as it was.
        if (_intarr* keys = arg<_intarr>(vm, a[0], TAG_INTARR))
            overlay->setRequestList(keys, a[1]);
        return 0;
    case SC_LOADING_START: overlay->start(); return 0;
    case SC_LOADING_END: overlay->end(); return 0;
    case SC_LOADING_ONGOING: return overlay->isOngoing() ? 1 : 0;
    default: return 0;
    }
}

int is_top_ui(_uivm* vm) {
    _GTL* p = program_of(vm);
    _GTLManager* manager = GameMain::getGTLManagerNR();
    // The whole condition "p && manager" guards the call, so a missing program or manager gives 0.
    // The manager is asked by the program's name, not by its pointer.
    return p && manager ? GTLM_isTopUI(manager, p->name) : 0;
}

// ---------------------------------------------------------------- host services

int host(_uivm* vm, int number, int32_t* a) {
    switch (number) {
    case SC_SHOW_MESSAGE_BOX: setSystemMessageBoxOptions(text(vm, a[0]), text(vm, a[1])); return 0;
    case SC_MESSAGE_BOX_NOOP: showSystemMessageBox(); return 0;
    case SC_NETWORK_REACHABLE: return testNetworkReachability();
    case SC_SHOW_CONFIRM:
        // The calling VM is handed to the host service only when a[3] is exactly 1; otherwise the
        // service gets null and has no VM to wait for it. A button list of the wrong kind goes on
        // as null.
        return showSystemConfirm(text(vm, a[0]), text(vm, a[1]), arg<_objectarr>(vm, a[2], TAG_OBJECTARR),
                                 a[3] == 1 ? vm : nullptr);
    case SC_CHARGE: return chargeUpmp(text(vm, a[0]), a[1]);
    case SC_PARTNER_INVOKE:
    case SC_PARTNER_INVOKE_2:
    // Three numbers lead to the same partner call, and the number used is not passed on, so the
    // partner side sees only the two texts.
    case SC_PARTNER_INVOKE_3: CAndroidThirdparty::thirdPartyInvoke(text(vm, a[0]), text(vm, a[1])); return 0;
    case SC_ADDRESS_BOOK_OPEN: return AddressBook_init();
    case SC_ADDRESS_BOOK_CLOSE: AddressBook_uninit(); return 0;
    // The contacts object is new to the script, so its reference is passed on with give and not
    // kept here.
    case SC_ADDRESS_BOOK_CONTACTS: return give(vm, reinterpret_cast<_object*>(AddressBook_create()));
    case SC_SHARE_INIT:
        return multiPlatformSharing_init(a[0], a[1], text(vm, a[2]), text(vm, a[3]), text(vm, a[4]), text(vm, a[5]),
                                         a[6]);
    case SC_SHARE_UNINIT: multiPlatformSharing_uninit(a[0]); return 0;
    case SC_SHARE_SEND_TEXT: multiPlatformSharing_sendText(a[0], text(vm, a[1])); return 0;
    default: return 0;
    }
}

}  // namespace

// ---------------------------------------------------------------- dispatch

bool syscall_widgets_serves(int number) {
    // The number is compared whole, without the 16-bit mask the outside-map calls use. Keep this
    // list in step with the switch in syscall_widgets and the cases in host(): a number listed
    // here but handled in neither falls through to host() and gives 0.
    switch (number) {
    case SC_NEW_REEL:
    case SC_PLAYER_AT_END:
    case SC_NEW_HORIZONTAL_LIST:
    case SC_NEW_PICTURE_BUTTON:
    case SC_PLAYER_SET_ANIMATE_BY_INDEX:
    case SC_NEW_CLOCK_LABEL:
    case SC_MAP_SIZE:
    case SC_WORLD_POINTER:
    case SC_SPRITE_SET_TIME_TICK:
    case SC_FORMAT_DATE_TIME:
    case SC_NEW_PICTURE_PROGRESS_BAR:
    case SC_CREATE_PVE_NPC:
    case SC_NEW_COUNT_LABEL:
    case SC_NEW_ANIMATION:
    case SC_WIDGET_SET_BOUNDS:
    case SC_NEW_WEB_VIEW:
    case SC_NEW_WEB_VIEW_TITLED:
    case SC_WEB_IS_LOADING:
    case SC_WEB_STOP_LOADING:
    case SC_WEB_LOAD_URL:
    case SC_WEB_LOAD_URL_WITH_MESSAGE:
    case SC_WEB_SET_CLOSE_BUTTON_BOUNDS:
    case SC_WEB_SET_CLOSE_BUTTON_TEXT:
    case SC_WEB_SELECTED_COMMAND:
    case SC_WEB_SELECTED_COMMAND_2:
    case SC_SPRITE_SCREEN_POSITION:
    case SC_OUTMAP_SHOW_BUILD_POINT:
    case SC_OUTMAP_GO_TO:
    case SC_OUTMAP_CENTER:
    case SC_OUTMAP_OPEN_CELL:
    case SC_OUTMAP_SET_EXILE:
    case SC_IMEI_STRING:
    case SC_SPRITE_ADD_UPGRADE_TIP:
    case SC_SET_COLOUR_FILTER:
    case SC_LOADING_SET_REQUESTS:
    case SC_LOADING_START:
    case SC_LOADING_END:
    case SC_LOADING_ONGOING:
    case SC_IS_TOP_UI:
    case SC_POST_EVENT:
    case SC_SHOW_MESSAGE_BOX:
    case SC_MESSAGE_BOX_NOOP:
    case SC_NETWORK_REACHABLE:
    case SC_SHOW_CONFIRM:
    case SC_FONT_HEIGHT:
    case SC_CHARGE:
    case SC_PARTNER_INVOKE:
    case SC_PARTNER_INVOKE_2:
    case SC_PARTNER_INVOKE_3:
    case SC_ADDRESS_BOOK_OPEN:
    case SC_ADDRESS_BOOK_CLOSE:
    case SC_ADDRESS_BOOK_CONTACTS:
    case SC_SHARE_INIT:
    case SC_SHARE_UNINIT:
    case SC_SHARE_SEND_TEXT: return true;
    default: return false;
    }
}

int syscall_widgets(_uivm* vm, int number, int32_t* a) {
    // A missing argument block stops every call, including those that read no arguments, such as
    // SC_MAP_SIZE.
    if (!a)
        return 0;
    switch (number) {
    case SC_NEW_REEL:
    case SC_NEW_HORIZONTAL_LIST:
    case SC_NEW_PICTURE_BUTTON:
    case SC_NEW_CLOCK_LABEL:
    case SC_NEW_PICTURE_PROGRESS_BAR:
    case SC_NEW_COUNT_LABEL:
    // The makers share one branch here and are told apart again by number inside make(), so a new
    // widget needs a case in both places.
    case SC_NEW_ANIMATION: return make(vm, number, a);
    case SC_WIDGET_SET_BOUNDS: return set_bounds(vm, a);
    case SC_NEW_WEB_VIEW: return make_web_view(vm, a, false);
    case SC_NEW_WEB_VIEW_TITLED: return make_web_view(vm, a, true);
    case SC_WEB_IS_LOADING:
    case SC_WEB_STOP_LOADING:
    case SC_WEB_LOAD_URL:
    case SC_WEB_LOAD_URL_WITH_MESSAGE:
    case SC_WEB_SET_CLOSE_BUTTON_BOUNDS:
    case SC_WEB_SET_CLOSE_BUTTON_TEXT:
    case SC_WEB_SELECTED_COMMAND:
    case SC_WEB_SELECTED_COMMAND_2: return web(vm, number, a);
    case SC_PLAYER_AT_END: return player_at_end(vm, a);
    case SC_PLAYER_SET_ANIMATE_BY_INDEX:
        // The player is set only when the handle passes the tag check; the script gets 0 in both
        // cases and no sign of a refusal.
        if (auto* player = arg<_animateplayer>(vm, a[0], TAG_ANIMATEPLAYER))
            animateplayer_set_animate_by_index(player, a[1]);
        return 0;
    case SC_MAP_SIZE: return map_size(vm);
    case SC_WORLD_POINTER: return world_pointer(a);
    case SC_SPRITE_SET_TIME_TICK:
        // Only the sprite is required. A text or image set that fails its check is passed on as
        // null, and the call still goes ahead.
        if (_sprite* s = sprite(vm, a[0]))
            vm_sprite_set_timeTick(s, text(vm, a[1]), a[2], a[3], a[4], a[5], arg<_imageset>(vm, a[6], TAG_IMAGESET),
                                   a[7]);
        return 0;
    case SC_FORMAT_DATE_TIME:
        // The formatted string is given to the script along with its reference, so nothing has to
        // be freed here.
        return give(vm, reinterpret_cast<_object*>(
                            StringUtils::FormatIntToDateTime(a[0], text(vm, a[1]), text(vm, a[2]), text(vm, a[3]))));
    case SC_SPRITE_SCREEN_POSITION: return sprite_screen_position(vm, a);
    case SC_CREATE_PVE_NPC:
        if (_GameWorld* world = GameMain::getWorldNR())
            GameWorldEx_createPveNpc(world, object_of(vm, a[0]));
        return 0;
    case SC_OUTMAP_SHOW_BUILD_POINT:
    case SC_OUTMAP_GO_TO:
    case SC_OUTMAP_CENTER:
    case SC_OUTMAP_OPEN_CELL:
    case SC_OUTMAP_SET_EXILE: return outside_map(vm, number, a);
    case SC_IMEI_STRING: return give(vm, reinterpret_cast<_object*>(tools_createStringWithIMEI()));
    case SC_SPRITE_ADD_UPGRADE_TIP:
        if (_sprite* s = sprite(vm, a[0]))
            vm_sprite_addUpgradeTip(s, arg<_imageset>(vm, a[1], TAG_IMAGESET), a[2], a[3], a[4]);
        return 0;
    case SC_SET_COLOUR_FILTER:
        // The filter is set on the shared frame canvas, so it is not limited to the calling
        // program's own drawing.
        if (CGLGraphics* canvas = GameMain::getGraphicNR())
            canvas->setColorFilter(a[0]);
        return 0;
    case SC_LOADING_SET_REQUESTS:
    case SC_LOADING_START:
    case SC_LOADING_END:
    case SC_LOADING_ONGOING: return loading(number, vm, a);
    case SC_IS_TOP_UI: return is_top_ui(vm);
    case SC_POST_EVENT:
        // The event must be queued before the cycle below, so that this very pass can find it. The
        // cycle runs inside the system call, before control returns to the calling script.
        addEvent(a[0], a[1]);
        vmeventcycle();
        return 0;
    case SC_FONT_HEIGHT: {
        _graphic* g = frame_canvas();
        // Without a canvas the height is 0, so a script that divides by it or steps lines with it
        // must allow for that.
        return g ? graphic_get_setting_font_height(g) : 0;
    }
    // The host calls have no cases in this switch, so every number not matched above arrives here,
    // and host() answers 0 for those it does not know.
    default: return host(vm, number, a);
    }
}
