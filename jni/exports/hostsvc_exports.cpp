// The host's call-backs for the host services: text bitmaps, closed forms,
// confirm answers, finished text input, cancelled payments and partner
// results. The text bitmap arrives on the drawing thread inside its own
// draw call and is copied at once; everything else arrives on host threads
// and is queued for the loop thread's next step.
#include <jni.h>


#include <string>
#include <vector>

#include "cpci/host/hostnotify.h"
#include "cpci/host/hosttext.h"
#include "cpci/hostcall/hostcall.h"

#define KAVRO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The Java string's UTF-16 units; empty for null.
std::u16string units_of(JNIEnv* env, jstring s) {
    std::u16string out;
    if (!env || !s)
        return out;
    const jsize n = env->GetStringLength(s);
    if (n > 0) {
        out.resize(static_cast<size_t>(n));
        env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(&out[0]));
        if (jni_clear_exception(env, "GetStringRegion"))
            out.clear();
    }
    return out;
}

void post(HostNotificationKind kind, int number = 0) {
    HostNotification n;
    n.kind = kind;
    n.number = number;
    host_notify_post(std::move(n));
}

}  // namespace

KAVRO_EXPORT void Java_com_ruk_kavro_TextBitmap_nativeInitBitmapDC(JNIEnv* env, jclass, jint width, jint height,
                                                                    jbyteArray pixels) {
    if (!env || !pixels || width <= 0 || height <= 0)
        return;
    const jsize length = env->GetArrayLength(pixels);
    if (length <= 0)
        return;
    jbyte* bytes = env->GetByteArrayElements(pixels, nullptr);
    if (!bytes) {
        jni_clear_exception(env, "GetByteArrayElements");
        return;
    }
    host_text_deliver(width, height, reinterpret_cast<const int8_t*>(bytes), length);
    env->ReleaseByteArrayElements(pixels, bytes, JNI_ABORT);
}

KAVRO_EXPORT void Java_com_ruk_zelbar_FormCallback_NotifyResumeUI(JNIEnv*, jclass) { post(kHostFormClosed); }

KAVRO_EXPORT void Java_com_ruk_kavro_MessageBoxProcess_showSystemConfirmNotify(JNIEnv*, jclass, jint button) {
    post(kHostConfirmAnswered, button);
}

KAVRO_EXPORT void Java_com_ruk_kavro_EditTextProcess_txtfieldFinishInput(JNIEnv*, jclass) {
    post(kHostInputFinished);
}

KAVRO_EXPORT void Java_com_ruk_zelbar_ThreePart_chargeUpmpCancel(JNIEnv*, jclass) { post(kHostPaymentCancelled); }

KAVRO_EXPORT void Java_com_ruk_kavro_ndk_NDKMain_partnerInvokeResult(JNIEnv* env, jclass, jstring first, jint number,
                                                                      jstring second) {
    HostNotification n;
    n.kind = kHostPartnerResult;
    n.number = number;
    n.first = units_of(env, first);
    n.second = units_of(env, second);
    host_notify_post(std::move(n));
}
