// The graphics and image-set calls against the canvas: a script drawing
// 1,000 filled rectangles and 1,000 image-set frames per frame through the
// system calls, against the same drawing issued from C++ on the canvas.
// Both replay and clear the canvas every frame on a headless GL context.
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <cstring>
#include <vector>

#include "cpci/gl/GLTextureManager.h"
#include "render/graphic/graphic.h"
#include "image/imageset.h"
#include "config/gameconfig.h"
#include "framework/gamemain.h"
#include "framework/global.h"
#include "vm/syscall.h"
#include "syscalls/syscalls.h"
#include "vm/uivm.h"
#include "vm/vm_internal.h"
#include "lib/hashtable.h"
#include "lib/string.h"
#include "bench/bench_gl.h"
#include "render/GLGraphics.h"
#include "render/GLProgram.h"
#include "tools/etfasm.h"
#include "tools/pngfixture.h"

namespace {

// Both sides draw kShapes shapes: the C++ loop reads it directly and the script gets it as its
// third argument. The x position runs from 0 to 999, so the last 8 pixel rectangle ends at 1007,
// still inside the 1024 pixel width.
constexpr int kScreenW = 1024, kScreenH = 64, kShapes = 1000;

bool make_context() { return bench_gl_context(kScreenW, kScreenH); }

// Supplies the gameMain object that GLOBAL needs in order to carry the canvas. The overrides just
// satisfy the interface, and each hook returns null.
class BenchGame : public GameMain {
public:
    _wstring* getModel() override { return nullptr; }
    _wstring* getClientVersion() override { return nullptr; }
    ObjectFreeFunc getObjectFreeFuncPtr() override { return nullptr; }
    ObjectToStringFunc getObjectToStringFuncPtr() override { return nullptr; }
    VMSyscallFunc getVMSyscallFuncPtr() override { return nullptr; }
};

// Locals 0 to 2 are the arguments (canvas handle, image-set handle, count) and local 3 is the
// counter, which the script uses without setting it first. The test sits at the bottom, so the
// body runs at least once even for a count of 0. With 1000, the counter reaches 1000 after the
// thousandth pass, 1000 < 1000 fails and main returns.
const char* kScript = R"(
module "draw" stack 64
func main args 3 locals 1
top:
  PUSH_LOCAL 0
  PUSH_LOCAL 3
  PUSH_BYTE 5
  PUSH_BYTE 8
  PUSH_BYTE 8
  SYSCALL 0x0121 5 0
  PUSH_LOCAL 1
  PUSH_LOCAL 0
  PUSH_BYTE 0
  PUSH_LOCAL 3
  PUSH_BYTE 30
  PUSH_BYTE 20
  SYSCALL 0x0504 6 0
  INC_LOCAL 3
  PUSH_LOCALS2 3 2
  LT
  JUMP_IF_TRUE top
  RETURN
end
)";

// The canvas, an image set of one 16 x 16 frame bound into "ui", and the
// process object the calls reach the canvas through.
struct Scene {
    CGLGraphics* canvas = nullptr;
    _imageset* set = nullptr;
    // The screen size, view scale and gc are static state of CGLGraphics, so they are set before
    // the canvas instance is made. GLOBAL has to exist before its variables and gameMain can be
    // filled in.
    Scene() {
        CGLGraphics::screenWidth = kScreenW;
        CGLGraphics::screenHeight = kScreenH;
        CGLGraphics::setViewScale(1.0f);
        CGLGraphics::resetGLState();
        CGLTextureManager::fontScale = 1.0f;
        CGLGraphics::gc = graphic_create_for(nullptr, 48, 48, 3, 1);
        canvas = new CGLGraphics(4000);
        GLOBAL = new CGlobal();
        GLOBAL->variables = hashtable_create(16);
        GAME_CONFIG = new GameConfig();
        auto* game = new BenchGame();
        game->graphics = canvas;
        GLOBAL->gameMain = game;
        fixtures::PngDesc png;
        png.width = png.height = 16;
        png.colourType = 6;
        // Colour type 6 is RGBA, hence four samples for each of the 256 pixels, 1024 in total.
        // Alpha is 0xC0 as well, so the frame is not opaque.
        png.samples.assign(16 * 16 * 4, 0xC0);
        _bytearr* bytes = fixtures::to_bytearr(fixtures::png_write(png));
        set = imageset_create3(bytes);
        object_free(reinterpret_cast<_object*>(bytes));
        _wstring* pool = string_create4("ui");
        _wstring* name = string_create4("bench.png");
        imageset_bindTexture(set, pool, name, 0, 1);
        object_free(reinterpret_cast<_object*>(pool));
        object_free(reinterpret_cast<_object*>(name));
        // Gives the texture manager a pass after the bind, before any timed frame.
        CGLTextureManager::update();
    }
    ~Scene() {
        // Detaches the canvas before GLOBAL is torn down, because the scene releases the canvas
        // itself a few lines below.
        GLOBAL->gameMain->graphics = nullptr;
        object_free(reinterpret_cast<_object*>(set));
        delete GAME_CONFIG;
        GAME_CONFIG = nullptr;
        delete GLOBAL;
        GLOBAL = nullptr;
        object_free(canvas->asObject());
        object_free(reinterpret_cast<_object*>(CGLGraphics::gc));
        // The static outlives the scene, and the benchmark library may call a benchmark function
        // several times while it settles the iteration count, so no pointer to the freed object
        // may stay behind.
        CGLGraphics::gc = nullptr;
        CGLTextureManager::destroy();
    }
    void frame() {
        canvas->apply();
        canvas->clear();
        // Waits until GL has completed the commands, so their execution is counted in this
        // iteration instead of spilling into a later one.
        glFinish();
    }
};

