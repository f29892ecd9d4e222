// The remote script debugger: one record and one connection thread per
// debugged VM. The connection thread only moves bytes: it parses frames,
// releases a stopped VM on resume and queues every other request; the VM's
// own thread serves the queue before each instruction and while stopped, so
// nothing but the VM's thread ever touches the VM or the heap.
//
// Sections: settings, the record, the connection thread, text forms and
// dumps, serving requests, the VM core's slots.
#include "vm/debug/vmdebug.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "vm/debug/wire.h"
#include "vm/services.h"
#include "vm/vm_internal.h"
#include "lib/hashtable.h"
#include "lib/log.h"
#include "lib/reason.h"
#include "lib/string.h"
#include "lib/tags.h"
#include "lib/vector.h"

namespace {

// Bounds one read, not one frame: the connection thread collects chunks until the parser finds a
// whole frame.
constexpr int kReceiveChunk = 5120;
// Self-containing arrays would recurse without end; past this depth an
// element is shown as "..." (text) or null (dump).
constexpr int kMaxDepth = 16;
constexpr int kCounterInterval = 10000;

// ---- settings ----

int g_connectMs = 5000;
// How long attach() holds back the starting VM while it waits for the peer's image.
int g_handshakeMs = 10000;
// The two caps are atomic because vmdebug_set_limits() may change them while connections run.
std::atomic<int64_t> g_outgoingCap{kVmDebugDefaultOutgoingCap};
std::atomic<int> g_requestCap{kVmDebugDefaultRequestCap};
// Process-wide, as the peer expects: function entry and exit reports.
std::atomic<bool> g_functionReports{false};

// Allocation and free traces, by heap slot, until they are flushed to the
// debugger of the VM that made them. A trace is {function id, offset}
// pairs, innermost first.
struct CachedTrace {
    // Not counted: detach() has to empty both tables before it deletes the record.
    _vmdebug* debugger;
    std::vector<int32_t> frames;
};
std::mutex g_traceLock;
// A slot is in at most one of the two tables, since heap_alloc() and heap_free() each erase it
// from the other. Both tables and g_allocAnnounced are guarded by g_traceLock.
std::map<int, CachedTrace> g_allocTraces;
std::map<int, CachedTrace> g_freeTraces;
// Keeps the type 12 frame to one, until heap_released() starts over.
bool g_allocAnnounced = false;
constexpr size_t kTraceFlushAbove = 1000;

// A range of code offsets, start included and end excluded, counted from the start of the module's
// code and not of the function. The id packs the module above bit 12: module 2, function 5 is
// 0x2005.
struct Breakpoint {
    int32_t functionId;
    int64_t start, end;
};

}  // namespace

// ---- the record ----

struct _vmdebug {
    _object head{1, TAG_VMDEBUG};
    _uivm* vm = nullptr;  // not counted
    int fd = -1;
    std::thread thread;
    // Set by stop_connection() for an orderly end: the thread still makes a last attempt to send
    // what is queued, which it does not owe a dropped peer.
    std::atomic<bool> stopThread{false};

    // Set when the connection is to end (the peer broke a bound); the
    // connection thread stops at its next step.
    std::atomic<bool> dropped{false};

    std::mutex lock;  // guards everything below
    std::condition_variable wake;
    std::vector<uint8_t> outgoing;
    size_t inFlight = 0;  // bytes the connection thread took and has not sent yet
    std::deque<VmDebugMessage> requests;
    // Atomic so that before() can look for work at each instruction without taking the lock.
    std::atomic<bool> pending{false};  // requests is not empty
    // A flag and not a queued request, so a peer can release the VM even when the queue is full.
    bool resume = false;
    bool closed = false;
    bool stopped = false;  // the VM's thread waits in stop_vm
    // While this is set, an image frame goes straight to the waiting attach(). Afterwards an image
    // is queued like any request and becomes a reload.
    bool awaitingImage = false;
    bool haveImage = false;
    std::vector<uint8_t> image;

    // The VM thread's own state.
    std::vector<Breakpoint> breakpoints;
    // An object keeps its number over successive dumps on this connection, which lets the peer
    // recognise it.
    std::unordered_map<const _object*, int> serials;
    int nextSerial = 1;
    // Depth and function at the previous instruction. before() compares against them to notice
    // calls and returns.
    int32_t lastDepth = 0;
    int32_t lastFunction = 0;
};

