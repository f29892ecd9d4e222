// The crash handler: fatal signals on an alternate stack, a small dump,
// the owner's callback, then the previous disposition and death by the
// signal taken, whatever raised it.
//
// Dump file layout (big-endian): "KDMP", version 1, signal, signal code,
// process id, thread id, fault address (8 bytes), the count of general
// registers and each register (8 bytes), then as much of the crashed
// thread's stack above its stack pointer as can be read, up to 16 KiB.
#include "cpci/crash/crashhandler.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cpci/threads/thread.h"
#include "lib/log.h"

namespace {

const int kSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS, SIGTRAP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr size_t kStackBytes = 16 * 1024;
constexpr size_t kStackChunk = 1024;

struct sigaction g_previous[kSignalCount];
std::atomic<CrashHandler*> g_installed{nullptr};
// The thread writing the dump (0 while none is), and whether it is done.
std::atomic<long> g_handlingThread{0};
std::atomic<int> g_handled{0};

int signal_index(int signal) {
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == signal)
            return i;
    return -1;
}

// Async-signal-safe text helpers.
size_t append(char* out, size_t used, size_t size, const char* text) {
    while (*text && used + 1 < size)
        out[used++] = *text++;
    out[used < size ? used : size - 1] = '\0';
    return *text ? size : used;  // size signals "did not fit"
}

