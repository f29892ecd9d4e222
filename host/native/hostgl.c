/* The desktop host's GL surface: a headless EGL pbuffer with an OpenGL ES 2.0
 * context, made current on the thread that calls makeCurrent, and pixel
 * readback for writing frames to files. Part of the host, not the engine. */
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <jni.h>
#include <stdio.h>
#include <stdlib.h>

/* Java holds each surface as a jlong that carries the address of a heap Surface: create builds it,
   makeCurrent binds it, and destroy frees it, after which the handle must not be passed in again.
   GL calls act on the context current on the calling thread, not on the handle, so readPixels and
   glVersion need makeCurrent first on that same thread. EGL failures in create and makeCurrent
   leave their text in one buffer shared by all surfaces. */
typedef struct {
    EGLDisplay display;
    EGLConfig config;
    EGLContext context;
    EGLSurface surface;
    int width;
    int height;
} Surface;

/* Success does not clear it, so the text means something only right after a call that failed. */
static char g_error[160];

/* eglGetError also resets the thread's error code, so this has to run before any further EGL call,
   cleanup included. */
static void fail(const char* what) {
    snprintf(g_error, sizeof g_error, "%s failed (EGL error 0x%04X)", what, (unsigned)eglGetError());
}

static EGLDisplay open_display(void) {
    EGLDisplay display = EGL_NO_DISPLAY;
    PFNEGLGETPLATFORMDISPLAYEXTPROC platformDisplay =
        (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    /* The surfaceless platform needs no window system; the default display is the fallback when
       the extension entry or its display is missing. */
    if (platformDisplay)
        display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL);
    if (display == EGL_NO_DISPLAY)
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    return display;
}

JNIEXPORT jlong JNICALL Java_com_ruk_host_HeadlessGL_create(JNIEnv* env, jclass cls, jint width, jint height) {
    (void)env;
    (void)cls;
    /* The cap also bounds readPixels: 8192 x 8192 is 67,108,864 pixels, or 268,435,456 bytes of
       RGBA, so the pixel count fits a jsize. */
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        snprintf(g_error, sizeof g_error, "surface size %dx%d refused", (int)width, (int)height);
        return 0;
    }
    Surface* s = calloc(1, sizeof *s);
    if (!s)
        return 0;
    s->width = width;
    s->height = height;
    s->display = open_display();
    EGLint major = 0, minor = 0;
    if (s->display == EGL_NO_DISPLAY || !eglInitialize(s->display, &major, &minor)) {
        fail("eglInitialize");
        free(s);
        return 0;
    }
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                 EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                 EGL_DEPTH_SIZE, 16, EGL_NONE};
    EGLint found = 0;
    /* eglChooseConfig can succeed with no match, so the count is checked too. */
    if (!eglChooseConfig(s->display, attributes, &s->config, 1, &found) || found < 1) {
        fail("eglChooseConfig");
        free(s);
        return 0;
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    s->context = eglCreateContext(s->display, s->config, EGL_NO_CONTEXT, contextAttributes);
    const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    /* The surface is tried only with a context in hand, so the one test below catches both
       failures and the context tells which step it was. */
    s->surface = s->context != EGL_NO_CONTEXT ? eglCreatePbufferSurface(s->display, s->config, size)
                                              : EGL_NO_SURFACE;
    if (s->surface == EGL_NO_SURFACE) {
        fail(s->context == EGL_NO_CONTEXT ? "eglCreateContext" : "eglCreatePbufferSurface");
        if (s->context != EGL_NO_CONTEXT)
            eglDestroyContext(s->display, s->context);
        free(s);
        return 0;
    }
    return (jlong)(intptr_t)s;
}

JNIEXPORT jboolean JNICALL Java_com_ruk_host_HeadlessGL_makeCurrent(JNIEnv* env, jclass cls, jlong handle) {
    (void)env;
    (void)cls;
    Surface* s = (Surface*)(intptr_t)handle;
    if (!s || !eglMakeCurrent(s->display, s->surface, s->surface, s->context)) {
        fail("eglMakeCurrent");
        return JNI_FALSE;
    }
    return JNI_TRUE;
}

JNIEXPORT void JNICALL Java_com_ruk_host_HeadlessGL_present(JNIEnv* env, jclass cls, jlong handle) {
    (void)env;
    (void)cls;
    /* Swapping has no effect on a pbuffer, so the drawn frame is still there for readPixels
       afterwards. */
    Surface* s = (Surface*)(intptr_t)handle;
    if (s)
        eglSwapBuffers(s->display, s->surface);
}

/* The current frame as ARGB ints, top row first. */
JNIEXPORT jintArray JNICALL Java_com_ruk_host_HeadlessGL_readPixels(JNIEnv* env, jclass cls, jlong handle) {
    (void)cls;
    Surface* s = (Surface*)(intptr_t)handle;
    if (!s)
        return NULL;
    size_t count = (size_t)s->width * (size_t)s->height;
    unsigned char* rgba = malloc(count * 4);
    jint* argb = malloc(count * sizeof(jint));
    jintArray out = NULL;
    if (rgba && argb) {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, s->width, s->height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        for (int y = 0; y < s->height; y++) {
            /* GL hands rows over bottom first: at height 480, output row 0 comes from row 479 of
               the buffer. */
            const unsigned char* row = rgba + (size_t)(s->height - 1 - y) * s->width * 4;
            for (int x = 0; x < s->width; x++) {
                const unsigned char* p = row + (size_t)x * 4;
                /* Bytes 11 22 33 FF (R, G, B, A) become the int FF112233. */
                argb[(size_t)y * s->width + x] =
                    (jint)(((unsigned)p[3] << 24) | ((unsigned)p[0] << 16) | ((unsigned)p[1] << 8) | p[2]);
            }
        }
        out = (*env)->NewIntArray(env, (jsize)count);
        if (out)
            (*env)->SetIntArrayRegion(env, out, 0, (jsize)count, argb);
    }
    free(rgba);
    free(argb);
    return out;
}

JNIEXPORT jstring JNICALL Java_com_ruk_host_HeadlessGL_glVersion(JNIEnv* env, jclass cls) {
    (void)cls;
    /* Null when no context is current, which NewStringUTF must not be given. */
    const char* v = (const char*)glGetString(GL_VERSION);
    return (*env)->NewStringUTF(env, v ? v : "");
}

JNIEXPORT jstring JNICALL Java_com_ruk_host_HeadlessGL_lastError(JNIEnv* env, jclass cls) {
    (void)cls;
    return (*env)->NewStringUTF(env, g_error);
}

JNIEXPORT void JNICALL Java_com_ruk_host_HeadlessGL_destroy(JNIEnv* env, jclass cls, jlong handle) {
    (void)env;
    (void)cls;
    Surface* s = (Surface*)(intptr_t)handle;
    if (!s)
        return;
    /* Unbinding comes first because EGL puts off deleting a surface or context while it is
       current. The display stays initialised, and another surface may share it. */
    eglMakeCurrent(s->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(s->display, s->surface);
    eglDestroyContext(s->display, s->context);
    free(s);
}