namespace {

// Under the lock: ends the connection. A stopped VM comes back at once; the
// connection thread sees the flag at its next step.
void drop_locked(_vmdebug* d) {
    // The caller holds d->lock. closed is what waiters test under that lock; dropped tells the
    // connection thread the same without it. resume stays as it is, since closed alone ends the
    // wait in stop_vm().
    d->closed = true;
    d->dropped = true;
    d->outgoing.clear();
    d->outgoing.shrink_to_fit();
    d->requests.clear();
    d->pending = false;
    d->wake.notify_all();
}

void send_frame(_vmdebug* d, const VmDebugWriter& w) {
    std::lock_guard<std::mutex> g(d->lock);
    if (d->closed)
        return;
    // Bytes the connection thread has already taken still count, or a peer that reads nothing
    // could have a second queue build up behind a blocked send. With a cap of 100, 60 in flight
    // and 30 queued, a frame of 20 makes 110 and ends the connection; a total of exactly 100 is
    // accepted.
    const int64_t waiting = static_cast<int64_t>(d->outgoing.size() + d->inFlight + w.bytes.size());
    if (waiting > g_outgoingCap.load()) {
        KAVRO_LOGE("script debugger: the peer takes nothing (%lld bytes would wait, at most %lld); closing",
                   static_cast<long long>(waiting), static_cast<long long>(g_outgoingCap.load()));
        drop_locked(d);
        return;
    }
    d->outgoing.insert(d->outgoing.end(), w.bytes.begin(), w.bytes.end());
}

void mark_closed(_vmdebug* d) {
    std::lock_guard<std::mutex> g(d->lock);
    // Unlike drop_locked() this leaves queued requests in place, and a stopped VM still serves
    // them before it runs on.
    d->closed = true;
    d->wake.notify_all();
}

// ---- the connection thread ----

// Hands one parsed frame on; false when the stream can no longer be trusted.
void deliver(_vmdebug* d, VmDebugMessage& m) {
    std::lock_guard<std::mutex> g(d->lock);
    if (d->closed)
        return;
    // A resume does not overtake requests: stop_vm() empties the queue before it looks at the
    // flag. One that arrives while the VM runs is discarded at the next stop.
    if (m.type == VMDBG_RESUME) {
        d->resume = true;
    } else if (m.type == VMDBG_IMAGE && d->awaitingImage) {
        // The image bypasses the queue because attach() waits for haveImage and serves no
        // requests.
        d->image.swap(m.bytes);
        d->haveImage = true;
        d->awaitingImage = false;
    } else if (static_cast<int>(d->requests.size()) >= g_requestCap.load()) {
        KAVRO_LOGE("script debugger: the peer sent more than %d requests the VM has not served; closing",
                   g_requestCap.load());
        drop_locked(d);
        return;
    } else {
        d->requests.push_back(std::move(m));
        d->pending = true;
    }
    d->wake.notify_all();
}

// Whether the peer has gone: its end was closed, reset or shut for
// writing. Data it sent is left for the reader; the shut end shows even
// behind such data, which nobody reads while a send waits.
bool peer_gone(int fd) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    if (p.revents & (POLLERR | POLLHUP | POLLRDHUP))
        return true;
    uint8_t b;
    // MSG_PEEK leaves the byte for the reader. A result of 0 is the end of the stream, while
    // EAGAIN merely means that the peer is quiet.
    ssize_t n = ::recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// Sends everything queued at the moment of the call; false means that the connection is finished.
// On a socket that takes no more, it gives up at once when the thread is being stopped or the peer
// was dropped.
bool flush_outgoing(_vmdebug* d) {
    std::vector<uint8_t> out;
    {
        std::lock_guard<std::mutex> g(d->lock);
        // The bytes are taken under the lock and sent without it, so the VM's thread can go on
        // queueing frames during a slow send. inFlight keeps the taken bytes in the total that
        // send_frame() checks.
        out.swap(d->outgoing);
        d->inFlight = out.size();
    }
    size_t sent = 0;
    while (sent < out.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would by default end the process.
        ssize_t n = ::send(d->fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            // A peer that reads nothing and then goes must not keep a
            // stopped VM waiting for the send to fail.
            pollfd p{d->fd, POLLOUT, 0};
            if (::poll(&p, 1, 10) < 0 && errno != EINTR)
                return false;
            if (d->stopThread || d->dropped || peer_gone(d->fd))
                return false;
            continue;
        }
        if (n <= 0) {
            KAVRO_LOG_TAGGED(KAVRO_LOG_INFO, kLogTagDebugSend, "data %d  length %d  sended_len %d",
                                0, static_cast<int>(out.size()), static_cast<int>(sent));
            return false;
        }
        // A send may take part of the bytes; the loop goes on from there, and inFlight shrinks
        // with it.
        sent += static_cast<size_t>(n);
        std::lock_guard<std::mutex> g(d->lock);
        d->inFlight = out.size() - sent;
    }
    return true;
}

void connection_thread(_vmdebug* d) {
    std::vector<uint8_t> buffer;
    uint8_t chunk[kReceiveChunk];
    // Each round sends what is queued, waits briefly for input and hands on every complete frame.
    // However the loop ends, the code after it marks the record closed, so no VM is left waiting.
    while (!d->stopThread && !d->dropped) {
        if (!flush_outgoing(d))
            break;
        pollfd p{d->fd, POLLIN, 0};
        // The 10 ms bound how long new outgoing bytes or a stop request can go unnoticed while the
        // peer is silent.
        int ready = ::poll(&p, 1, 10);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        ssize_t n = ::recv(d->fd, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // The peer is gone: a stopped VM must not wait for it.
        if (n <= 0)
            break;
        buffer.insert(buffer.end(), chunk, chunk + n);
        // Position of the first byte not parsed yet. With a 12-byte frame and 5 bytes of the next
        // one in the buffer, it ends at 12, and the 5 bytes stay for the next read.
        size_t at = 0;
        bool bad = false;
        for (;;) {
            VmDebugMessage m;
            Refusal why;
            int used = vmdebug_parse(buffer.data() + at, static_cast<int>(buffer.size() - at), &m, &why);
            if (used == VMDBG_PARSE_MORE)
                break;
            if (used == VMDBG_PARSE_BAD) {
                KAVRO_LOGE("script debugger: bad frame from the peer (%s), closing", why.why);
                bad = true;
                break;
            }
            at += static_cast<size_t>(used);
            // A frame with a negative type is consumed but handed to nobody.
            if (m.type >= 0)
                deliver(d, m);
        }
        if (bad)
            break;
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
        if (d->dropped)
            break;
    }
    // What the VM said last (its cached traces) goes out before an orderly stop.
    if (d->stopThread)
        flush_outgoing(d);
    // The peer learns at once that this connection is over; the descriptor
    // itself is closed with the record, after this thread is joined.
    ::shutdown(d->fd, SHUT_RDWR);
    // Wakes attach() or stop_vm(), whichever is waiting.
    mark_closed(d);
}

// Gives a connected, non-blocking socket that the caller must close, or -1. The host is tried as a
// dotted IPv4 address first and goes to the resolver if it is not one; the first address found is
// used.
int connect_peer(const VmDebugPeer& peer) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (peer.port <= 0 || peer.port > 65535)
        return -1;
    addr.sin_port = htons(static_cast<uint16_t>(peer.port));
    if (inet_pton(AF_INET, peer.host.c_str(), &addr.sin_addr) != 1) {
        addrinfo hints{}, *found = nullptr;
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        if (getaddrinfo(peer.host.c_str(), nullptr, &hints, &found) != 0 || !found)
            return -1;
        addr.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    // Frames are often small; without this TCP may hold one back until earlier data is
    // acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Set before connect() so that the attempt can be limited by g_connectMs. It stays on
    // afterwards, since flush_outgoing() depends on send() returning EAGAIN instead of blocking.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    int r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int error = r == 0 ? 0 : errno;
    if (r != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int ready = ::poll(&p, 1, g_connectMs);
        // A socket becomes writable on failure too, so SO_ERROR has to tell whether the connection
        // really stands.
        socklen_t len = sizeof error;
        if (ready <= 0)
            error = ETIMEDOUT;
        else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
            error = errno;
    }
    if (error != 0) {
        KAVRO_LOG_TAGGED(KAVRO_LOG_ERROR, kLogTagDebugConnect, "::connect  %d  error=%d", r, error);
        ::close(fd);
        return -1;
    }
    return fd;
}

void stop_connection(_vmdebug* d) {
    // Flag, join, close, in this order: closing first would let the system reuse the descriptor
    // number while the thread still reads and writes it.
    d->stopThread = true;
    if (d->thread.joinable())
        d->thread.join();
    if (d->fd >= 0)
        ::close(d->fd);
    d->fd = -1;
}

// ---- text forms and dumps ----

void append(std::u16string& s, const char* ascii) {
    while (*ascii)
        s.push_back(static_cast<char16_t>(*ascii++));
}
void append_int(std::u16string& s, long long v) { append(s, std::to_string(v).c_str()); }

void print_object(std::u16string& s, _object* o, int depth);

// The closing brace follows a space and the opening one does not: 1 and 2 in an int array print as
// "int[] {1, 2 }". Booleans come out as numbers.
template <typename T>
void print_numbers(std::u16string& s, const char* open, const T* data, int n) {
    append(s, open);
    for (int i = 0; i < n; ++i) {
        if (i)
            append(s, ", ");
        append_int(s, data[i]);
    }
    append(s, " }");
}

void print_elements(std::u16string& s, _object* const* items, int n, int depth) {
    append(s, "Object[] {");
    for (int i = 0; i < n; ++i) {
        if (i)
            append(s, "\n");
        print_object(s, items[i], depth + 1);
    }
    append(s, " }");
}

void print_object(std::u16string& s, _object* o, int depth) {
    if (!o) {
        append(s, "null");
        return;
    }
    // The outermost object has depth 0, so 17 nested levels are printed and the next one becomes
    // "...".
    if (depth > kMaxDepth) {
        append(s, "...");
        return;
    }
    switch (o->tag) {
    case TAG_BOOLEANARR: {
        auto* a = reinterpret_cast<_booleanarr*>(o);
        print_numbers(s, "boolean[] {", a->data, a->length);
        break;
    }
    case TAG_SHORTARR: {
        auto* a = reinterpret_cast<_shortarr*>(o);
        print_numbers(s, "short[] {", a->data, a->length);
        break;
    }
    case TAG_INTARR: {
        auto* a = reinterpret_cast<_intarr*>(o);
        print_numbers(s, "int[] {", a->data, a->length);
        break;
    }
    case TAG_BYTEARR: {
        auto* a = reinterpret_cast<_bytearr*>(o);
        append(s, "byte[] {");
        for (int i = 0; i < a->length; ++i) {
            char hex[8];
            // The cast makes -1 print as 0xff and not as eight digits. The longest piece, ",
            // 0xff", needs 7 bytes with its terminator, so the buffer of 8 holds it.
            std::snprintf(hex, sizeof hex, "%s0x%x", i ? ", " : "", static_cast<uint8_t>(a->data[i]));
            append(s, hex);
        }
        append(s, " }");
        break;
    }
    case TAG_OBJECTARR: {
        auto* a = reinterpret_cast<_objectarr*>(o);
        print_elements(s, a->data, a->length, depth);
        break;
    }
    case TAG_VECTOR: {
        auto* v = reinterpret_cast<_vector*>(o);
        // A vector without storage counts as empty whatever its size field says.
        print_elements(s, v->items, v->items ? v->size : 0, depth);
        break;
    }
    case TAG_HASHTABLE: {
        auto* h = reinterpret_cast<_hashtable*>(o);
        append(s, "Hashtable[] {");
        bool first = true;
        for (uint32_t b = 0; h->buckets && b < h->bucketCount; ++b)
            for (_hashentry* e = h->buckets[b]; e; e = e->next) {
                if (!first)
                    append(s, "\n");
                first = false;
                print_object(s, e->key, depth + 1);
                append(s, " = ");
                print_object(s, e->value, depth + 1);
            }
        append(s, " }");
        break;
    }
    case TAG_WSTRING: {
        auto* w = reinterpret_cast<_wstring*>(o);
        // The length comes from the string object; no terminator is looked for.
        s.append(reinterpret_cast<const char16_t*>(w->units), static_cast<size_t>(w->length));
        break;
    }
    default:
        append(s, "print  else");
    }
}

void send_text(_vmdebug* d, int type, const std::u16string& text) {
    VmDebugWriter w;
    w.begin(type);
    w.utf(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()));
    send_frame(d, w);
}

// Writes a kind byte and then the content, with a count before anything of variable length. Null
// and too deep both become 255, so the peer cannot tell them apart, but the stream stays readable.
void dump_object(_vmdebug* d, VmDebugWriter& w, _object* o, int depth) {
    if (!o || depth > kMaxDepth) {
        w.u8(255);
        return;
    }
    switch (o->tag) {
    case TAG_BOOLEANARR: {
        auto* a = reinterpret_cast<_booleanarr*>(o);
        w.u8(1);
        w.s32(a->length);
        for (int i = 0; i < a->length; ++i)
            w.u8(a->data[i] ? 1 : 0);
        break;
    }
    case TAG_BYTEARR: {
        auto* a = reinterpret_cast<_bytearr*>(o);
        w.u8(2);
        w.s32(a->length);
        for (int i = 0; i < a->length; ++i)
            w.u8(static_cast<uint8_t>(a->data[i]));
        break;
    }
    case TAG_SHORTARR: {
        auto* a = reinterpret_cast<_shortarr*>(o);
        w.u8(3);
        w.s32(a->length);
        for (int i = 0; i < a->length; ++i)
            w.u16(static_cast<uint16_t>(a->data[i]));
        break;
    }
    case TAG_INTARR: {
        auto* a = reinterpret_cast<_intarr*>(o);
        w.u8(4);
        w.s32(a->length);
        for (int i = 0; i < a->length; ++i)
            w.s32(a->data[i]);
        break;
    }
    case TAG_OBJECTARR: {
        auto* a = reinterpret_cast<_objectarr*>(o);
        w.u8(9);
        w.s32(a->length);
        for (int i = 0; i < a->length; ++i)
            dump_object(d, w, a->data[i], depth + 1);
        break;
    }
    case TAG_WSTRING: {
        auto* s = reinterpret_cast<_wstring*>(o);
        w.u8(5);
        w.utf(s->units, s->length);
        break;
    }
    case TAG_VECTOR: {
        auto* v = reinterpret_cast<_vector*>(o);
        int n = v->items ? v->size : 0;
        w.u8(8);
        w.s32(n);
        for (int i = 0; i < n; ++i)
            dump_object(d, w, v->items[i], depth + 1);
        break;
    }
    case TAG_HASHTABLE: {
        auto* h = reinterpret_cast<_hashtable*>(o);
        w.u8(7);
        w.s32(h->entryCount);
        int written = 0;
        // The peer reads as many pairs as entryCount promised, so the walk also stops there should
        // the chains hold more.
        for (uint32_t b = 0; h->buckets && b < h->bucketCount; ++b)
            for (_hashentry* e = h->buckets[b]; e && written < h->entryCount; e = e->next, ++written) {
                dump_object(d, w, e->key, depth + 1);
                dump_object(d, w, e->value, depth + 1);
            }
        // The count was promised; pad should the chains hold fewer.
        for (; written < h->entryCount; ++written) {
            w.u8(255);
            w.u8(255);
        }
        break;
    }
    default: {
        // A serial number the peer can compare, never a machine address.
        auto found = d->serials.emplace(o, d->nextSerial);
        if (found.second)
            ++d->nextSerial;
        w.u8(10);
        w.utf(std::to_string(found.first->second));
    }
    }
}

// ---- serving requests (the VM's thread) ----

// The function table entry of function id f in the running VM, or null.
_uivm* function_module(_uivm* vm, int functionId, int* function) {
    _uivm* m = vm_module_at(vm, (functionId >> 12) & 0xF);
    // Id 0x2005 gives module 2 and function 5. The table holds three words per function, so this
    // one's are 15 to 17, and the check asks for the last of them to exist.
    int f = functionId & 0xFFF;
    if (!m || !m->functions || 3 * f + 2 >= m->functions->length)
        return nullptr;
    *function = f;
    return m;
}

// Gives the code offset where a function begins, or 0 when the table does not have it; offsets
// computed from that 0 are then counted from the start of the code.
int function_start(_uivm* vm, int module, int function) {
    _uivm* m = vm_module_at(vm, module);
    if (!m || !m->functions || function < 0 || 3 * function + 2 >= m->functions->length)
        return 0;
    return m->functions->data[3 * function + 1];
}

// The word an address names, range-checked without touching the run's
// abort flag (the peer's mistakes are not the script's).
int32_t* word_at(_uivm* vm, uint32_t a) {
    if (a & 0x80000000u) {
        // With the top bit set the address is relative to the frame: 0x80000003 with fp 100 names
        // stack word 103. The sum is made in 64 bits so that a large offset cannot wrap round into
        // the stack.
        int64_t at = static_cast<int64_t>(vm->fp) + (a & 0x3FFFFFFF);
        if (!vm->stack || at < 0 || at >= vm->stack->length)
            return nullptr;
        return &vm->stack->data[at];
    }
    // The object flag tells VMDBG_READ how to print the word and is no part of the address, so it
    // is removed before the lookup.
    return vm_static_address(vm, a & ~static_cast<uint32_t>(kHandleObjectArray));
}

// The current trace: the running frame, then each caller with its return
// offset minus 4.
std::vector<int32_t> current_trace(_uivm* vm) {
    std::vector<int32_t> t;
    // A depth outside the frame array counts as 0, which leaves the running function as the whole
    // trace.
    int depth = vm->callDepth;
    if (depth < 0 || depth >= vm->frameCapacity || !vm->frames)
        depth = 0;
    t.push_back(vm->curModule << 12 | vm->curFunction);
    // Offsets are sent relative to the function's start, the same form in which breakpoints
    // arrive.
    t.push_back(vm->eip - function_start(vm, vm->curModule, vm->curFunction));
    for (int k = depth; k >= 1; --k) {
        const VmFrame& f = vm->frames[k];
        t.push_back(f.callerModule << 12 | f.callerFunction);
        t.push_back(f.returnEip - function_start(vm, f.callerModule, f.callerFunction) - 4);
    }
    return t;
}

void write_trace(VmDebugWriter& w, const std::vector<int32_t>& t) {
    // The count is in frames, not words: a trace of 6 words is announced as 3.
    w.s32(static_cast<int32_t>(t.size() / 2));
    for (int32_t v : t)
        w.s32(v);
}

void send_trace(_vmdebug* d) {
    VmDebugWriter w;
    w.begin(7);
    write_trace(w, current_trace(d->vm));
    send_frame(d, w);
}

// Sends every cached trace to its debugger and empties the tables; the
// caller holds g_traceLock.
void flush_traces_locked() {
    for (auto* table : {&g_allocTraces, &g_freeTraces}) {
        // Allocation traces go out as type 13, free traces as type 18.
        int type = table == &g_allocTraces ? 13 : 18;
        for (const auto& e : *table) {
            VmDebugWriter w;
            w.begin(type);
            w.s32(e.first);
            write_trace(w, e.second.frames);
            // send_frame() takes the record's lock while g_traceLock is held. Code that took the
            // two in the opposite order could deadlock with this.
            send_frame(e.second.debugger, w);
        }
        table->clear();
    }
}

// For callers that do not hold g_traceLock; the mutex is not recursive, so heap_alloc() and
// heap_free() call the locked form instead.
void flush_traces() {
    std::lock_guard<std::mutex> g(g_traceLock);
    flush_traces_locked();
}

void send_heap_listing(_vmdebug* d) {
    int n = uivm_heapSize();
    std::vector<bool> freeSlot(static_cast<size_t>(n), false);
    // The free list is a ring that begins and ends at freeHead, each element naming the next free
    // slot. With freeHead 0 and links 0 to 3, 3 to 7 and 7 to 0, slots 3 and 7 are free. The step
    // count and the range check end the walk even if the ring is broken. An empty heap reads
    // nothing.
    for (int s = n ? freeSpaceList->data[freeHead] : freeHead, steps = 0; n && s != freeHead && steps < n;
         s = freeSpaceList->data[s], ++steps) {
        if (s < 0 || s >= n)
            break;
        freeSlot[static_cast<size_t>(s)] = true;
    }
    VmDebugWriter w;
    w.begin(8);
    w.s32(n);
    for (int slot = 0; slot < n; ++slot) {
        w.u8(freeSlot[static_cast<size_t>(slot)] ? 0 : 1);
        std::u16string text;
        print_object(text, getHeapObj(slot), 0);
        w.utf(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()));
    }
    send_frame(d, w);
}

