// The connection stack: connecting and the preamble, the send queue and
// its frames, the receive buffer and frame cutting, the session key and
// cipher, and what the socket thread posts to the loop.
#include "kavro/ua/uastack.h"


#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "cpci/threads/monitor.h"
#include "cpci/net/socket.h"
#include "kavro/ua/uasegment.h"
#include "kavro/ua/uaservices.h"
#include "lib/hashtable.h"
#include "lib/log.h"
#include "lib/ref.h"
#include "lib/streams.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {

constexpr int kSchemeLength = 9;
// Receive buffers larger than this are given back once empty.
constexpr int kKeptReceiveCapacity = 64 * 1024;

// The shared default of the key mask: the game server masks the key it
// sends with the same bytes.
constexpr uint64_t kDefaultKeyMask = 0x5A17C38E29F461B0ull;
std::atomic<uint64_t> g_keyMask{kDefaultKeyMask};
std::atomic<int64_t> g_frameLengthCap{kUADefaultFrameLengthCap};

_object* as_object(_uivm* vm) { return reinterpret_cast<_object*>(vm); }

// The key repeated to a whole number of periods of at least kKeyStreamBytes,
// so the cipher runs as plain block XORs the compiler can widen.
constexpr int kKeyStreamBytes = 256;

uint8_t* make_key_stream(const uint8_t* key, int keyLength, int* streamLength) {
    int periods = keyLength < kKeyStreamBytes ? (kKeyStreamBytes + keyLength - 1) / keyLength : 1;
    int64_t n = static_cast<int64_t>(keyLength) * periods;
    auto* stream = n <= kArrayMaxBytes ? static_cast<uint8_t*>(Memory_Malloc(static_cast<int>(n))) : nullptr;
    if (!stream)
        return nullptr;
    for (int p = 0; p < periods; ++p)
        std::memcpy(stream + static_cast<int64_t>(p) * keyLength, key, static_cast<size_t>(keyLength));
    *streamLength = static_cast<int>(n);
    return stream;
}

// XORs the first min(limit, count) bytes with the key stream, repeated.
void apply_cipher(uint8_t* bytes, int count, const uint8_t* stream, int streamLength, uint32_t limit) {
    if (!bytes || count <= 0 || !stream || streamLength <= 0)
        return;
    uint32_t n = static_cast<uint32_t>(count) < limit ? static_cast<uint32_t>(count) : limit;
    for (uint32_t at = 0; at < n; at += static_cast<uint32_t>(streamLength)) {
        uint32_t m = n - at < static_cast<uint32_t>(streamLength) ? n - at : static_cast<uint32_t>(streamLength);
        uint8_t* b = bytes + at;
        uint32_t j = 0;
        // Eight bytes at a time (memcpy: no alignment or aliasing assumed).
        for (; j + 8 <= m; j += 8) {
            uint64_t x, k;
            std::memcpy(&x, b + j, 8);
            std::memcpy(&k, stream + j, 8);
            x ^= k;
            std::memcpy(b + j, &x, 8);
        }
        for (; j < m; ++j)
            b[j] ^= stream[j];
    }
}

int header_size(uint8_t letter) {
    switch (letter) {
    case 'A': return kUAFrameHeaderA;
    case 'B': return kUAFrameHeaderB;
    case 'C': return kUAFrameHeaderC;
    default: return 0;
    }
}

bool is_hex_digit(uint16_t u) {
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// The parts of a connect address; false (with the reason) when malformed.
struct Address {
    _wstring* host = nullptr;
    int port = 0;
    _wstring* preamble = nullptr;
    const char* fault = nullptr;
    ~Address() {
        release_field(host);
        release_field(preamble);
    }
};

bool parse_address(_wstring* address, Address& out) {
    if (!address || address->head.tag != TAG_WSTRING) {
        out.fault = "no address";
        return false;
    }
    int end = string_find_char(address, 0, '#');
    if (end >= 0) {
        int digits = address->length - end - 1;
        for (int i = end + 1; i < address->length; ++i)
            if (!is_hex_digit(address->units[i])) {
                out.fault = "preamble is not hexadecimal";
                return false;
            }
        // Every byte is two digits: a last lone digit is not sent.
        if (digits % 2 != 0)
            KAVRO_LOGW("connect: the preamble has an odd number of hex digits; its last digit is not sent");
        if (digits > 0)
            out.preamble = string_sub_string(address, end + 1, address->length);
    } else {
        end = address->length;
    }
    if (end <= kSchemeLength) {
        out.fault = "address too short";
        return false;
    }
    int colon = string_find_char(address, kSchemeLength, ':');
    if (colon < 0 || colon >= end) {
        out.fault = "no ':' before the port";
        return false;
    }
    if (colon == kSchemeLength) {
        out.fault = "no host";
        return false;
    }
    int port = 0;
    int digits = end - colon - 1;
    if (digits < 1 || digits > 5) {
        out.fault = "bad port";
        return false;
    }
    for (int i = colon + 1; i < end; ++i) {
        uint16_t u = address->units[i];
        if (u < '0' || u > '9') {
            out.fault = "bad port";
            return false;
        }
        port = port * 10 + (u - '0');
    }
    if (port < 1 || port > 65535) {
        out.fault = "bad port";
        return false;
    }
    out.host = string_sub_string(address, kSchemeLength, colon);
    out.port = port;
    return out.host != nullptr;
}

}  // namespace

