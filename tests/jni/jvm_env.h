// A real Java VM for the tests that talk to the desktop host: started once
// per test program with -Xcheck:jni, its output captured so a test can
// require that the checks printed no warning, plus helpers for the host's
// call log and for Java strings.
#pragma once

#include <jni.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace jvmtest {

inline std::mutex& output_lock() {
    static std::mutex m;
    return m;
}
inline std::string& output() {
    static std::string text;
    return text;
}

// Everything the VM prints (its check warnings among it) comes through here.
inline jint JNICALL capture_output(FILE* stream, const char* format, va_list args) {
    char buffer[2048];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    {
        std::lock_guard<std::mutex> lock(output_lock());
        output().append(buffer);
    }
    std::fputs(buffer, stream ? stream : stderr);
    return n;
}

inline std::string take_output() {
    std::lock_guard<std::mutex> lock(output_lock());
    std::string out;
    out.swap(output());
    return out;
}

// The JDK's own font scaler makes JNI calls that the checked VM warns about
// (the first time a font is measured, as the text context does at start-up);
// those warnings, each followed by a stack that begins in sun.font, are the
// JDK's and not ours, and are dropped.
inline std::string without_font_scaler_warnings(const std::string& printed) {
    std::string kept;
    size_t at = 0;
    bool skipping = false;
    while (at < printed.size()) {
        size_t end = printed.find('\n', at);
        end = end == std::string::npos ? printed.size() : end + 1;
        const std::string line = printed.substr(at, end - at);
        if (line.rfind("WARNING", 0) == 0) {
            const size_t next = printed.find("\tat ", end);
            skipping = next == end && printed.compare(next, 13, "\tat sun.font.") == 0;
        } else if (line.empty() || line[0] != '\t') {
            skipping = false;
        }
        if (!skipping)
            kept += line;
        at = end;
    }
    return kept;
}

inline JavaVM*& vm() {
    static JavaVM* instance = nullptr;
    return instance;
}

// Starts the VM with the given class path (the host's classes, or a path
// without them). The crash handler stays off: the VM's signal checks would
// report its handlers as modified ones.
inline void start_vm(const std::string& classPath) {
    setenv("KAVRO_CRASH_HANDLER", "off", 1);
    std::string cp = "-Djava.class.path=" + classPath;
    JavaVMOption options[4];
    options[0].optionString = const_cast<char*>(cp.c_str());
    options[1].optionString = const_cast<char*>("-Xcheck:jni");
    options[2].optionString = const_cast<char*>("-Djava.awt.headless=true");
    options[3].optionString = const_cast<char*>("vfprintf");
    options[3].extraInfo = reinterpret_cast<void*>(&capture_output);
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_6;
    args.nOptions = 4;
    args.options = options;
    args.ignoreUnrecognized = JNI_FALSE;
    JNIEnv* env = nullptr;
    ASSERT_EQ(JNI_CreateJavaVM(&vm(), reinterpret_cast<void**>(&env), &args), JNI_OK);
}

inline JNIEnv* env() {
    JNIEnv* e = nullptr;
    if (vm())
        vm()->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_6);
    return e;
}

// Binds one native method of a host class to a function of the engine
// linked into the test.
inline void bind_native(JNIEnv* e, const char* className, const char* name, const char* signature,
                        void* function) {
    jclass c = e->FindClass(className);
    ASSERT_NE(c, nullptr) << className;
    JNINativeMethod m = {const_cast<char*>(name), const_cast<char*>(signature), function};
    ASSERT_EQ(e->RegisterNatives(c, &m, 1), 0) << name;
    e->DeleteLocalRef(c);
}

inline std::string host_classes() { return std::string(KAVRO_BINARY_DIR) + "/host/classes"; }