// Sends the statics of all modules, the whole stack, sp, fp and then each heap slot. The peer has
// no other marks to go by, so counts and order must stay as they are.
void send_state(_vmdebug* d) {
    _uivm* vm = d->vm;
    VmDebugWriter w;
    w.begin(11);
    int modules = vm->linkedModules ? vm->linkedModules->length : 1;
    int64_t total = 0;
    // The extra test makes module 0 take part even when the list of linked modules is empty. The
    // first loop only adds up, because the total has to stand before the words.
    for (int i = 0; i < modules || i == 0; ++i) {
        _uivm* m = vm_module_at(vm, i);
        total += m && m->statics ? m->statics->length : 0;
    }
    w.s32(static_cast<int32_t>(total));
    for (int i = 0; i < modules || i == 0; ++i) {
        _uivm* m = vm_module_at(vm, i);
        for (int k = 0; m && m->statics && k < m->statics->length; ++k)
            w.s32(m->statics->data[k]);
    }
    int stackLength = vm->stack ? vm->stack->length : 0;
    w.s32(stackLength);
    // The full stack array is written, including the words beyond sp.
    for (int k = 0; k < stackLength; ++k)
        w.s32(vm->stack->data[k]);
    w.s32(vm->sp);
    w.s32(vm->fp);
    int n = uivm_heapSize();
    w.s32(n);
    std::vector<bool> freeSlot(static_cast<size_t>(n), false);
    for (int s = n ? freeSpaceList->data[freeHead] : freeHead, steps = 0; n && s != freeHead && steps < n;
         s = freeSpaceList->data[s], ++steps) {
        if (s < 0 || s >= n)
            break;
        freeSlot[static_cast<size_t>(s)] = true;
    }
    for (int slot = 0; slot < n; ++slot) {
        w.u8(freeSlot[static_cast<size_t>(slot)] ? 0 : 1);
        // Each slot is written with its contents, so an object held by several others appears
        // again inside each of them.
        dump_object(d, w, getHeapObj(slot), 0);
    }
    send_frame(d, w);
}

