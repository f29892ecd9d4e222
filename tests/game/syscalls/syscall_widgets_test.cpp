// The game's widget, world and host-service calls without a host: widget
// makers (handle back, type, focus, registration, refusals), widget and
// player calls, posting an event, and the host calls' neutral answers when
// no host is there.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "render/graphic/graphic.h"
#include "cpci/host/hostdialog.h"
#include "game/widgets/ganimation.h"
#include "game/gamemainex.h"
#include "game/outmap/outmap.h"
#include "game/syscalls/syscall_widgets.h"
#include "game/syscalls/syscallex.h"
#include "image/imageset.h"
#include "framework/gamemain.h"
#include "kavro/map/GameMap.h"
#include "kavro/resource/gloading.h"
#include "render/GLGraphics.h"
#include "kavro/world/GameView.h"
#include "kavro/world/GameWorld.h"
#include "tests/game/widgets/widget_draw.h"
#include "tests/ui/ui_fixture.h"

namespace {

// Calls go through syscall_ex, the way a script's would, with p_ as the calling program. Objects
// made for a test are owned by objects_, and widgets are handed to the base fixture through
// owned_.
class WidgetCallTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        p_ = loadUi("");
    }
    // The objects' references are given back before the base fixture takes down the program whose
    // VM holds their handles.
    void TearDown() override {
        for (_object* o : objects_)
            object_free(o);
        UiTest::TearDown();
    }
    // A permanent handle for an object the test keeps.
    int handle(_object* o) {
        // The list takes over the caller's reference, so an object passed in must come with one to
        // give away.
        objects_.push_back(o);
        return uivm_realize(p_->vm, uivm_makeTempObject(p_->vm, o));
    }
    // Adds a reference for objects_ to free, because array() keeps its own.
    int data(int n) { return handle(object_addref(reinterpret_cast<_object*>(array(n)))); }
    // Uses the program's VM unless another is given, which lets a test call as a different kind of
    // owner. Words the test leaves out are passed as zero.
    int call(int number, std::vector<int32_t> words, _uivm* vm = nullptr) {
        words.resize(16, 0);
        return syscall_ex(vm ? vm : p_->vm, number, words.data());
    }
    std::string textOf(int h) {
        _object* o = uivm_followPointer(p_->vm, h);
        if (!o || o->tag != TAG_WSTRING)
            return "<not a string>";
        // The converted text is a separate allocation, copied into the result and released here. A
        // failed conversion reads as empty text.
        char* c = string_to_char(reinterpret_cast<_wstring*>(o));
        std::string r = c ? c : "";
        Memory_Free(c);
        return r;
    }
    UI::GWidget* found(int h) {
        UI::GWidget* w = UI::GGui::getClientWidgetByVmAddr(p_, h);
        // The lookup returns a counted reference. Putting it in owned_ keeps the widget valid for
        // the rest of the test and has it released at the end.
        if (w)
            owned_.push_back(w);
        return w;
    }

    _GTL* p_ = nullptr;
    std::vector<_object*> objects_;
};

