// The process-wide host state: the Java VM, the host application class and
// the seven device strings that gmaininitialization keeps, plus the crash
// record's folder and start time. Written during start-up, read by the
// host-service wrappers and the crash record.
#pragma once

#include <jni.h>

#include <cstdint>


// Size of the crash record's folder buffer and of the start-time text.
constexpr int kDumpDataSize = 400;
constexpr int kDateTimeRecordSize = 64;

extern "C" {
extern JavaVM* RukAndroidVM;
extern JNIEnv* RukMainActivityEnv;
extern jclass globalgetPackageFileDataClass;
extern jstring RukMainActivityPriPathJString;
extern jstring RukCellPhoneIMEI;
extern jstring RukAndroidUIModel;
extern jstring RukAndroidClientVersion;
extern jstring RukMainActivityApkPath;
extern jstring RukMacAddress;
extern jstring RukClientSerial;
extern int32_t RukAvablieMemory;
extern char dumpData[kDumpDataSize];
extern char datetimeRecord[kDateTimeRecordSize];
}

// A small owner: deletes the held object when it goes (at process exit for
// the one below).
template <typename T>
class CAutoRelease {
public:
    CAutoRelease() = default;
    ~CAutoRelease() { reset(nullptr); }
    CAutoRelease(const CAutoRelease&) = delete;
    CAutoRelease& operator=(const CAutoRelease&) = delete;

    T* get() const { return m_object; }
    void reset(T* object) {
        T* old = m_object;
        m_object = object;
        delete old;
    }

private:
    T* m_object = nullptr;
};

// The calling thread's environment by GetEnv on the kept VM for JNI 1.6;
// null when the thread is not attached or no VM is kept.
JNIEnv* JNU_GetEnv();