// The module a string-constant handle names, found as the heap finds it.
_uivm* string_module(_uivm* vm, uint32_t h) {
    // Bits 16 to 30 carry the module id, with 0 for the VM itself. The current module is asked
    // before the linked ones, and the first match wins.
    int m = static_cast<int>((h >> 16) & 0x7FFF);
    if (m == 0)
        return vm;
    _uivm* current = vm_module_at(vm, vm->curModule);
    if (current && current->moduleId == m)
        return current;
    _objectarr* list = vm->linkedModules;
    for (int k = 1; list && k < list->length; ++k) {
        auto* candidate = reinterpret_cast<_uivm*>(list->data[k]);
        if (candidate && candidate->moduleId == m)
            return candidate;
    }
    return nullptr;
}

// Follows a handle from the peer: its range is checked here first, since
// the heap would take a bad one for the script's fault and end its run.
_object* peek(_uivm* vm, uint32_t h) {
    // A string handle is checked against its module's string table, any other handle against the
    // heap size; the low 16 bits are the index in both cases.
    if (h & kHandleString) {
        _uivm* m = string_module(vm, h);
        if (!m || !m->strings || static_cast<int>(h & 0xFFFF) >= m->strings->length)
            return nullptr;
    } else if (static_cast<int>(h & 0xFFFF) >= uivm_heapSize()) {
        return nullptr;
    }
    return vm_follow(vm, h);
}

