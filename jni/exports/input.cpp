// The host's input exports: single touches, multi-touch events and keys,
// mapped to the engine's codes, scaled to logical coordinates and queued on
// the process object's window for the next loop step.
#include <jni.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "cpci/window/window.h"
#include "cpci/hostcall/hostcall.h"
#include "framework/gamemain.h"
#include "framework/global.h"
#include "jni/entry/gmain.h"

#define KAVRO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Host numbers become ints without undefined behaviour: NaN gives 0 and
// values beyond the int range stop at its ends.
int saturate(float v) {
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0f)
        return std::numeric_limits<int>::max();
    if (v <= -2147483648.0f)
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// Screen pixels to logical coordinates: value times (1 / scale) in single
// precision, truncated towards zero. Without a usable scale the value stays.
int to_logical(int value) {
    float scale = GameMain::getViewScale();
    if (!(scale > 0.0f))
        return value;
    return saturate(static_cast<float>(value) * (1.0f / scale));
}

_window* window_of_process() { return GLOBAL ? GLOBAL->window : nullptr; }

jsize length_of(JNIEnv* env, jarray a) { return a ? env->GetArrayLength(a) : 0; }

}  // namespace

KAVRO_EXPORT void Java_com_ruk_kavro_ndk_NDKMain_WndTouchEventProc(JNIEnv*, jclass, jint x, jint y, jint action) {
    ProcessReadLock process;
    _window* window = window_of_process();
    if (!window)
        return;
    int type = CRuKWindow::MapToGameTouch(action);
    window_post_touch_event(window, to_logical(x), to_logical(y), static_cast<unsigned char>(type));
}

// Only as many pointers as the shortest of the three arrays holds.
KAVRO_EXPORT void Java_com_ruk_kavro_ndk_NDKMain_MultiWndTouchEventProc(JNIEnv* env, jclass, jintArray ids,
                                                                        jfloatArray xs, jfloatArray ys,
                                                                        jint action) {
    ProcessReadLock process;
    _window* window = window_of_process();
    if (!window)
        return;
    jsize n = length_of(env, ids);
    jsize nx = length_of(env, xs);
    jsize ny = length_of(env, ys);
    if (nx < n)
        n = nx;
    if (ny < n)
        n = ny;
    _intarr* idArray = intarr_create(n);
    _intarr* xArray = intarr_create(n);
    _intarr* yArray = intarr_create(n);
    auto* fx = static_cast<float*>(Memory_Calloc(n > 0 ? n : 1, sizeof(float)));
    auto* fy = static_cast<float*>(Memory_Calloc(n > 0 ? n : 1, sizeof(float)));
    bool ok = idArray && xArray && yArray && fx && fy;
    if (ok && n > 0) {
        env->GetIntArrayRegion(ids, 0, n, reinterpret_cast<jint*>(idArray->data));
        ok = !jni_clear_exception(env, "GetIntArrayRegion");
        if (ok) {
            env->GetFloatArrayRegion(xs, 0, n, fx);
            ok = !jni_clear_exception(env, "GetFloatArrayRegion");
        }
        if (ok) {
            env->GetFloatArrayRegion(ys, 0, n, fy);
            ok = !jni_clear_exception(env, "GetFloatArrayRegion");
        }
    }
    if (ok) {
        for (jsize i = 0; i < n; ++i) {
            xArray->data[i] = to_logical(saturate(fx[i]));
            yArray->data[i] = to_logical(saturate(fy[i]));
        }
        int type = CRuKWindow::MapToGameTouch(action);
        if (n == 1)
            window_post_touch_event(window, xArray->data[0], yArray->data[0], static_cast<unsigned char>(type));
        else
            window_post_multi_touch_event(window, xArray, yArray, idArray, type);
    }
    Memory_Free(fx);
    Memory_Free(fy);
    object_free(reinterpret_cast<_object*>(idArray));
    object_free(reinterpret_cast<_object*>(xArray));
    object_free(reinterpret_cast<_object*>(yArray));
}

KAVRO_EXPORT void Java_com_ruk_kavro_ndk_NDKMain_WndKeyEventProc(JNIEnv*, jclass, jint key, jint action) {
    ProcessReadLock process;
    _window* window = window_of_process();
    if (!window)
        return;
    int mapped = CRuKWindow::MapToGameKey(key);
    if (action == 0)
        window_post_key_event(window, mapped, WINDOW_KEY_PRESSED);
    else if (action == 1)
        window_post_key_event(window, mapped, WINDOW_KEY_RELEASED);
}