size_t append_number(char* out, size_t used, size_t size, unsigned long value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    char text[24];
    for (int i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
    text[n] = '\0';
    return append(out, used, size, text);
}

bool write_all(int fd, const void* data, size_t n) {
    auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

void put32(uint8_t* out, uint32_t v) {
    out[0] = static_cast<uint8_t>(v >> 24);
    out[1] = static_cast<uint8_t>(v >> 16);
    out[2] = static_cast<uint8_t>(v >> 8);
    out[3] = static_cast<uint8_t>(v);
}

void put64(uint8_t* out, uint64_t v) {
    put32(out, static_cast<uint32_t>(v >> 32));
    put32(out + 4, static_cast<uint32_t>(v));
}

// Calls a previous handler the way it asked to be called.
void call_previous(const struct sigaction& previous, int signal, siginfo_t* info, void* ucontext) {
    if (previous.sa_flags & SA_SIGINFO)
        previous.sa_sigaction(signal, info, ucontext);
    else
        previous.sa_handler(signal);
}

bool is_function(const struct sigaction& action) {
    if (action.sa_flags & SA_SIGINFO)
        return action.sa_sigaction != nullptr;
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

void restore_previous() {
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
}

// Ends the process of this signal: the default disposition, the signal sent
// to this thread and unblocked. Whatever raised it (a fault, a trap that
// would return after the int3, a signal from another process), the process
// does not carry on with its handlers gone.
[[noreturn]] void die_of(int signal) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    syscall(SYS_tgkill, getpid(), static_cast<pid_t>(syscall(SYS_gettid)), signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    _exit(128 + signal);
}

// A second thread that crashes while the first writes its dump waits for
// that dump (a few seconds at most) instead of ending the process under it.
void wait_for_dump() {
    for (int i = 0; i < 500 && !g_handled.load(); ++i) {
        timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

void on_signal(int signal, siginfo_t* info, void* ucontext) {
    int index = signal_index(signal);
    CrashHandler* handler = g_installed.load();
    if (index >= 0 && is_function(g_previous[index])) {
        // The previous owner (a Java VM turning a fault into an exception)
        // decides first; when it returns, the signal was its business.
        call_previous(g_previous[index], signal, info, ucontext);
        return;
    }
    long self = static_cast<long>(syscall(SYS_gettid));
    long idle = 0;
    if (handler && g_handlingThread.compare_exchange_strong(idle, self)) {
        handler->HandleSignal(signal, info, ucontext);
        g_handled.store(1);
    } else if (handler && idle != self) {
        wait_for_dump();
    }
    // Die as the process would have without us: the previous dispositions
    // back, and this signal's default action.
    restore_previous();
    die_of(signal);
}

}  // namespace

CrashDumpDescriptor::CrashDumpDescriptor(const char* directory) {
    m_directory[0] = '\0';
    m_path[0] = '\0';
    m_fixedName[0] = '\0';
    if (directory)
        append(m_directory, 0, sizeof m_directory, directory);
}

bool CrashDumpDescriptor::MakePath(int signal) {
    if (m_fixedName[0])
        return SetFileName(m_fixedName);
    char name[64];
    size_t n = append(name, 0, sizeof name, "crash-");
    n = append_number(name, n, sizeof name, static_cast<unsigned long>(getpid()));
    n = append(name, n, sizeof name, "-");
    n = append_number(name, n, sizeof name, static_cast<unsigned long>(signal));
    n = append(name, n, sizeof name, ".dmp");
    return n < sizeof name && SetFileName(name);
}

bool CrashDumpDescriptor::UseFixedName(const char* name) {
    m_fixedName[0] = '\0';
    return name && append(m_fixedName, 0, sizeof m_fixedName, name) < sizeof m_fixedName;
}

bool CrashDumpDescriptor::SetFileName(const char* name) {
    size_t n = append(m_path, 0, sizeof m_path, m_directory);
    n = append(m_path, n, sizeof m_path, "/");
    n = append(m_path, n, sizeof m_path, name);
    if (n >= sizeof m_path) {
        m_path[0] = '\0';
        return false;
    }
    return true;
}

CrashHandler::CrashHandler(const CrashDumpDescriptor& descriptor, CrashFilterCallback filter,
                           CrashDumpCallback callback, void* context, bool installHandlers, int /*serverFd*/)
    : m_descriptor(descriptor), m_filter(filter), m_callback(callback), m_context(context) {
    if (!installHandlers)
        return;
    CrashHandler* expected = nullptr;
    if (!g_installed.compare_exchange_strong(expected, this)) {
        KAVRO_LOGE("crash handler: one is installed already");
        return;
    }
    // A stack overflow leaves no room on the thread's own stack for the
    // handler; the engine's other threads take theirs when they start.
    thread_prepare_signal_stack();
    struct sigaction action {};
    action.sa_sigaction = on_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals)
        sigaddset(&action.sa_mask, s);
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &action, &g_previous[i]);
    g_handlingThread.store(0);
    g_handled.store(0);
    m_installed = true;
}

CrashHandler::~CrashHandler() {
    if (!m_installed)
        return;
    restore_previous();
    g_installed.store(nullptr);
}

CrashHandler* CrashHandler::Installed() { return g_installed.load(); }

bool CrashHandler::WriteDumpNow() { return HandleSignal(0, nullptr, nullptr); }

bool CrashHandler::HandleSignal(int signal, void* info, void* ucontext) {
    if (m_filter && !m_filter(m_context))
        return false;
    bool written = WriteDump(signal, info, ucontext);
    if (m_callback)
        return m_callback(m_descriptor, m_context, written);
    return written;
}

bool CrashHandler::WriteDump(int signal, const void* infoPointer, const void* ucontextPointer) {
    if (!m_descriptor.MakePath(signal))
        return false;
    int fd = open(m_descriptor.path(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    auto* info = static_cast<const siginfo_t*>(infoPointer);
    auto* context = static_cast<const ucontext_t*>(ucontextPointer);

    uint8_t header[4 + 4 * 5 + 8 + 4];
    std::memcpy(header, "KDMP", 4);
    put32(header + 4, 1);
    put32(header + 8, static_cast<uint32_t>(signal));
    put32(header + 12, static_cast<uint32_t>(info ? info->si_code : 0));
    put32(header + 16, static_cast<uint32_t>(getpid()));
    put32(header + 20, static_cast<uint32_t>(syscall(SYS_gettid)));
    put64(header + 24, info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0);
    uint32_t registerCount = context ? NGREG : 0;
    put32(header + 32, registerCount);
    bool ok = write_all(fd, header, sizeof header);

    uintptr_t stackPointer = 0;
    if (context) {
        uint8_t registers[NGREG * 8];
        for (int i = 0; i < NGREG; ++i)
            put64(registers + 8 * i, static_cast<uint64_t>(context->uc_mcontext.gregs[i]));
        ok = ok && write_all(fd, registers, sizeof registers);
        stackPointer = static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RSP]);
    } else {
        stackPointer = reinterpret_cast<uintptr_t>(&header);
    }
    // The write system call reports an unreadable chunk as an error instead
    // of faulting, so the copy simply stops where the stack ends. (Called
    // directly: the bytes above the stack pointer are no object of ours.)
    for (size_t done = 0; ok && done < kStackBytes; done += kStackChunk) {
        long w = syscall(SYS_write, fd, reinterpret_cast<const void*>(stackPointer + done), kStackChunk);
        if (w != static_cast<long>(kStackChunk))
            break;
    }
    close(fd);
    return ok;
}

bool crash_handler_enabled() {
    const char* setting = std::getenv("KAVRO_CRASH_HANDLER");
    if (!setting)
        return true;
    return std::strcmp(setting, "off") != 0 && std::strcmp(setting, "0") != 0;
}