// Message 16, sub-type 2: the object a handle denotes becomes the string.
void replace_by_string(_uivm* vm, uint32_t h, const std::vector<uint16_t>& units) {
    if (h == 0)
        return;
    _object* s = reinterpret_cast<_object*>(string_create2(units.data(), static_cast<int>(units.size())));
    if (!s)
        return;
    int slot = static_cast<int>(h & 0xFFFF);
    if (h & kHandleString) {
        // The VM itself (module id 0) or every linked module with that id.
        int module = static_cast<int>((h >> 16) & 0x7FFF);
        _objectarr* list = vm->linkedModules;
        if (module == 0) {
            if (vm->strings && slot < vm->strings->length)
                objectarr_set(vm->strings, slot, s);
        } else {
            // Every linked module with this id gets the string, where string_module() would stop
            // at the first.
            for (int k = 1; list && k < list->length; ++k) {
                auto* m = reinterpret_cast<_uivm*>(list->data[k]);
                if (m && m->moduleId == module && m->strings && slot < m->strings->length)
                    objectarr_set(m->strings, slot, s);
            }
        }
    } else if ((h & kHandleElement) == kHandleElement) {
        // Bits 16 to 28 are the index and the low 16 bits the slot of the array: low bits of
        // 0x00030007 mean element 3 of slot 7.
        int index = static_cast<int>((h >> 16) & 0x1FFF);
        // The range is checked before the free list and the free list before the object is
        // fetched, so a slot out of range or on the free list is not read as an array.
        _object* holder = slot < uivm_heapSize() && !uivm_inFreeSpaceList(vm, slot) ? getHeapObj(slot) : nullptr;
        if (holder && holder->tag == TAG_OBJECTARR && index < reinterpret_cast<_objectarr*>(holder)->length)
            objectarr_set(reinterpret_cast<_objectarr*>(holder), index, s);
    } else if (!(h & kHandleObjectArray)) {
        _object* holder = peek(vm, h);
        // Goes ahead only when the slot itself holds the object that the handle leads to.
        if (holder && getHeapObj(slot) == holder) {
            // The slot gets its own reference to the string before the old object is released, so
            // it does not name a freed object in between.
            dynamicHeap->data[slot] = object_addref(s);
            object_free(holder);
        }
    }
    // Gives up the reference from string_create2(); a heap slot that took the string counted it
    // for itself.
    object_free(s);
}