void BM_DrawFrame_Ours(benchmark::State& state) {
    if (!make_context()) {
        // SkipWithError only marks the run as failed and does not leave the function, so the
        // return is needed to keep the GL code below from running without a context.
        state.SkipWithError("no headless GL context");
        return;
    }
    uivm_init_runtime_environment();
    // The previous libraries are kept in old and put back at the end, so the change lasts for this
    // benchmark alone.
    UivmSyscallLibraries old = uivm_set_syscall_libraries({nullptr, nullptr, nullptr});
    syscalls_install();
    {
        // The inner block ends the scene's life before the system calls are reset and the runtime
        // environment is freed.
        Scene scene;
        std::vector<uint8_t> raw = etf_assemble_image(kScript);
        _bytearr* image = bytearr_create(static_cast<int>(raw.size()));
        std::memcpy(image->data, raw.data(), raw.size());
        _uivm* vm = uivm_init(nullptr, image, 0);
        object_free(as_object(image));
        // Adds a reference for the VM's side. The scene's own reference must survive, because its
        // destructor still releases it. The image set below is treated the same way.
        object_addref(scene.canvas->asObject());
        const int g = uivm_realize(vm, uivm_makeTempObject(vm, scene.canvas->asObject()));
        object_addref(reinterpret_cast<_object*>(scene.set));
        const int s = uivm_realize(vm, uivm_makeTempObject(vm, reinterpret_cast<_object*>(scene.set)));
        // The array is built once and passed again on each iteration, so its allocation stays out
        // of the timing.
        _intarr* args = intarr_create(3);
        args->data[0] = g;
        args->data[1] = s;
        args->data[2] = kShapes;
        for (auto _ : state) {
            scene.canvas->setColor(static_cast<int>(0xFF3080C0u));
            // Id 0 is main, the one function in the script's module.
            uivm_callback_by_id(vm, 0, args);
            scene.frame();
        }
        object_free(as_object(args));
        // The VM goes while the scene is still alive, since the canvas and the image set were
        // handed to it as objects.
        object_free(as_object(vm));
    }
    syscalls_reset();
    uivm_set_syscall_libraries(old);
    uivm_free_runtime_environment();
}
BENCHMARK(BM_DrawFrame_Ours)->Unit(benchmark::kMicrosecond);

void BM_DrawFrame_Base(benchmark::State& state) {
    if (!make_context()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    Scene scene;
    _graphic* g = scene.canvas->asGraphic();
    for (auto _ : state) {
        scene.canvas->setColor(static_cast<int>(0xFF3080C0u));
        for (int i = 0; i < kShapes; ++i) {
            // The numbers mirror the script's pushes: y 5 and 8 x 8 for the rectangle, frame 0, y
            // 30 and the value 20 for the image. A change on one side has to be made on the other
            // or the two timings stop being comparable.
            graphic_fill_rect(g, i, 5, 8, 8);
            imageset_draw_frame3(scene.set, g, 0, static_cast<float>(i), 30.0f, 0, 20, -1.0f, -1.0f);
        }
        scene.frame();
    }
}
BENCHMARK(BM_DrawFrame_Base)->Unit(benchmark::kMicrosecond);

}  // namespace

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