// ---- construction ----

CUAStack::CUAStack() {
    m_sendQueue = vector_create();
    m_requestTable = hashtable_create(10);
}

CUAStack::~CUAStack() {
    _sockserv* service = sockserv_global();
    // The service counts the sockets it holds under its monitor: a socket
    // is released under it too.
    {
        SockservGuard guard(service);
        if (m_socket)
            socket_disconnect(m_socket);
        release_field(m_socket);
    }
    release_field(m_sendQueue);
    release_field(m_requestTable);
    release_field(m_sessionKey);
    Memory_Free(m_keyStream);
    m_keyStream = nullptr;
    release_field(m_preamble);
    release_field(m_address);
    setWaiting(nullptr);
    Memory_Free(m_rx);
    m_rx = nullptr;
}

void CUAStack::setSegmentSink(UASegmentSink sink, void* user) {
    m_sink = sink;
    m_sinkUser = user;
}

// ---- settings ----

void CUAStack::setKeyMask(const uint8_t mask[8]) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = v << 8 | mask[i];
    g_keyMask.store(v);
}

void CUAStack::getKeyMask(uint8_t mask[8]) {
    uint64_t v = g_keyMask.load();
    for (int i = 7; i >= 0; --i) {
        mask[i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}

void CUAStack::setFrameLengthCap(int64_t bytes) {
    // A frame must at least hold the largest header and a type.
    g_frameLengthCap.store(bytes < kUAFrameHeaderA + 2 ? kUAFrameHeaderA + 2 : bytes);
}

int64_t CUAStack::getFrameLengthCap() { return g_frameLengthCap.load(); }

// ---- connecting ----

void CUAStack::setWaiting(_uivm* vm) {
    if (vm)
        object_addref(as_object(vm));
    _uivm* old = m_waitingVm;
    m_waitingVm = vm;
    if (old)
        object_free(as_object(old));
}

int CUAStack::Connect(_uivm* waitingVm, _wstring* address) {
    if (waitingVm)
        setWaiting(waitingVm);
    Address parts;
    _sockserv* service = sockserv_global();
    if (!parse_address(address, parts)) {
        KAVRO_LOGE("connect refused: %s", parts.fault);
        {
            SockservGuard guard(service);
            ++m_generation;
        }
        post(kPostResume, 0);
        return -1;
    }
    _wstring* tag = string_create1(address);
    // The socket gets a copy of its own: the service frees sockets on its
    // thread, and counts are not atomic, so no counted object may be shared
    // between that thread and the loop.
    _wstring* socketTag = string_create1(address);
    _socket* fresh = socket_create(SOCKET_KIND_TCP, parts.host, parts.port, HandleReceivedData, HandleSocketEvent,
                                   this, reinterpret_cast<_object*>(socketTag));
    // Let go of both before the socket is registered: from then on only the
    // socket holds them.
    release_field(socketTag);
    release_field(parts.host);
    if (!fresh) {
        release_field(tag);
        KAVRO_LOGE("connect refused: no socket");
        post(kPostResume, 0);
        return -1;
    }
    // Under the service's monitor no callback runs: the old connection is cut
    // off before the new one exists, and each connection starts with an
    // empty receive buffer (a frame cut by a close never joins the next
    // connection's bytes).
    {
        SockservGuard guard(service);
        _socket* old = m_socket;
        if (old)
            socket_disconnect(old);
        m_socket = fresh;
        release_field(m_address);
        m_address = tag;  // the reference made above; the socket holds a copy
        release_field(m_preamble);
        m_preamble = parts.preamble;
        parts.preamble = nullptr;
        resetReceiveBuffer();
        // The new socket is connecting, so not connected yet. The in-flight flag
        // stays as it was: the tick's send does not wait for it, and its first
        // send on this connection clears it.
        m_connected.store(0);
        m_exitWritten = 0;
        ++m_generation;
        release_field(old);
    }
    disconnectAddress(m_address);
    socket_connect(m_socket);
    return 1;
}

// Disconnects every registered socket whose tag is this address. The
// registry is only read under the service's monitor; the disconnects follow.
void CUAStack::disconnectAddress(_wstring* address) {
    _sockserv* service = sockserv_global();
    if (!service || !address)
        return;
    std::vector<_socket*> found;
    {
        SockservGuard guard(service);
        if (_hashtable* registry = service->registry)
            for (uint32_t b = 0; b < registry->bucketCount; ++b)
                for (_hashentry* e = registry->buckets[b]; e; e = e->next) {
                    auto* s = reinterpret_cast<_socket*>(e->value);
                    if (s && object_has_tag(s->tag, TAG_WSTRING) &&
                        string_equals(reinterpret_cast<_wstring*>(s->tag), address)) {
                        object_addref(&s->head);
                        found.push_back(s);
                    }
                }
    }
    for (_socket* s : found)
        socket_disconnect(s);
    SockservGuard guard(service);
    for (_socket* s : found)
        object_free(&s->head);
}

void CUAStack::DisConnect() {
    _sockserv* service = sockserv_global();
    {
        SockservGuard guard(service);
        m_connected.store(0);
        m_inFlight.store(0);
        ++m_generation;
    }
    setWaiting(nullptr);
    if (m_socket)
        disconnectAddress(m_address);
}

int CUAStack::IsConnected() const { return m_connected.load() && m_hasKey.load() ? 1 : 0; }

void CUAStack::SendProxyInfo() {
    _wstring* hex = m_preamble;
    if (!hex || hex->length < 2 || !m_socket)
        return;
    int n = hex->length / 2;
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        _wstring* pair = string_sub_string(hex, 2 * i, 2 * i + 2);
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(string_parse_hex(pair));
        release_field(pair);
    }
    socket_send_data(m_socket, bytes.data(), n);
}

// ---- what the socket thread posts ----

void CUAStack::post(PostKind kind, int value) {
    KAVRO_SYNCHRONIZED(&m_posted);
    m_posted.push_back(Post{kind, value, m_generation});
}

void CUAStack::dispatchPosted() {
    std::vector<Post> taken;
    {
        KAVRO_SYNCHRONIZED(&m_posted);
        taken.swap(m_posted);
    }
    if (taken.empty())
        return;
    _sockserv* service = sockserv_global();
    uint32_t generation;
    {
        SockservGuard guard(service);
        generation = m_generation;
    }
    for (const Post& p : taken) {
        if (p.kind == kPostClosed) {
            if (g_uaServices.raiseEvent)
                g_uaServices.raiseEvent(0, 0);
            continue;
        }
        // A result for an earlier Connect, or one already given, is dropped.
        if (p.generation != generation || !m_waitingVm)
            continue;
        _uivm* vm = m_waitingVm;
        m_waitingVm = nullptr;
        if (g_uaServices.resumeVm)
            g_uaServices.resumeVm(vm, p.value);
        object_free(as_object(vm));
    }
}

void CUAStack::HandleSocketEvent(int event, void* user) {
    auto* stack = static_cast<CUAStack*>(user);
    if (!stack)
        return;
    switch (event) {
    case SOCKET_EVENT_CONNECTED:
        stack->m_connected.store(1);
        stack->SendProxyInfo();
        break;
    case SOCKET_EVENT_SENT:
        stack->m_inFlight.store(0);
        break;
    case SOCKET_EVENT_CLOSED:
        // Scripts learn of the close through the event; the connection
        // counts as connected until they call DisConnect.
        stack->post(kPostClosed, 0);
        break;
    case SOCKET_EVENT_ERROR:
        stack->m_connected.store(0);
        stack->m_inFlight.store(0);
        stack->post(kPostResume, 0);
        break;
    default:
        break;
    }
}

// ---- sending ----

uint8_t* CUAStack::SegmentToBytes(_UASegment* segment, int& length) {
    length = 0;
    _OutputStream* out = segment ? segment->out : nullptr;
    if (!out || out->position < 2)
        return nullptr;
    int n = out->position;
    auto* frame = static_cast<uint8_t*>(Memory_Malloc(n + kUAFrameHeaderA));
    if (!frame)
        return nullptr;
    frame[0] = kUAFrameStart;
    frame[1] = 'A';
    setNumber(static_cast<uint32_t>(n + kUAFrameHeaderA), frame, 2, 4);
    std::memcpy(frame + kUAFrameHeaderA, out->buffer, static_cast<size_t>(n));
    length = n + kUAFrameHeaderA;
    return frame;
}

// Sends the oldest queued segment; the caller holds the send queue's monitor.
void CUAStack::sendHead() {
    if (vector_size(m_sendQueue) == 0 || !m_socket)
        return;
    _UASegment* segment = reinterpret_cast<_UASegment*>(vector_get(m_sendQueue, 0));
    vector_remove(m_sendQueue, 0);
    int length = 0;
    uint8_t* frame = SegmentToBytes(segment, length);
    if (frame) {
        // The copy is ciphered (type excluded), never the segment's bytes.
        encipher(frame + kUAFrameHeaderA + 2, length - kUAFrameHeaderA - 2);
        // In flight before the bytes are queued: the service thread may
        // write them and report it before socket_send_data returns.
        m_inFlight.store(1);
        socket_send_data(m_socket, frame, length);
        Memory_Free(frame);
    } else {
        KAVRO_LOGE("segment %d has no output bytes; not sent", segment ? segment->type : -1);
    }
    object_free(reinterpret_cast<_object*>(segment));
}

int CUAStack::writeSegment(_UASegment* segment) {
    if (!segment)
        return 0;
    if (segment->type == UASEG_EXIT)
        m_exitWritten = 1;
    {
        KAVRO_SYNCHRONIZED(m_sendQueue);
        vector_add(m_sendQueue, &segment->head);
        if (IsConnected() && !m_inFlight.load())
            sendHead();
    }
    return IsConnected() ? segment->requestId : 0;
}

void CUAStack::SendNextSegment() {
    dispatchPosted();
    if (!m_socket || vector_size(m_sendQueue) == 0 || !IsConnected())
        return;
    KAVRO_SYNCHRONIZED(m_sendQueue);
    sendHead();
}

bool CUAStack::socketOpen() const {
    _sockserv* service = sockserv_global();
    SockservGuard guard(service);
    bool open = m_socket && m_socket->state == SOCKET_CONNECTED;
    return open;
}

void CUAStack::SendExitSegment(int waitMs) {
    // A connection the server has closed still counts as connected, but
    // nothing written to it would go out.
    if (!IsConnected() || !socketOpen())
        return;
    if (!m_exitWritten) {
        _UASegment* exit = UASegment_create1(UASEG_EXIT);
        writeSegment(exit);
        object_free(reinterpret_cast<_object*>(exit));
    }
    // Real time, not the engine clock: this waits for the socket thread's
    // writes, which a test's frozen clock does not move.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    // The first send does not wait for the in-flight flag, as the tick's
    // does not: a flag left by an earlier connection is cleared only by a
    // send on this one.
    bool first = true;
    while (std::chrono::steady_clock::now() < deadline && IsConnected() && socketOpen()) {
        bool idle = !m_inFlight.load();
        if (vector_size(m_sendQueue) == 0) {
            if (idle)
                return;
        } else if (idle || first) {
            KAVRO_SYNCHRONIZED(m_sendQueue);
            sendHead();
            first = false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// ---- the session key and cipher ----

void CUAStack::encipher(unsigned char* bytes, int count) {
    KAVRO_SYNCHRONIZED(&m_keyGuard);
    apply_cipher(bytes, count, m_keyStream, m_keyStreamLength, m_cipherLength);
}

void CUAStack::decipher(unsigned char* bytes, int count) {
    // The socket thread is the key's only writer, so it reads it unlocked.
    apply_cipher(bytes, count, m_keyStream, m_keyStreamLength, m_cipherLength);
}

int CUAStack::readSessionKey(_UASegment* segment) {
    // The segment replaces whatever key there was: a key that cannot be read
    // leaves none (segments are then dropped), an empty key enciphers
    // nothing. A missing cipher length reads as 0, as every int does.
    _bytearr* key = UASegment_readBytes(segment);
    uint32_t cipherLength = key ? static_cast<uint32_t>(UASegment_readInt(segment)) : 0;
    uint8_t* stream = nullptr;
    int streamLength = 0;
    if (key) {
        uint8_t mask[8];
        getKeyMask(mask);
        for (int i = 0; i < key->length; ++i)
            key->data[i] = static_cast<int8_t>(key->data[i] ^ mask[i % 8]);
        // The stream is only made of a key with bytes: it repeats the key.
        if (key->length > 0) {
            stream = make_key_stream(reinterpret_cast<const uint8_t*>(key->data), key->length, &streamLength);
            if (!stream) {
                KAVRO_LOGE("session key segment: no memory for the key; no key until the next one");
                release_field(key);
            }
        } else {
            KAVRO_LOGW("session key segment: the key is empty; nothing is enciphered");
        }
    } else {
        // Never log the key or the mask themselves.
        KAVRO_LOGE("session key segment: the key cannot be read; no key until the next one");
    }
    _bytearr* old;
    uint8_t* oldStream;
    {
        KAVRO_SYNCHRONIZED(&m_keyGuard);
        old = m_sessionKey;
        oldStream = m_keyStream;
        m_sessionKey = key;
        m_keyStream = stream;
        m_keyStreamLength = streamLength;
        m_cipherLength = cipherLength;
        m_hasKey.store(key ? 1 : 0);
    }
    release_field(old);
    Memory_Free(oldStream);
    return key ? 1 : 0;
}

// ---- receiving ----

void CUAStack::resetReceiveBuffer() {
    if (m_rxCapacity > kKeptReceiveCapacity) {
        Memory_Free(m_rx);
        m_rx = nullptr;
        m_rxCapacity = 0;
    }
    m_rxHead = m_rxFill = 0;
    m_rxWant = 0;
    m_receiverState = 1;
}

bool CUAStack::makeRoom(int count) {
    int64_t needed = static_cast<int64_t>(m_rxFill - m_rxHead) + count;
    if (m_rxHead > 0) {
        // Consumed bytes are skipped by offset; they are only moved out of
        // the way when the buffer would otherwise have to grow.
        std::memmove(m_rx, m_rx + m_rxHead, static_cast<size_t>(m_rxFill - m_rxHead));
        m_rxFill -= m_rxHead;
        m_rxHead = 0;
    }
    if (needed <= m_rxCapacity)
        return true;
    int64_t capacity = m_rxCapacity > 0 ? static_cast<int64_t>(m_rxCapacity) * 2 : 4096;
    if (capacity < needed)
        capacity = needed;
    if (capacity > kArrayMaxBytes)
        capacity = needed;
    if (capacity > kArrayMaxBytes)
        return false;
    auto* grown = static_cast<uint8_t*>(Memory_Realloc(m_rx, static_cast<int>(capacity)));
    if (!grown)
        return false;
    m_rx = grown;
    m_rxCapacity = static_cast<int32_t>(capacity);
    return true;
}

bool CUAStack::appendReceived(const uint8_t* bytes, int count) {
    if (count <= 0)
        return true;
    if (m_rxHead == m_rxFill)
        m_rxHead = m_rxFill = 0;
    if (count > m_rxCapacity - m_rxFill && !makeRoom(count))
        return false;
    uint8_t* to = m_rx + m_rxFill;
    // Reads of a few bytes are common on slow links: no library call for them.
    if (count <= 16) {
        for (int i = 0; i < count; ++i)
            to[i] = bytes[i];
    } else {
        std::memcpy(to, bytes, static_cast<size_t>(count));
    }
    m_rxFill += count;
    return true;
}

// Cuts frames from bytes[0, count); returns how many bytes were consumed
// (complete frames and skipped bytes). What is left waits for more data.
int CUAStack::parseFrames(const uint8_t* bytes, int count) {
    const int64_t cap = g_frameLengthCap.load(std::memory_order_relaxed);
    int pos = 0;
    for (;;) {
        if (m_receiverState == 1) {
            // Whatever precedes a "U" cannot start a frame.
            const void* u = pos < count ? std::memchr(bytes + pos, kUAFrameStart, static_cast<size_t>(count - pos))
                                        : nullptr;
            if (!u) {
                m_rxWant = 0;
                return count;
            }
            pos = static_cast<int>(static_cast<const uint8_t*>(u) - bytes);
            if (count - pos <= 2) {
                m_rxWant = 3;
                return pos;
            }
            m_receiverState = 2;
        }
        int left = count - pos;
        int header = header_size(bytes[pos + 1]);
        if (header == 0) {
            // "U" then a bad letter: skip the "U" and look for the next.
            ++pos;
            m_receiverState = 1;
            continue;
        }
        if (left < header + 1) {
            m_receiverState = 1;
            m_rxWant = header + 1;
            return pos;
        }
        uint32_t length = getNumber(bytes, pos + 2, header - 2);
        if (length < static_cast<uint32_t>(header + 2)) {
            ++pos;
            m_receiverState = 1;
            continue;
        }
        // Unsigned, and capped: the client never buffers what a server
        // claims past the cap. Such a frame cannot be skipped (its end is
        // not known) nor searched (its body is no frames), so the
        // connection ends here.
        if (length > cap) {
            shutForLength(length);
            return count;
        }
        if (static_cast<uint32_t>(left) < length) {
            m_receiverState = 1;
            m_rxWant = static_cast<int32_t>(length);
            return pos;
        }
        processFrame(bytes + pos + header, static_cast<int>(length) - header);
        pos += static_cast<int>(length);
        m_receiverState = 1;
    }
}

void CUAStack::shutForLength(uint32_t length) {
    KAVRO_LOGE("receive: frame length %u past the cap of %lld; connection closed", length,
               static_cast<long long>(g_frameLengthCap.load(std::memory_order_relaxed)));
    m_receiverState = kReceiverShut;
    m_rxWant = 0;
    // On the socket thread, under the service's monitor: no further bytes
    // or events of this socket reach the stack.
    if (m_socket)
        socket_disconnect(m_socket);
    post(kPostClosed, 0);
}

void CUAStack::processFrame(const uint8_t* bytes, int count) {
    _UASegment* segment = UASegment_create_received(bytes, count);
    if (!segment)
        return;
    uint16_t type = static_cast<uint16_t>(segment->type);
    if (type == UASEG_SESSION_KEY) {
        // The connecting script goes on whatever the key segment held.
        readSessionKey(segment);
        post(kPostResume, 1);
    } else if (m_hasKey.load(std::memory_order_relaxed)) {
        if (type & kUASegmentCipheredBit) {
            segment->type = static_cast<int16_t>(type & 0x3FFF);
            int n = 0;
            uint8_t* view = UASegment_getBuffer(segment, &n);
            decipher(view, n);
        }
        if (m_sink) {
            m_sink(segment, m_sinkUser);
            return;
        }
    }
    object_free(&segment->head);
}

void CUAStack::receive(const uint8_t* bytes, int count) {
    if (!bytes || count <= 0 || m_receiverState == kReceiverShut)
        return;
    // A frame start waits in the buffer: it gets only the bytes it lacks,
    // so the frames after it are cut straight from the new bytes.
    while (m_rxHead != m_rxFill && count > 0) {
        int buffered = m_rxFill - m_rxHead;
        int take = m_rxWant > buffered ? std::min(count, m_rxWant - buffered) : count;
        if (!appendReceived(bytes, take)) {
            KAVRO_LOGE("receive: %d bytes dropped (no memory)", count);
            return;
        }
        bytes += take;
        count -= take;
        if (m_rxFill - m_rxHead < m_rxWant)
            return;
        parserDataSegment(this);
    }
    if (count == 0 || m_receiverState == kReceiverShut)
        return;
    int used = parseFrames(bytes, count);
    if (!appendReceived(bytes + used, count - used))
        KAVRO_LOGE("receive: %d bytes dropped (no memory)", count - used);
}

int CUAStack::parserDataSegment(void* user) {
    auto* stack = static_cast<CUAStack*>(user);
    if (!stack || stack->m_rxHead == stack->m_rxFill)
        return 0;
    int used = stack->parseFrames(stack->m_rx + stack->m_rxHead, stack->m_rxFill - stack->m_rxHead);
    stack->m_rxHead += used;
    if (stack->m_rxHead == stack->m_rxFill) {
        stack->m_rxHead = stack->m_rxFill = 0;
        if (stack->m_rxCapacity > kKeptReceiveCapacity) {
            Memory_Free(stack->m_rx);
            stack->m_rx = nullptr;
            stack->m_rxCapacity = 0;
        }
    }
    return used;
}

void CUAStack::HandleReceivedData(const void* data, int length, void* user) {
    if (auto* stack = static_cast<CUAStack*>(user))
        stack->receive(static_cast<const uint8_t*>(data), length);
}