void serve(_vmdebug* d, VmDebugMessage& m) {
    _uivm* vm = d->vm;
    switch (m.type) {
    case VMDBG_READ: {
        // The object flag in the address makes the word a handle whose object is printed; without
        // it the word is printed as a decimal number.
        uint32_t a = static_cast<uint32_t>(m.a);
        int32_t* word = word_at(vm, a);
        std::u16string text;
        if (!word)
            append(text, "invalid address");
        else if (a & kHandleObjectArray)
            print_object(text, peek(vm, static_cast<uint32_t>(*word)), 0);
        else
            append_int(text, *word);
        send_text(d, 1, text);
        break;
    }
    case VMDBG_RUN_MODE:
        // Changes what before() tests but does not release a stopped VM; that takes a resume. For
        // the two step modes the present function and frame are noted as the point to compare
        // with.
        vm->runMode = m.a;
        if (m.a == VMDBG_MODE_STEP_OVER || m.a == VMDBG_MODE_STEP_OUT) {
            vm->stepModule = vm->curModule;
            vm->stepFunction = vm->curFunction;
            vm->stepFrame = vm->fp;
        }
        break;
    case VMDBG_ADD_BREAKPOINT:
    case VMDBG_REMOVE_BREAKPOINT: {
        int f = 0;
        _uivm* module = function_module(vm, m.a, &f);
        if (!module)
            break;
        // The peer gives offsets within the function: for a function starting at 400, offsets 8
        // and 12 become the range from 408 up to but not including 412.
        int64_t base = module->functions->data[3 * f + 1];
        Breakpoint b{m.a & 0xFFFF, base + m.b, base + m.c};
        // A breakpoint is known by all three values: adding the same one twice keeps one entry,
        // and removing needs the exact range.
        auto same = [&](const Breakpoint& o) { return o.functionId == b.functionId && o.start == b.start && o.end == b.end; };
        auto at = std::find_if(d->breakpoints.begin(), d->breakpoints.end(), same);
        if (m.type == VMDBG_ADD_BREAKPOINT && at == d->breakpoints.end())
            d->breakpoints.push_back(b);
        else if (m.type == VMDBG_REMOVE_BREAKPOINT && at != d->breakpoints.end())
            d->breakpoints.erase(at);
        break;
    }
    case VMDBG_STACK_TRACE:
        send_trace(d);
        break;
    case VMDBG_HEAP_LISTING:
        send_heap_listing(d);
        break;
    case VMDBG_STATE:
        send_state(d);
        // Sends the cached traces of every debugged VM, each to its own debugger.
        flush_traces();
        break;
    case VMDBG_MODIFY:
        // Kind 0 overwrites a word, 1 an element of an int array and 2 replaces an object by a
        // string. Bad addresses and indexes are ignored.
        if (m.a == 0) {
            if (int32_t* word = word_at(vm, static_cast<uint32_t>(m.b)))
                *word = m.c;
        } else if (m.a == 1) {
            _object* o = peek(vm, static_cast<uint32_t>(m.b));
            auto* array = o && o->tag == TAG_INTARR ? reinterpret_cast<_intarr*>(o) : nullptr;
            if (array && m.c >= 0 && m.c < array->length)
                array->data[m.c] = m.d;
        } else if (m.a == 2) {
            replace_by_string(vm, static_cast<uint32_t>(m.b), m.text);
        }
        break;
    case VMDBG_FUNCTION_REPORTS:
        g_functionReports = m.a == 1;
        break;
    case VMDBG_IMAGE: {
        // Applied by the VM core at the next entry, when no run holds the code.
        _bytearr* image = bytearr_create(static_cast<int>(m.bytes.size()));
        if (!image)
            break;
        if (!m.bytes.empty())
            std::memcpy(image->data, m.bytes.data(), m.bytes.size());
        // An image that was still waiting to be applied is replaced: the latest one wins.
        object_free(reinterpret_cast<_object*>(vm->pendingReload));
        vm->pendingReload = image;
        break;
    }
    default:
        break;
    }
}