TEST_F(WidgetCallTest, MakersReturnTheirHandleWithTypeAndFocus) {
    _imageset* set = gwtest::uniform(8, 10, 12);
    const int setHandle = handle(reinterpret_cast<_object*>(set));
    struct Case {
        // The length is the shortest data array the maker accepts; the second half of the loop
        // tries one element less.
        int number, length;
        std::vector<int32_t> extra;
        int type;
        int focusable;  // -1: as the constructor left it
    } cases[] = {
        {SC_NEW_REEL, 63, {}, UI::GWidget::kContainer, -1},
        {SC_NEW_HORIZONTAL_LIST, 58, {}, UI::GWidget::kContainer, -1},
        {SC_NEW_PICTURE_BUTTON, 60, {setHandle, setHandle, 1}, UI::GWidget::kButton, 1},
        {SC_NEW_CLOCK_LABEL, 59, {}, UI::GWidget::kClockLabel, 0},
        {SC_NEW_PICTURE_PROGRESS_BAR, 56, {setHandle, 0, 2}, UI::GWidget::kPictureProgressBar, -1},
        {SC_NEW_COUNT_LABEL, 58, {}, UI::GWidget::kCountLabel, 0},
        {SC_NEW_ANIMATION, 62, {setHandle}, UI::GWidget::kAnimation, -1},
    };
    for (const Case& c : cases) {
        const int h = data(c.length);
        // Starts the element at the opposite of the expected value, so 1 begins as 0 and 0 begins
        // as 1. A maker that forgot to set it would then fail.
        reinterpret_cast<_intarr*>(uivm_followPointer(p_->vm, h))->data[UI::kWdFocusable] = 1 - c.focusable;
        // The common arguments come first, the data handle and a zero, and the maker's own follow
        // them.
        std::vector<int32_t> words = {h, 0};
        words.insert(words.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(call(c.number, words), h) << std::hex << c.number;
        UI::GWidget* w = found(h);
        ASSERT_NE(w, nullptr) << std::hex << c.number;
        EXPECT_EQ(w->getType(), c.type);
        EXPECT_EQ(w->vm(UI::kWdType), c.type);
        EXPECT_NE(w->getId(), 0) << "registered";
        // Rows with -1 make no claim about focus, so they are passed over.
        if (c.focusable >= 0) {
            EXPECT_EQ(w->isFocusable(), c.focusable == 1) << std::hex << c.number;
        }
        EXPECT_EQ(w->GetRef(), 2) << "the program's table and this test hold it";

        // An array too short, or a string as data: nothing made, the handle back.
        const int shortData = data(c.length - 1);
        words[0] = shortData;
        // Here a refusal gives back the same handle as a success, so the result alone cannot show
        // whether a widget exists; the lookup does.
        EXPECT_EQ(call(c.number, words), shortData);
        EXPECT_EQ(found(shortData), nullptr);
        const int text = handle(reinterpret_cast<_object*>(string_create4("x")));
        words[0] = text;
        EXPECT_EQ(call(c.number, words), text);
    }
}

TEST_F(WidgetCallTest, AQuestVmMakesNoWidget) {
    auto* quest = object_create(TAG_QUEST, 64);
    auto* vm = reinterpret_cast<_uivm*>(object_create(TAG_UIVM, sizeof(_uivm)));
    // The VM belongs to a quest object instead of a UI program, and questVm marks it as such.
    vm->owner = quest;
    vm->questVm = 2;
    const int h = data(60);
    // For such a VM the answer is 0, not the handle that a UI program gets back even on a refusal.
    for (int number : {SC_NEW_REEL, SC_NEW_PICTURE_BUTTON, SC_NEW_CLOCK_LABEL, SC_NEW_ANIMATION, SC_IS_TOP_UI})
        EXPECT_EQ(call(number, {h}, vm), 0) << std::hex << number;
    EXPECT_EQ(found(h), nullptr);
    // The VM goes before the quest, so its owner still exists while it is being freed.
    object_free(reinterpret_cast<_object*>(vm));
    object_free(quest);
}

TEST_F(WidgetCallTest, BoundsPlayersAndTheWorldWithoutOne) {
    const int h = data(UI::kWidgetDataLength);
    // Made directly instead of by a call, so the bounds call is tested on a plain widget. It has
    // to be registered, because calls find widgets by their handle.
    UI::GWidget* w = UI::GWidget::create(p_, reinterpret_cast<_intarr*>(uivm_followPointer(p_->vm, h)), nullptr);
    UI::GGui::registerWidget(p_, w);
    owned_.push_back(w);
    // The words after the handle are x, y, width and height, as the getters below confirm.
    EXPECT_EQ(call(SC_WIDGET_SET_BOUNDS, {h, 3, 4, 50, 60}), 0);
    EXPECT_EQ(w->getBound().width(), 50);
    EXPECT_EQ((std::vector<int>{w->getX(), w->getY(), w->getHeight()}), (std::vector<int>{3, 4, 60}));
    EXPECT_EQ(call(SC_WIDGET_SET_BOUNDS, {data(49), 1, 1, 1, 1}), 0) << "not a widget";

    const int text = handle(reinterpret_cast<_object*>(string_create4("x")));
    // No game is set up here. A null player counts as being at its end and gives 1, while an
    // object of the wrong type gives 0.
    struct Case {
        int number;
        std::vector<int32_t> words;
        int result;
    } cases[] = {
        {SC_PLAYER_AT_END, {0}, 1},          {SC_PLAYER_AT_END, {text}, 0},
        {SC_PLAYER_SET_ANIMATE_BY_INDEX, {text, 2}, 0},
        {SC_MAP_SIZE, {}, 0},                {SC_WORLD_POINTER, {160, 10, 20}, 0},
        {SC_SPRITE_SCREEN_POSITION, {0}, 0}, {SC_SPRITE_SCREEN_POSITION, {text}, 0},
        {SC_SPRITE_SET_TIME_TICK, {text}, 0}, {SC_SPRITE_ADD_UPGRADE_TIP, {0}, 0},
        {SC_LOADING_ONGOING, {}, 0},         {SC_IS_TOP_UI, {}, 0},
        {SC_FONT_HEIGHT, {}, 0},             {0x6000, {}, 0},
        {SC_CREATE_PVE_NPC, {text}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(c.number, c.words), c.result) << std::hex << c.number;
}

TEST_F(WidgetCallTest, PostingAnEventDeliversItBeforeTheCallReturns) {
    store("listener", program_text("listener"));
    ASSERT_GT(load("listener", 1), 0);
    _GTL* listener = program("listener");
    // The program has to be registered for event 5000, or posting it would reach nobody.
    regEvent(5000, listener);
    // Drops what loading may have traced, so the comparison sees the posted event alone.
    trace_.clear();
    EXPECT_EQ(call(SC_POST_EVENT, {5000, 7}), 0);
    EXPECT_EQ(trace_, (std::vector<Traced>{{"listener", 6}})) << "its event entry ran inside the call";
    // The event was delivered and also taken off the queue, so it cannot arrive a second time.
    EXPECT_TRUE(queued().empty());
    // Gives back the reference that program() returned.
    object_free(reinterpret_cast<_object*>(listener));
}

TEST_F(WidgetCallTest, HostCallsWithoutAHostGiveTheirNeutralValues) {
    const int text = handle(reinterpret_cast<_object*>(string_create4("order-7")));
    struct Case {
        int number;
        std::vector<int32_t> words;
        int result;
    } cases[] = {
        {SC_SHOW_MESSAGE_BOX, {text, text, 0}, 0}, {SC_MESSAGE_BOX_NOOP, {1}, 0},
        {SC_NETWORK_REACHABLE, {}, 0},            {SC_CHARGE, {text, 1}, 0},
        {SC_PARTNER_INVOKE, {text, text}, 0},     {SC_ADDRESS_BOOK_OPEN, {}, 0},
        {SC_ADDRESS_BOOK_CLOSE, {}, 0},           {SC_ADDRESS_BOOK_CONTACTS, {}, 0},
        {SC_SHARE_INIT, {1, 2, 0, text, text, text, 3}, 0},
        {SC_SHARE_UNINIT, {1}, 0},                {SC_SHARE_SEND_TEXT, {1, text}, 0},
        {SC_SHOW_CONFIRM, {text, text, 0, 0}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(c.number, c.words), c.result) << std::hex << c.number;
    EXPECT_EQ(showSystemConfirmWaitingVM(), nullptr) << "flag 0 leaves no VM waiting";
    // The last word decides whether the calling VM is kept waiting for the answer. With no host
    // the result is -1 either way.
    EXPECT_EQ(call(SC_SHOW_CONFIRM, {text, text, 0, 1}), -1);
    EXPECT_EQ(showSystemConfirmWaitingVM(), p_->vm) << "flag 1 leaves the caller waiting";
    // Clears the waiting VM, which is kept outside the fixture and would otherwise still point at
    // this program after the test.
    showSystemConfirmRelease();
    EXPECT_EQ(textOf(call(SC_IMEI_STRING, {})), "000000") << "no device id: the stand-in";
}

TEST_F(WidgetCallTest, DateAndTimeWithTheScriptsSeparators) {
    const int dash = handle(reinterpret_cast<_object*>(string_create4("-")));
    const int space = handle(reinterpret_cast<_object*>(string_create4(" ")));
    const int colon = handle(reinterpret_cast<_object*>(string_create4(":")));
    // 1700000000 seconds after the epoch is 22:13:20 UTC on 14 November 2023. The separators
    // serve, in order, the date, the gap between date and time, and the time.
    EXPECT_EQ(textOf(call(SC_FORMAT_DATE_TIME, {1700000000, dash, space, colon})), "2023-11-14 22:13:20");
    // With a null gap the day 14 and the hour 22 run together as 1422.
    EXPECT_EQ(textOf(call(SC_FORMAT_DATE_TIME, {1700000000, colon, 0, dash})), "2023:11:1422-13-20")
        << "each separator in its place, none for a null one";
}

}  // namespace

namespace {

TEST_F(WidgetCallTest, PointerEventsAndTheMapSizeReachTheWorld) {
    auto* game = new GameMainEx();
    // The world calls find the game through this global, so it has to be set before the first of
    // them.
    GLOBAL->gameMain = game;
    game->world = GameWorld_create();
    game->world->view = GameView_create(nullptr);
    // At scale 1 the stored press position can be compared directly with the coordinates sent.
    GameView_setScale(game->world->view, 1.0f);
    EXPECT_EQ(call(SC_MAP_SIZE, {}), 0) << "no current map";
    game->world->map = Create_GameMap(nullptr);
    game->world->map->width = 640;
    game->world->map->height = 480;
    // The size comes back as a handle to a new array of two integers, width and then height.
    const int size = call(SC_MAP_SIZE, {});
    _object* o = uivm_followPointer(p_->vm, size);
    ASSERT_TRUE(object_has_tag(o, TAG_INTARR));
    auto* wh = reinterpret_cast<_intarr*>(o);
    ASSERT_EQ(wh->length, 2);
    EXPECT_EQ((std::vector<int>{wh->data[0], wh->data[1]}), (std::vector<int>{640, 480}));

    // The rows depend on their order, as each one starts from the press left by the row before.
    // Kind 144 stores the point, 128 and 192 leave it, and 160 sets it to 0,0. So the 192 row
    // still expects -5,7 from the row above it.
    struct Case {
        int kind, x, y;
        int pressX, pressY;
    } cases[] = {{144, 10, 20, 10, 20}, {128, 30, 40, 10, 20}, {160, 10, 20, 0, 0}, {144, -5, 7, -5, 7},
                 {192, 1, 1, -5, 7},
                 // Coordinates at the ends of the int range stay there once scaled.
                 {144, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}, {144, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX}};
    // As a float, INT32_MAX becomes 2147483648, which no int can hold, so the last two rows need
    // the scaled value limited before it is converted back.
    for (const Case& c : cases) {
        EXPECT_EQ(call(SC_WORLD_POINTER, {c.kind, c.x, c.y}), 0);
        EXPECT_EQ(game->world->pressX, c.pressX) << c.kind;
        EXPECT_EQ(game->world->pressY, c.pressY) << c.kind;
    }
    // The global is cleared before the delete, so nothing can reach a freed game through it.
    GLOBAL->gameMain = nullptr;
    delete game;
}

TEST_F(WidgetCallTest, FilterLoadingOverlayTopProgramAndFontHeight) {
    auto* game = new GameMainEx();
    GLOBAL->gameMain = game;
    game->graphics = new CGLGraphics(8);
    game->loading = new GLoading(400, 300);
    // The manager is borrowed from the fixture, and the game lets go of it again before it is
    // deleted.
    game->gtlManager = manager_;
    // The colour has its top bit set, so it travels as a negative word and must come out with the
    // same bits. The -1 below does the same with all bits set.
    EXPECT_EQ(call(SC_SET_COLOUR_FILTER, {static_cast<int32_t>(0x80FF0000u)}), 0);
    EXPECT_EQ(game->graphics->getColorFilter(), static_cast<int>(0x80FF0000u));
    EXPECT_EQ(call(SC_SET_COLOUR_FILTER, {-1}), 0);
    EXPECT_EQ(game->graphics->getColorFilter(), -1);
    EXPECT_EQ(call(SC_FONT_HEIGHT, {}), graphic_get_setting_font_height(
                                              reinterpret_cast<_graphic*>(game->graphics->asObject())));

    EXPECT_EQ(call(SC_LOADING_ONGOING, {}), 0);
    // Loading phases are counted: two starts and one end leave one open, and the second end brings
    // the answer back to 0.
    EXPECT_EQ(call(SC_LOADING_START, {}), 0);
    EXPECT_EQ(call(SC_LOADING_START, {}), 0);
    EXPECT_EQ(call(SC_LOADING_END, {}), 0);
    EXPECT_EQ(call(SC_LOADING_ONGOING, {}), 1) << "one phase still open";
    EXPECT_EQ(call(SC_LOADING_END, {}), 0);
    EXPECT_EQ(call(SC_LOADING_ONGOING, {}), 0);
    const int keys = data(3);
    EXPECT_EQ(call(SC_LOADING_SET_REQUESTS, {keys, 2}), 0);
    ASSERT_NE(game->loading->requestList, nullptr);
    // The loading screen holds the script's own array, not a copy of it.
    EXPECT_EQ(&game->loading->requestList->head, uivm_followPointer(p_->vm, keys));

    // This needs the game's program manager; without a game the same call gives 0.
    EXPECT_EQ(call(SC_IS_TOP_UI, {}), 1) << "the only UI program";

    // The parts are released one by one and their pointers cleared, so deleting the game does not
    // meet them again. The graphics is a counted object and is freed as one.
    game->gtlManager = nullptr;
    delete game->loading;
    game->loading = nullptr;
    object_free(game->graphics->asObject());
    game->graphics = nullptr;
    GLOBAL->gameMain = nullptr;
    delete game;
}

TEST_F(WidgetCallTest, OutsideMapCallsNeedTheWorldsOutsideMap) {
    // The same calls are tried before a game exists, and the centre again with a world that has no
    // outside map. Both must give 0.
    for (int number : {SC_OUTMAP_SHOW_BUILD_POINT, SC_OUTMAP_GO_TO, SC_OUTMAP_CENTER, SC_OUTMAP_OPEN_CELL,
                       SC_OUTMAP_SET_EXILE})
        EXPECT_EQ(call(number, {1, 1}), 0) << "no game, no map";
    auto* game = new GameMainEx();
    GLOBAL->gameMain = game;
    game->world = GameWorld_create();
    EXPECT_EQ(call(SC_OUTMAP_CENTER, {}), 0) << "a world without its outside map";
    _OutMap* map = OutMap_create();
    // The world refers to the map through its object header, while the test keeps the full pointer
    // for reading its fields.
    game->world->outMap = &map->head;
    EXPECT_EQ(call(SC_OUTMAP_GO_TO, {3, 4}), 0);
    const int centre = call(SC_OUTMAP_CENTER, {});
    auto* xy = reinterpret_cast<_intarr*>(uivm_followPointer(p_->vm, centre));
    // Checks the type before the elements are read; a result of 0 would stop the test here.
    ASSERT_TRUE(object_has_tag(&xy->head, TAG_INTARR));
    EXPECT_EQ((std::vector<int>{xy->data[0], xy->data[1]}), (std::vector<int>{3, 4})) << "the tile gone to";
    // 0x101 is 257, whose low byte is 1. Storing 1 shows that the higher bits are dropped.
    EXPECT_EQ(call(SC_OUTMAP_SHOW_BUILD_POINT, {0x101}), 0);
    EXPECT_EQ(map->showBuildingPoints, 1) << "a byte argument";
    EXPECT_EQ(call(SC_OUTMAP_SET_EXILE, {1}), 0);
    EXPECT_EQ(map->exile, 1);
    // The map is detached before it is freed, so the game's deletion does not see it.
    game->world->outMap = nullptr;
    OutMap_free(map);
    GLOBAL->gameMain = nullptr;
    delete game;
}

}  // namespace
