// CUAStack: the engine's one connection to the game server. It connects to
// an address a script gives, sends the optional raw preamble, frames and
// ciphers outgoing segments, reassembles incoming frames on the socket
// thread, installs the session key and hands finished segments to a sink
// (the game main object's received queue). Owned by the game main object.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "lib/object.h"

struct _UASegment;
struct _socket;
struct _uivm;
struct _vector;
struct _hashtable;
struct _wstring;

// Frame: "U", a length letter, the big-endian total length (header
// included) in the letter's width, then the segment bytes.
constexpr uint8_t kUAFrameStart = 0x55;  // "U"
constexpr int kUAFrameHeaderA = 6;       // "A": 4-byte length (the engine sends these)
constexpr int kUAFrameHeaderB = 4;       // "B": 2-byte length
constexpr int kUAFrameHeaderC = 3;       // "C": 1-byte length
// Defaults of the two settings.
constexpr int64_t kUADefaultFrameLengthCap = 64 * 1024 * 1024;
// How long the exit segment may take to go out at shutdown.
constexpr int kUAExitWaitMs = 500;

// Receives each finished segment on the socket thread, with the stack's
// reference: the sink keeps it or frees it. Counts are not atomic, so the
// stack touches a segment no more once the sink has it: a sink that hands
// it to another thread does so under the lock that thread takes.
typedef void (*UASegmentSink)(_UASegment* segment, void* user);

class CUAStack : public BaseObject {
public:
    CUAStack();
    // Disconnects its socket (no callback reaches the stack afterwards) and
    // releases everything it holds.
    ~CUAStack() override;
    CUAStack(const CUAStack&) = delete;
    CUAStack& operator=(const CUAStack&) = delete;

    // Loop thread. Connects to "<9-character scheme><host>:<port>[#<hex>]";
    // the waiting VM (a counted reference; null keeps the one waiting) is
    // resumed once with 1 when the key segment arrives (whatever key it
    // holds) or 0 when the connection fails. An odd last hex digit is not
    // sent (a warning is logged). 1 when the connect was requested; -1 for a
    // malformed address (the waiting VM is then resumed with 0 on the next
    // tick). Key, cipher length, send queue and in-flight flag stay.
    int Connect(_uivm* waitingVm, _wstring* address);
    // Clears connected and in flight, forgets the waiting VM, disconnects
    // every registered socket of this stack's address. Key and queue stay.
    void DisConnect();
    // Connected and a session key exists. A close by the server leaves it
    // set (scripts learn of the close through VM event 0) until DisConnect.
    int IsConnected() const;
    // Queues the segment (a new reference) and, when connected with a key and
    // nothing is in flight, sends the oldest queued one at once. The
    // segment's request id when connected with a key, else 0.
    int writeSegment(_UASegment* segment);
    // The tick's network step: carries out what the socket thread posted
    // (resuming the waiting VM, VM event 0), then, while connected with a
    // key, sends the oldest queued segment. The segment itself is never
    // changed, so a caller that keeps it may send it again.
    void SendNextSegment();
    // Carries out what the socket thread posted (loop thread).
    void dispatchPosted();
    // At shutdown: while connected, writes the exit segment (unless one was
    // written on this connection already) and waits for the queue to go
    // out, at most waitMs (real time), then returns.
    void SendExitSegment(int waitMs = kUAExitWaitMs);

    // The session cipher (an XOR obfuscation the server speaks, no
    // protection), in place; nothing without a key. encipher serves the
    // loop, decipher the socket thread.
    void encipher(unsigned char* bytes, int count);
    void decipher(unsigned char* bytes, int count);
    // Replaces the key from a session-key segment positioned after its type:
    // an empty key is kept and enciphers nothing; an unreadable one leaves no
    // key (0). Socket thread.
    int readSessionKey(_UASegment* segment);
    // A new allocator block holding the "A" frame of an outgoing segment's
    // bytes, its length in `length`; null (length 0) without output bytes.
    static uint8_t* SegmentToBytes(_UASegment* segment, int& length);
    // Hands the preamble bytes to the socket, without frame or cipher.
    void SendProxyInfo();