void serve_queued(_vmdebug* d) {
    for (;;) {
        VmDebugMessage m;
        {
            // The lock covers only taking a request out. serve() must run without it, because
            // send_frame() locks the same mutex.
            std::lock_guard<std::mutex> g(d->lock);
            if (d->requests.empty()) {
                // Cleared under the lock with the queue seen empty, so a request delivered
                // afterwards sets it again and is not overlooked.
                d->pending = false;
                return;
            }
            m = std::move(d->requests.front());
            d->requests.pop_front();
        }
        serve(d, m);
    }
}

// Tells the peer why and where the VM stopped, then blocks the VM's thread, serving requests,
// until a resume comes or the connection closes.
void stop_vm(_vmdebug* d, int reason) {
    _uivm* vm = d->vm;
    {
        std::lock_guard<std::mutex> g(d->lock);
        if (d->closed)
            return;
        // Forgets a resume left from before this stop. It happens before the stop is reported, so
        // the peer's answer to the report cannot be wiped out.
        d->resume = false;
    }
    VmDebugWriter w;
    w.begin(0);
    w.s32(reason);
    w.s32(vm->eip - function_start(vm, vm->curModule, vm->curFunction));
    w.s32(vm->curModule << 12 | vm->curFunction);
    send_frame(d, w);
    for (;;) {
        serve_queued(d);
        std::unique_lock<std::mutex> g(d->lock);
        d->stopped = true;
        // The condition is tested before sleeping, so a request or resume that came in after
        // serve_queued() returned is noticed at once.
        d->wake.wait(g, [d] { return d->resume || d->closed || !d->requests.empty(); });
        d->stopped = false;
        // Requests go before the release: a run mode sent just ahead of the resume is in force
        // when the VM runs on.
        if (!d->requests.empty())
            continue;
        d->resume = false;
        return;
    }
}

// ---- the VM core's slots ----

void attach(_uivm* vm, _bytearr** image) {
    VmDebugPeer peer;
    if (!KAVRO_SERVICE(vmdebug, peer, false, vm, &peer))
        return;
    int fd = connect_peer(peer);
    if (fd < 0)
        return;
    auto* d = new _vmdebug;
    d->vm = vm;
    d->fd = fd;
    VmDebugWriter hello;
    hello.s32(0);
    hello.utf(peer.name);
    hello.utf(peer.uiModel);
    {
        std::lock_guard<std::mutex> g(d->lock);
        // Both are set before the thread starts, so the greeting is the first thing sent and an
        // early image finds awaitingImage set.
        d->outgoing = hello.bytes;
        d->awaitingImage = true;
    }
    d->thread = std::thread(connection_thread, d);
    bool got;
    {
        std::unique_lock<std::mutex> g(d->lock);
        d->wake.wait_for(g, std::chrono::milliseconds(g_handshakeMs), [d] { return d->haveImage || d->closed; });
        got = d->haveImage;
        // From here on deliver() no longer writes d->image, which is why it can be read below
        // without the lock.
        d->awaitingImage = false;
    }
    if (!got) {
        KAVRO_LOGE("script debugger: no image from %s:%d, running the program's own", peer.host.c_str(), peer.port);
        // The thread uses the record until it is joined, so the record is deleted only after this
        // returns.
        stop_connection(d);
        delete d;
        return;
    }
    _bytearr* uploaded = bytearr_create(static_cast<int>(d->image.size()));
    if (uploaded && !d->image.empty())
        std::memcpy(uploaded->data, d->image.data(), d->image.size());
    d->image.clear();
    *image = uploaded;
    g_vmKeepPlainCode = true;
    vm->debugger = d;
    vm->debuggerAttached = 1;
    // Makes before() stop at the first instruction, which lets the peer set breakpoints before any
    // code has run.
    vm->runMode = VMDBG_MODE_STOP;
}

void detach(_uivm* vm) {
    _vmdebug* d = vm->debugger;
    if (!d)
        return;
    // Nothing cached may name the record once it is gone.
    flush_traces();
    vm->debugger = nullptr;
    vm->debuggerAttached = 0;
    // Lets the thread try to send the traces just queued and waits for it to finish with the
    // record.
    stop_connection(d);
    delete d;
}

// Needs an attached debugger, whose pointer goes into the trace unchecked. A later allocation in
// the same slot replaces the trace cached before.
void heap_alloc(_uivm* vm, int slot) {
    _vmdebug* d = vm->debugger;
    std::lock_guard<std::mutex> g(g_traceLock);
    if (!g_allocAnnounced) {
        g_allocAnnounced = true;
        VmDebugWriter w;
        w.begin(12);
        send_frame(d, w);
    }
    g_freeTraces.erase(slot);
    g_allocTraces[slot] = CachedTrace{d, current_trace(vm)};
    // The 1001st slot sends and empties both tables, which bounds the memory they take.
    if (g_allocTraces.size() > kTraceFlushAbove)
        flush_traces_locked();
}

void heap_free(_uivm* vm, int slot) {
    _vmdebug* d = vm->debugger;
    std::lock_guard<std::mutex> g(g_traceLock);
    g_allocTraces.erase(slot);
    g_freeTraces[slot] = CachedTrace{d, current_trace(vm)};
    if (g_freeTraces.size() > kTraceFlushAbove)
        flush_traces_locked();
}

