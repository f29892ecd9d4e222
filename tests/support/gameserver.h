// A loopback game server for the connection tests and the run command: it
// listens on 127.0.0.1 (an ephemeral port), reads the preamble, sends the
// masked session key, cuts and deciphers the client's "A", "B" and "C"
// frames, records every segment, answers from a script (resource wholes
// and parts from a file table, scripted replies per type) and can
// misbehave on request. Its framing and cipher are its own, written apart
// from the engine's, so one shared mistake cannot hide in both. It uses
// nothing of the engine. It stops by itself after an idle time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gameserver {

using Bytes = std::vector<uint8_t>;

// The key mask the engine's setting defaults to.
extern const uint8_t kDefaultKeyMask[8];

// One segment's bytes, built field by field in the protocol's encodings.
class Seg {
public:
    explicit Seg(uint16_t type);
    Seg& u8(int v);
    Seg& u16(int v);
    Seg& i32(int32_t v);
    Seg& utf(const std::string& utf8);         // 16-bit byte count, the bytes
    Seg& utf16(const std::u16string& text);    // 0x8000 | byte count, UTF-16BE
    Seg& bytes(const Bytes& b);                // int32 count, the bytes
    Seg& raw(const Bytes& b);                  // no count
    Bytes data;
};

// Frames: "U", the letter, the total length in its width, the segment.
// A length too large for the letter is cut to its width (for misbehaving).
Bytes frame(char letter, const Bytes& segment);
// XOR of the bytes after the 2-byte type, the first min(length, n) of them.
Bytes cipher(Bytes segment, const Bytes& key, uint32_t cipherLength);
// Marks the type with 0x4000 and ciphers it: what a server sends ciphered.
Bytes marked(const Bytes& segment, const Bytes& key, uint32_t cipherLength);

struct Received {
    char letter;     // the frame's length letter
    uint16_t type;
    Bytes raw;       // the segment as it came (ciphered)
    Bytes body;      // after the type, deciphered with the session key
};

struct ResourceFile {
    int32_t version;
    Bytes bytes;
};

struct Script {
    // The default mask, and a 3-byte key.
    Script();
    Bytes keyMask;
    Bytes key;
    uint32_t cipherLength = 0xFFFFFFFF;
    bool sendKey = true;
    // Raw bytes the client sends before anything else (its preamble).
    size_t preambleBytes = 0;
    // Chunks written before the key, and right after it; each chunk is its
    // own write (split and joined frames are made by choosing the chunks).
    std::vector<Bytes> beforeKey;
    std::vector<Bytes> afterKey;
    // Close the connection right after the afterKey chunks.
    bool closeAfterScript = false;
    // Chunks written whenever a segment of the type arrives.
    std::map<uint16_t, std::vector<Bytes>> replies;
    // Chunks made from the arriving segment's deciphered body (after the
    // type), for replies that must echo what the client sent.
    std::map<uint16_t, std::function<std::vector<Bytes>(const Bytes& body)>> answers;
    // Resources: 100 is answered by 101 (the whole), 98 by parts 99 of at
    // most partSize bytes. Replies are marked and ciphered when asked.
    std::map<std::string, ResourceFile> files;
    int partSize = 1024;
    bool cipherReplies = false;
    // With no client for this long, the server stops by itself.
    int idleExitMs = 20000;
};

class GameServer {
public:
    explicit GameServer(Script script);
    // Stops, closes and joins.
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    int port() const { return m_port; }
    // "socket://127.0.0.1:<port>", then "#" and the hex digits when given.
    std::string address(const std::string& preambleHex = "") const;

    // Writes raw bytes to the current client (from any thread).
    void send(const Bytes& chunk);
    // Closes the current client's connection (from any thread).
    void closeClient();

    // What the server saw. Waits are bounded (milliseconds).
    Bytes preamble() const;
    std::vector<Received> received() const;
    // The type of every frame written to a client, in order (-1: bytes that
    // are not a whole frame).
    std::vector<int> sentTypes() const;
    int connections() const;
    bool clientClosed() const;
    bool stopped() const { return m_stopped.load(); }
    bool waitForType(uint16_t type, int timeoutMs = 10000) const;
    bool waitForReceived(size_t count, int timeoutMs = 10000) const;
    bool waitForConnections(int count, int timeoutMs = 10000) const;
    bool waitForClientClose(int timeoutMs = 10000) const;
    bool waitForPreamble(int timeoutMs = 10000) const;

private:
    void run();
    void serve(int fd);
    void onSegment(int fd, char letter, const Bytes& raw);
    bool writeAll(int fd, const Bytes& bytes);
    void noteSent(const Bytes& chunk);
    void answerResource(int fd, uint16_t type, const Bytes& body);

    Script m_script;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_stopped{false};
    std::thread m_thread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    Bytes m_preamble;
    bool m_preambleDone = false;
    std::vector<Received> m_received;
    std::vector<int> m_sent;
    int m_connections = 0;
    bool m_clientClosed = false;
    std::vector<Bytes> m_outbox;
    bool m_closeRequested = false;
};

}  // namespace gameserver