// Each test runs in a local frame of its own (the checked VM warns about a
// frame that holds too many local references), and ends with no pending
// exception and no warning printed by the VM's checks.
class JvmTest : public ::testing::Test {
protected:
    void SetUp() override {
        e = env();
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->PushLocalFrame(64), 0);
        take_output();
    }
    void TearDown() override {
        EXPECT_FALSE(e->ExceptionCheck()) << "an exception was left pending";
        if (e->ExceptionCheck()) {
            e->ExceptionDescribe();
            e->ExceptionClear();
        }
        e->PopLocalFrame(nullptr);
        std::string printed = without_font_scaler_warnings(take_output());
        EXPECT_EQ(printed.find("WARNING"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("Warning"), std::string::npos) << printed;
    }

    jstring str(const char* s) { return s ? e->NewStringUTF(s) : nullptr; }

    // Every call into Java is followed by this (the checked VM requires a
    // look at the exception state before the next JNI call).
    void check(const char* what) {
        if (e->ExceptionCheck()) {
            e->ExceptionDescribe();
            e->ExceptionClear();
            ADD_FAILURE() << what << " threw";
        }
    }

    std::string text(jstring s) {
        if (!s)
            return "<null>";
        const char* c = e->GetStringUTFChars(s, nullptr);
        std::string r = c;
        e->ReleaseStringUTFChars(s, c);
        return r;
    }

    jclass cls(const char* name) {
        jclass c = e->FindClass(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    jmethodID staticMethod(jclass c, const char* name, const char* signature) {
        jmethodID m = e->GetStaticMethodID(c, name, signature);
        EXPECT_NE(m, nullptr) << name << signature;
        return m;
    }

    // The host's call log.
    void clearLog() {
        jclass log = cls("com/ruk/host/HostLog");
        e->CallStaticVoidMethod(log, staticMethod(log, "clear", "()V"));
        check("HostLog.clear");
        e->DeleteLocalRef(log);
    }

    std::vector<std::string> calls(const char* prefix) {
        jclass log = cls("com/ruk/host/HostLog");
        jstring p = str(prefix);
        auto array = static_cast<jobjectArray>(
            e->CallStaticObjectMethod(log, staticMethod(log, "callsOf", "(Ljava/lang/String;)[Ljava/lang/String;"), p));
        check("HostLog.callsOf");
        std::vector<std::string> out;
        for (jsize i = 0; array && i < e->GetArrayLength(array); ++i) {
            auto s = static_cast<jstring>(e->GetObjectArrayElement(array, i));
            out.push_back(text(s));
            e->DeleteLocalRef(s);
        }
        e->DeleteLocalRef(array);
        e->DeleteLocalRef(p);
        e->DeleteLocalRef(log);
        return out;
    }

    void scriptThrow(const char* method, int count) {
        jclass log = cls("com/ruk/host/HostLog");
        jstring m = str(method);
        e->CallStaticVoidMethod(log, staticMethod(log, "scriptThrow", "(Ljava/lang/String;I)V"), m, count);
        check("HostLog.scriptThrow");
        e->DeleteLocalRef(m);
        e->DeleteLocalRef(log);
    }

    void scriptInt(const char* method, int answer) {
        jclass log = cls("com/ruk/host/HostLog");
        jstring m = str(method);
        e->CallStaticVoidMethod(log, staticMethod(log, "scriptInt", "(Ljava/lang/String;I)V"), m, answer);
        check("HostLog.scriptInt");
        e->DeleteLocalRef(m);
        e->DeleteLocalRef(log);
    }

    // The user's explicit consent to a host service ("payment", "contacts").
    void grant(const char* service) {
        jclass log = cls("com/ruk/host/HostLog");
        jstring s = str(service);
        e->CallStaticVoidMethod(log, staticMethod(log, "grant", "(Ljava/lang/String;)V"), s);
        check("HostLog.grant");
        e->DeleteLocalRef(s);
        e->DeleteLocalRef(log);
    }

    // Scripts a string-array answer; a null entry stands for a Java null.
    void scriptStrings(const char* method, const std::vector<const char*>& answer) {
        jclass log = cls("com/ruk/host/HostLog");
        jclass stringClass = cls("java/lang/String");
        auto array = e->NewObjectArray(static_cast<jsize>(answer.size()), stringClass, nullptr);
        for (size_t i = 0; i < answer.size(); ++i) {
            jstring s = str(answer[i]);
            e->SetObjectArrayElement(array, static_cast<jsize>(i), s);
            e->DeleteLocalRef(s);
        }
        jstring m = str(method);
        e->CallStaticVoidMethod(log, staticMethod(log, "scriptStrings", "(Ljava/lang/String;[Ljava/lang/String;)V"), m,
                                array);
        check("HostLog.scriptStrings");
        e->DeleteLocalRef(m);
        e->DeleteLocalRef(array);
        e->DeleteLocalRef(stringClass);
        e->DeleteLocalRef(log);
    }

    JNIEnv* e = nullptr;
};

}  // namespace jvmtest
