// Fuzzes the world's map arrival from outside bytes: the first byte picks
// the map number asked for, the rest is the package. An accepted map gets a
// view that sorts two sprites among its objects, draws a frame on a canvas
// (no GL), scrolls, zooms and answers collision and path queries.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cpci/gl/GLTextureManager.h"
#include "kavro/map/GameMap.h"
#include "kavro/world/GameView.h"
#include "kavro/world/GameWorld.h"
#include "kavro/world/spritemethods.h"
#include "kavro/world/worldservices.h"
#include "lib/vector.h"
#include "render/GLGraphics.h"

namespace {

// The head must stay the first member: self() casts the engine's _sprite pointer straight back to
// this struct.
struct Sprite {
    _spritehead h;
    int x, y, layer;
};

Sprite* self(_sprite* s) { return reinterpret_cast<Sprite*>(s); }

// The service lambdas capture nothing and read these globals when called, so they can be installed
// before the world and the sprite list exist.
_GameWorld* g_world = nullptr;
_vector* g_sprites = nullptr;
CGLGraphics* g_canvas = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    worldservices_reset();
    WORLD_SERVICES.world = [] { return g_world; };
    WORLD_SERVICES.viewWidth = [] { return 120; };
    WORLD_SERVICES.viewHeight = [] { return 80; };
    WORLD_SERVICES.spriteList = [] { return g_sprites; };
    WORLD_SERVICES.frameCanvas = [] { return g_canvas; };
    // The canvas is made once and kept between runs, which is why every draw below is followed by
    // clear().
    if (!g_canvas)
        g_canvas = new CGLGraphics(4096);

    Sprite sprites[2] = {};
    g_sprites = vector_create();
    for (int i = 0; i < 2; ++i) {
        Sprite& s = sprites[i];
        // The sprites live on this function's stack. The high reference count keeps releases by
        // the list or the world from reaching zero and freeing them.
        s.h.head.count = 1000;
        s.h.head.tag = TAG_GAMENPC;
        s.h.methods.getx = [](_sprite* p) { return self(p)->x; };
        s.h.methods.gety = [](_sprite* p) { return self(p)->y; };
        s.h.methods.getLayerIndex = [](_sprite* p) { return self(p)->layer; };
        // One byte places both sprites: 0x21 gives x 33 and 66 on layers 1 and 2. A high nibble of
        // 0 puts the first on layer -1, so a layer below the range is tried too.
        s.x = data[0] * (i + 1);
        s.y = 7 * i;
        s.layer = (data[0] >> 4) + i - 1;
        vector_add(g_sprites, &s.h.head);
    }

    g_world = GameWorld_create();
    // The number asked for has to be set before the package arrives; four bits allow maps 0 to 15.
    g_world->targetMapKey = data[0] & 0xF;
    // A one-byte input still delivers a package, an empty one.
    _bytearr* bytes = bytearr_create(static_cast<int>(size - 1));
    if (size > 1)
        std::memcpy(bytes->data, data + 1, size - 1);
    GameWorld_recvMap(g_world, bytes);
    object_free(&bytes->head);
    _GameView* view = g_world->view;
    if (view) {
        _GameMap* map = view->mapData ? view->mapData->map : nullptr;
        // Tile sizes come from the input, so both are checked before the division, and the product
        // is taken in 64 bits. A 48 by 16 map with 8 by 4 tiles counts 24; no map counts 0 and
        // still goes through the calls below.
        const int64_t tiles = map && view->mapData->tileWidth > 0 && view->mapData->tileHeight > 0
                                  ? static_cast<int64_t>(map->width / view->mapData->tileWidth) *
                                        (map->height / view->mapData->tileHeight)
                                  : 0;
        // Larger maps are received but not drawn, which keeps a single run short.
        if (tiles <= 65536) {
            GameWorld_cycle(g_world);
            GameWorld_pointerPressed(g_world, 50, 40);
            GameWorld_pointerDragged(g_world, 20, 10);
            GameWorld_pointerReleased(g_world, 20, 10);
            GameWorld_setMapScale(g_world, 0.5f);
            for (int frame = 0; frame < 3; ++frame) {
                GameWorld_draw(g_world, 120, 80);
                g_canvas->clear();
            }
            // Sets the view's offset directly, so a frame is also drawn from a position that
            // scrolling did not choose.
            view->offsetX = data[0];
            GameWorld_draw(g_world, 120, 80);
            g_canvas->clear();
            for (int d = 0; d < 5; ++d)
                GameWorld_collisionWorld(g_world, 3, 3, 10, 10, d, 4, 0, 0);
            // The path belongs to the caller and may be null.
            _objectarr* path = GameView_searchPathAStar(view, 0, 0, 3, 2, 2);
            if (path)
                object_free(&path->head);
        }
    }
    // The world goes before the sprite list that its services hand out, and the textures go last,
    // so the next run starts without leftovers.
    object_free(&g_world->head);
    g_world = nullptr;
    object_free(&g_sprites->head);
    g_sprites = nullptr;
    CGLTextureManager::destroy();
    return 0;
}