void heap_released() {
    std::lock_guard<std::mutex> g(g_traceLock);
    // The cached traces are thrown away unsent, and the next allocation announces itself again.
    g_allocTraces.clear();
    g_freeTraces.clear();
    g_allocAnnounced = false;
}

void report_function(_vmdebug* d, bool entering, int functionId) {
    VmDebugWriter w;
    w.begin(15);
    w.u8(entering ? 1 : 0);
    w.s32(functionId);
    w.s32(d->vm->instructionCounter);
    send_frame(d, w);
}

void before(_uivm* vm) {
    _vmdebug* d = vm->debugger;
    if (!d)
        return;
    // Served before the run mode and breakpoints are tested, so a change that has just arrived
    // already holds for this instruction.
    if (d->pending)
        serve_queued(d);
    ++vm->instructionCounter;
    int functionId = vm->curModule << 12 | vm->curFunction;
    // A depth change since the last instruction is one call or return. Going from 2 to 3 reports
    // entry into the current function; going back to 2 reports exit from the function that ran
    // last. The depth is tracked even with reports off, so switching them on raises no stale one.
    if (vm->callDepth != d->lastDepth) {
        if (g_functionReports)
            report_function(d, vm->callDepth > d->lastDepth, vm->callDepth > d->lastDepth ? functionId : d->lastFunction);
        d->lastDepth = vm->callDepth;
    }
    d->lastFunction = functionId;
    // Every 10,000th instruction raises an interrupt the peer never sees.
    if (vm->instructionCounter % kCounterInterval == 0)
        vmdebug_generate_interrupt(vm, VMDBG_REASON_COUNTER);
    int reason = 0;
    switch (vm->runMode) {
    case VMDBG_MODE_STOP:
        reason = VMDBG_REASON_STOP;
        break;
    case VMDBG_MODE_STEP_OVER:
        // Callees have a higher fp. With a step begun at frame 40, code at fp 52 runs on, a
        // recursive call of the same function included; the VM stops when it is back at 40 in the
        // same function, or below 40 once that function has returned.
        if ((vm->curModule == vm->stepModule && vm->curFunction == vm->stepFunction && vm->fp == vm->stepFrame) ||
            vm->fp < vm->stepFrame)
            reason = VMDBG_REASON_STEP;
        break;
    case VMDBG_MODE_STEP_OUT:
        // Only a frame below the starting one counts, so the rest of the function and its calls
        // run through.
        if (vm->fp < vm->stepFrame)
            reason = VMDBG_REASON_STEP;
        break;
    default:
        break;
    }
    // Looked at only when no stop or step applies. The emptiness test spares the call at each
    // instruction, and a hit is reported with the plain stop reason.
    if (!reason && !d->breakpoints.empty() && uivm_is_breakpoint(vm, functionId, vm->eip))
        reason = VMDBG_REASON_STOP;
    if (reason)
        stop_vm(d, reason);
}

}  // namespace

KAVRO_SERVICES_DEFINE(vmdebug, VmDebugServices, VMDEBUG_SERVICES_SLOTS)

void vmdebug_attach(_uivm* vm, _bytearr** image) { attach(vm, image); }
void vmdebug_before(_uivm* vm) { before(vm); }
void vmdebug_detach(_uivm* vm) { detach(vm); }
void vmdebug_heap_alloc(_uivm* vm, int slot) { heap_alloc(vm, slot); }
void vmdebug_heap_free(_uivm* vm, int slot) { heap_free(vm, slot); }
void vmdebug_heap_released() { heap_released(); }

void vmdebug_set_limits(int64_t outgoingBytes, int requests) {
    // Zero and negative values become 1, so the caps cannot be switched off. Open connections are
    // held to the new values from their next frame.
    g_outgoingCap = outgoingBytes > 0 ? outgoingBytes : 1;
    g_requestCap = requests > 0 ? requests : 1;
}

VmDebugStatus vmdebug_status(_uivm* vm) {
    VmDebugStatus status;
    if (!vm || !vm->debugger)
        return status;
    _vmdebug* d = vm->debugger;
    std::lock_guard<std::mutex> g(d->lock);
    // Includes the bytes taken by the connection thread, the same sum that send_frame() holds
    // against the cap.
    status.outgoingBytes = static_cast<int64_t>(d->outgoing.size() + d->inFlight);
    status.requests = static_cast<int>(d->requests.size());
    status.stopped = d->stopped;
    status.closed = d->closed;
    return status;
}

void vmdebug_set_timeouts(int connectMs, int handshakeMs) {
    // At least 1 ms each; the values apply to connections made afterwards.
    g_connectMs = connectMs > 0 ? connectMs : 1;
    g_handshakeMs = handshakeMs > 0 ? handshakeMs : 1;
}

int uivm_is_breakpoint(_uivm* vm, int functionId, int offset) {
    if (!vm || !vm->debugger)
        return 0;
    // Takes the offset from the start of the code, as eip has it. A range from 408 to 412 matches
    // 408 and 411 but not 412.
    for (const Breakpoint& b : vm->debugger->breakpoints)
        if (b.functionId == (functionId & 0xFFFF) && offset >= b.start && offset < b.end)
            return 1;
    return 0;
}

void vmdebug_generate_interrupt(_uivm* vm, int reason) {
    // The argument and counter reasons are dropped here. Any other blocks the caller in stop_vm(),
    // so the call belongs on the VM's own thread.
    if (!vm || !vm->debugger || reason == VMDBG_REASON_ARGUMENT || reason == VMDBG_REASON_COUNTER)
        return;
    stop_vm(vm->debugger, reason);
}

std::u16string vmdebug_print_handle(_uivm* vm, int handle) {
    std::u16string s;
    // A null VM, and a handle that peek() refuses, both print as "null".
    print_object(s, vm ? peek(vm, static_cast<uint32_t>(handle)) : nullptr, 0);
    return s;
}