    // The socket's callbacks (socket thread, under the service's monitor).
    static void HandleReceivedData(const void* data, int length, void* stack);
    static void HandleSocketEvent(int event, void* stack);
    // Cuts every complete frame from the head of the receive buffer; the
    // bytes consumed (frames and skipped bytes), 0 when nothing could be cut.
    // A frame length past the cap ends the connection as a close by the
    // server does (VM event 0); nothing more is read until the next Connect.
    static int parserDataSegment(void* stack);

    // Where finished segments go (set before connecting).
    void setSegmentSink(UASegmentSink sink, void* user);

    // Settings. The 8-byte mask over the session key the server sends, and
    // the longest frame accepted (a longer length ends the connection).
    static void setKeyMask(const uint8_t mask[8]);
    static void getKeyMask(uint8_t mask[8]);
    static void setFrameLengthCap(int64_t bytes);
    static int64_t getFrameLengthCap();

    // For tests: bytes waiting in the receive buffer, and the state (0 once
    // shut by a frame past the cap).
    int receiveBuffered() const { return m_rxFill - m_rxHead; }
    int receiverState() const { return m_receiverState; }

private:
    enum PostKind { kPostResume, kPostClosed };
    struct Post {
        PostKind kind;
        int value;
        uint32_t generation;
    };

    void post(PostKind kind, int value);
    void sendHead();
    void receive(const uint8_t* bytes, int count);
    int parseFrames(const uint8_t* bytes, int count);
    void processFrame(const uint8_t* bytes, int count);
    void shutForLength(uint32_t length);
    bool socketOpen() const;
    bool appendReceived(const uint8_t* bytes, int count);
    bool makeRoom(int count);
    void resetReceiveBuffer();
    void disconnectAddress(_wstring* address);
    void setWaiting(_uivm* vm);

    _socket* m_socket = nullptr;
    _vector* m_sendQueue = nullptr;      // monitor key of the send step
    _hashtable* m_requestTable = nullptr;
    std::atomic<int32_t> m_inFlight{0};
    std::atomic<uint8_t> m_connected{0};
    // The key: written on the socket thread under the monitor keyed by
    // m_keyGuard, read there without it, read on the loop under it.
    _bytearr* m_sessionKey = nullptr;
    uint32_t m_cipherLength = 0;
    uint8_t* m_keyStream = nullptr;      // the key repeated (see make_key_stream)
    int32_t m_keyStreamLength = 0;
    std::atomic<uint8_t> m_hasKey{0};
    int m_keyGuard = 0;
    _uivm* m_waitingVm = nullptr;        // counted; loop thread only
    _wstring* m_preamble = nullptr;      // hex digits; read on the socket thread
    _wstring* m_address = nullptr;       // the whole address, the socket's tag
    // Receive buffer: bytes [m_rxHead, m_rxFill) are not yet consumed.
    uint8_t* m_rx = nullptr;
    int32_t m_rxHead = 0;
    int32_t m_rxFill = 0;
    int32_t m_rxCapacity = 0;
    int32_t m_rxWant = 0;                // bytes the waiting frame start needs before a new parse
    static constexpr int32_t kReceiverShut = 0;
    int32_t m_receiverState = 1;         // 1 searching for "U", 2 at a frame start, kReceiverShut
    // Bumped by each Connect and DisConnect under the service monitor, which
    // the callbacks run under: a post names the connection it belongs to.
    uint32_t m_generation = 0;
    std::vector<Post> m_posted;          // monitor key: m_posted
    uint8_t m_exitWritten = 0;           // an exit segment was written since Connect
    UASegmentSink m_sink = nullptr;
    void* m_sinkUser = nullptr;
};
