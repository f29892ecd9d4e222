// The crash handler: catches the fatal signals, writes a small dump of the
// crashed thread (signal, registers, the top of its stack) into a folder,
// calls the owner's callback, then ends the process with the signal it took
// (a trap or a sent signal too, not only a fault). Each thread runs the
// handler on an alternate stack of its own (thread_prepare_signal_stack).
// Everything on the crash path is async-signal-safe: fixed buffers, open and
// write, no allocation. One handler is installed at a time.
#pragma once

#include <cstddef>

// Where dumps go: a folder, and the path of the dump being written.
class CrashDumpDescriptor {
public:
    static constexpr size_t kPathSize = 512;

    explicit CrashDumpDescriptor(const char* directory);

    const char* directory() const { return m_directory; }
    // The last dump's full path (empty before a dump was written).
    const char* path() const { return m_path; }
    // Makes the path of a new dump: the fixed name when one is set, else a
    // name made of the process id and the signal; false when it does not
    // fit. Safe inside a signal handler.
    bool MakePath(int signal);
    // Sets the path to the folder and this file name now.
    bool SetFileName(const char* name);
    // Every later dump takes this file name (tests that need to know it).
    bool UseFixedName(const char* name);

private:
    char m_directory[kPathSize];
    char m_path[kPathSize];
    char m_fixedName[64];
};

// Decides whether a dump is written at all (null: always).
typedef bool (*CrashFilterCallback)(void* context);
// Called after the dump was written (succeeded tells whether it was); its
// result is handed back as the handler's.
typedef bool (*CrashDumpCallback)(const CrashDumpDescriptor& descriptor, void* context, bool succeeded);

class CrashHandler {
public:
    // With installHandlers set, takes over the fatal signals on an alternate
    // stack, keeping the previous handlers: a signal whose previous handler is
    // a function (a Java VM's, which uses faults for its own purposes) goes to
    // that handler first, and only when that one does not take the signal is
    // the process treated as crashed. serverFd is accepted for symmetry with
    // out-of-process dumping, which this handler does not do (pass -1).
    CrashHandler(const CrashDumpDescriptor& descriptor, CrashFilterCallback filter, CrashDumpCallback callback,
                 void* context, bool installHandlers, int serverFd);
    // Puts the previous handlers back.
    ~CrashHandler();
    CrashHandler(const CrashHandler&) = delete;
    CrashHandler& operator=(const CrashHandler&) = delete;

    // Writes a dump of the calling thread now, as a crash would (signal 0),
    // and runs the callback; its result.
    bool WriteDumpNow();

    // The handler installed now, or null.
    static CrashHandler* Installed();

    // Signal-handler entry (internal).
    bool HandleSignal(int signal, void* info, void* ucontext);

private:
    bool WriteDump(int signal, const void* info, const void* ucontext);

    CrashDumpDescriptor m_descriptor;
    CrashFilterCallback m_filter;
    CrashDumpCallback m_callback;
    void* m_context;
    bool m_installed = false;
};

// False when the setting KAVRO_CRASH_HANDLER (environment) is "off" or "0":
// no handler is installed then (tests that run inside a Java VM with its
// signal checks use this).
bool crash_handler_enabled();
