// The loopback game server; see gameserver.h. One thread accepts clients
// one after another and serves each: preamble, key, scripted chunks, then
// frames in and answers out until the client closes.
#include "tests/support/gameserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace gameserver {

// Script copies these eight bytes as its starting keyMask. A longer key reuses them from the
// front.
const uint8_t kDefaultKeyMask[8] = {0x5A, 0x17, 0xC3, 0x8E, 0x29, 0xF4, 0x61, 0xB0};

namespace {

int64_t now_ms() {
    using namespace std::chrono;
    // The steady clock keeps the idle and preamble deadlines right when the system time is
    // changed.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Writes the high byte first: 0x1234 with width 2 becomes 12 34. Bits above the width are cut off.
void put_be(Bytes& out, uint32_t v, int width) {
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The caller must make sure that width bytes are readable at p.
uint32_t get_be(const uint8_t* p, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v = v << 8 | p[i];
    return v;
}

// Gives the size of a frame's length field. A result of 0 means the letter starts no frame, and
// both serve and noteSent rely on that to reject it.
int width_of(char letter) { return letter == 'A' ? 4 : letter == 'B' ? 2 : letter == 'C' ? 1 : 0; }

// A minimal reader over a deciphered body: fields the resource requests use.
struct Reader {
    // Held by reference, so the body must outlive the reader.
    const Bytes& b;
    size_t at = 0;
    // Once false it stays false, so a caller can read several fields and check a single time at
    // the end.
    bool ok = true;
    std::string utf() {
        if (at + 2 > b.size()) {
            ok = false;
            return {};
        }
        size_t n = get_be(&b[at], 2);
        at += 2;
        // The length comes from the client, so it is checked before the copy. A prefix of 10 with
        // 4 bytes left fails and returns an empty string.
        if (at + n > b.size()) {
            ok = false;
            return {};
        }
        std::string s(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
        at += n;
        return s;
    }
    int32_t i32() {
        if (at + 4 > b.size()) {
            ok = false;
            return 0;
        }
        int32_t v = static_cast<int32_t>(get_be(&b[at], 4));
        at += 4;
        return v;
    }
};

}  // namespace

// ---- segments and frames ----

Seg::Seg(uint16_t type) { put_be(data, type, 2); }

Seg& Seg::u8(int v) {
    data.push_back(static_cast<uint8_t>(v));
    return *this;
}

Seg& Seg::u16(int v) {
    put_be(data, static_cast<uint32_t>(v), 2);
    return *this;
}

Seg& Seg::i32(int32_t v) {
    put_be(data, static_cast<uint32_t>(v), 4);
    return *this;
}

// The two-byte length counts UTF-8 bytes, not characters.
Seg& Seg::utf(const std::string& utf8) {
    put_be(data, static_cast<uint32_t>(utf8.size()), 2);
    data.insert(data.end(), utf8.begin(), utf8.end());
    return *this;
}

// The top bit of the length marks the text as UTF-16 and the rest counts bytes. Two units give
// 0x8004 and then four bytes.
Seg& Seg::utf16(const std::u16string& text) {
    put_be(data, 0x8000u | static_cast<uint32_t>(text.size() * 2), 2);
    for (char16_t u : text)
        put_be(data, u, 2);
    return *this;
}

// Takes a four-byte length, unlike the two bytes of utf; raw below adds no length at all.
Seg& Seg::bytes(const Bytes& b) {
    put_be(data, static_cast<uint32_t>(b.size()), 4);
    data.insert(data.end(), b.begin(), b.end());
    return *this;
}

Seg& Seg::raw(const Bytes& b) {
    data.insert(data.end(), b.begin(), b.end());
    return *this;
}

Bytes frame(char letter, const Bytes& segment) {
    int width = width_of(letter);
    if (width == 0)
        width = 4;
    Bytes out{'U', static_cast<uint8_t>(letter)};
    // The length covers the whole frame, header included. A 3-byte segment under letter B gives 3
    // + 2 + 2 = 7. An unknown letter is still written, with a four-byte length.
    put_be(out, static_cast<uint32_t>(segment.size() + 2 + width), width);
    out.insert(out.end(), segment.begin(), segment.end());
    return out;
}

// XOR undoes itself, so the same call enciphers and deciphers. The two type bytes stay readable,
// and the key starts over with each segment at the first body byte. With cipherLength 4, a 10-byte
// segment changes only in bytes 2 to 5.
Bytes cipher(Bytes segment, const Bytes& key, uint32_t cipherLength) {
    if (key.empty() || segment.size() <= 2)
        return segment;
    for (size_t i = 0; i + 2 < segment.size() && i < cipherLength; ++i)
        segment[i + 2] ^= key[i % key.size()];
    return segment;
}

Bytes marked(const Bytes& segment, const Bytes& key, uint32_t cipherLength) {
    Bytes out = cipher(segment, key, cipherLength);
    // Sets bit 0x4000 of the type in its high byte, so type 99 (0x0063) goes out as 0x4063.
    if (out.size() >= 2)
        out[0] |= 0x40;
    return out;
}

// ---- the server ----

Script::Script() : keyMask(kDefaultKeyMask, kDefaultKeyMask + 8), key{0x3C, 0xA5, 0x71} {}

GameServer::GameServer(Script script) : m_script(std::move(script)) {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port is left at 0, so the system picks a free one and getsockname reads it back for
    // address().
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        listen(m_listener, 4) != 0) {
        if (m_listener >= 0)
            close(m_listener);
        m_listener = -1;
        // With no listener no thread starts. Setting this flag keeps waitForClientClose from
        // waiting for a client that cannot come.
        m_stopped = true;
        return;
    }
    // Stored before the thread starts, so address() is valid as soon as the constructor returns.
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

GameServer::~GameServer() {
    // The loops poll for 10 or 20 ms at a time and then look at this flag. The listener is closed
    // only after the join, because run still uses it.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        close(m_listener);
}

std::string GameServer::address(const std::string& preambleHex) const {
    std::string a = "socket://127.0.0.1:" + std::to_string(m_port);
    if (!preambleHex.empty())
        a += "#" + preambleHex;
    return a;
}

void GameServer::run() {
    int64_t idleSince = now_ms();
    while (!m_stop) {
        // Only time without a client counts, since the clock restarts after each connection has
        // been served.
        if (now_ms() - idleSince > m_script.idleExitMs)
            break;
        pollfd p{m_listener, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        {
            // Resets what belongs to one connection. The received segments, sent types and queued
            // chunks carry over to the next client, while a close requested before this point is
            // forgotten.
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_connections;
            m_clientClosed = false;
            m_preamble.clear();
            m_preambleDone = m_script.preambleBytes == 0;
            m_closeRequested = false;
        }
        m_changed.notify_all();
        serve(fd);
        close(fd);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Set after the descriptor is closed, so a test that waits for it knows the server's
            // side is finished as well.
            m_clientClosed = true;
        }
        m_changed.notify_all();
        idleSince = now_ms();
    }
    m_stopped = true;
    m_changed.notify_all();
}

bool GameServer::writeAll(int fd, const Bytes& bytes) {
    // Noted before sending, so sentTypes also lists a chunk whose write then fails.
    noteSent(bytes);
    size_t at = 0;
    while (at < bytes.size()) {
        // send may take only part of the data, so the loop goes on from what was accepted.
        // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE that
        // would end the test process.
        ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

// Each whole frame of a chunk counts under its segment's type (the cipher's
// 0x4000 mark taken off, except from the key's own type, which carries that
// bit); what is not a whole frame counts as -1.
void GameServer::noteSent(const Bytes& chunk) {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t at = 0;
    while (at < chunk.size()) {
        const int width = at + 1 < chunk.size() && chunk[at] == 'U' ? width_of(static_cast<char>(chunk[at + 1])) : 0;
        uint32_t total = 0;
        // The loop stops at the chunk's end. A header cut short is still rejected below, as any
        // total of at least header + 2 then exceeds the bytes left.
        for (int k = 0; width && k < width && at + 2 + static_cast<size_t>(k) < chunk.size(); ++k)
            total = total << 8 | chunk[at + 2 + static_cast<size_t>(k)];
        const size_t header = 2 + static_cast<size_t>(width);
        if (!width || total < header + 2 || total > chunk.size() - at) {
            // Without a valid length the next frame cannot be found, so the rest of the chunk
            // counts as one -1.
            m_sent.push_back(-1);
            return;
        }
        const int type = chunk[at + header] << 8 | chunk[at + header + 1];
        // A marked 0x4063 is counted as 99. The key's type 30003 is 0x7533 and would turn into
        // 13619 if the bit were removed.
        m_sent.push_back(type == 30003 ? type : type & ~0x4000);
        at += total;
    }
}

std::vector<int> GameServer::sentTypes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

// Runs on the server thread, one phase after another. Any return ends the connection, because run
// closes the descriptor afterwards.
void GameServer::serve(int fd) {
    Bytes buffer;
    uint8_t chunk[4096];
    // The preamble: raw bytes before anything else, read before the key goes.
    int64_t deadline = now_ms() + 10000;
    while (!m_stop && buffer.size() < m_script.preambleBytes && now_ms() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return;
        buffer.insert(buffer.end(), chunk, chunk + n);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // After the ten-second deadline this may be less than was asked for. Bytes beyond the
        // preamble stay in the buffer: with 4 expected and 10 read, 6 remain as the start of the
        // frames.
        size_t n = std::min(buffer.size(), m_script.preambleBytes);
        m_preamble.assign(buffer.begin(), buffer.begin() + static_cast<long>(n));
        m_preambleDone = true;
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(n));
    }
    m_changed.notify_all();

    for (const Bytes& b : m_script.beforeKey)
        if (!writeAll(fd, b))
            return;
    if (m_script.sendKey) {
        // The key travels masked and its segment is not enciphered, as the client has no key yet.
        // The cipher length follows it in the same segment.
        Bytes masked = m_script.key;
        for (size_t i = 0; i < masked.size(); ++i)
            masked[i] ^= m_script.keyMask[i % m_script.keyMask.size()];
        Seg key(30003);
        key.bytes(masked).i32(static_cast<int32_t>(m_script.cipherLength));
        if (!writeAll(fd, frame('A', key.data)))
            return;
    }
    for (const Bytes& b : m_script.afterKey)
        if (!writeAll(fd, b))
            return;
    if (m_script.closeAfterScript)
        return;

    while (!m_stop) {
        Bytes out;
        bool closing = false;
        {
            // The queue is emptied under the lock but written after it, so a slow socket does not
            // block the test's calls. The close flag is read in the same step, so chunks queued
            // before closeClient still go out first.
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const Bytes& b : m_outbox)
                out.insert(out.end(), b.begin(), b.end());
            m_outbox.clear();
            closing = m_closeRequested;
        }
        if (!out.empty() && !writeAll(fd, out))
            return;
        if (closing)
            return;
        pollfd p{fd, POLLIN, 0};
        // The short timeout also limits how long a newly queued chunk waits while the client is
        // silent.
        if (poll(&p, 1, 10) <= 0)
            continue;
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return;
        buffer.insert(buffer.end(), chunk, chunk + n);
        // Cut every complete frame; anything that is not a frame start is
        // skipped byte by byte.
        size_t at = 0;
        for (;;) {
            while (at < buffer.size() && buffer[at] != 'U')
                ++at;
            // A lone 'U' at the end is kept, since its letter may come with the next read.
            if (buffer.size() - at < 2)
                break;
            char letter = static_cast<char>(buffer[at + 1]);
            int width = width_of(letter);
            if (width == 0) {
                ++at;
                continue;
            }
            size_t header = 2 + static_cast<size_t>(width);
            if (buffer.size() - at < header)
                break;
            uint32_t total = get_be(&buffer[at + 2], width);
            // The smallest frame holds its header and a two-byte type, 8 bytes for letter A. This
            // check gives onSegment the two bytes it reads. On failure only the 'U' is skipped, so
            // a real frame just behind it is still found.
            if (total < header + 2) {
                ++at;
                continue;
            }
            // The frame is not complete yet, so it stays in the buffer until more bytes arrive.
            if (buffer.size() - at < total)
                break;
            Bytes raw(buffer.begin() + static_cast<long>(at + header), buffer.begin() + static_cast<long>(at + total));
            at += total;
            onSegment(fd, letter, raw);
        }
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(at));
    }
}

// raw must hold at least the two type bytes. The record keeps both the bytes as received and the
// deciphered body.
void GameServer::onSegment(int fd, char letter, const Bytes& raw) {
    Received r;
    r.letter = letter;
    r.type = static_cast<uint16_t>(get_be(raw.data(), 2));
    r.raw = raw;
    Bytes plain = m_script.sendKey ? cipher(raw, m_script.key, m_script.cipherLength) : raw;
    r.body.assign(plain.begin() + 2, plain.end());
    // Copied out because r is moved into the list below and must not be read afterwards.
    uint16_t type = r.type;
    Bytes body = r.body;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.push_back(std::move(r));
    }
    // Waiters wake before any answer is written, so waitForType returning does not mean that the
    // reply has been sent.
    m_changed.notify_all();
    // Fixed replies, computed answers and the resource answer do not exclude each other. A type
    // that matches several gets them in this order.
    auto reply = m_script.replies.find(type);
    if (reply != m_script.replies.end())
        for (const Bytes& b : reply->second)
            writeAll(fd, b);
    auto answer = m_script.answers.find(type);
    if (answer != m_script.answers.end() && answer->second)
        for (const Bytes& b : answer->second(body))
            writeAll(fd, b);
    if (type == 98 || type == 100)
        answerResource(fd, type, body);
}

void GameServer::answerResource(int fd, uint16_t type, const Bytes& body) {
    Reader in{body};
    in.utf();  // the UI model
    std::string name = in.utf();
    // A malformed request gets no answer, and neither does a name that is not in the script's
    // files.
    if (!in.ok)
        return;
    auto file = m_script.files.find(name);
    if (file == m_script.files.end())
        return;
    const ResourceFile& f = file->second;
    auto emit = [&](const Bytes& segment) {
        Bytes s = m_script.cipherReplies ? marked(segment, m_script.key, m_script.cipherLength) : segment;
        writeAll(fd, frame('A', s));
    };
    // Type 100 gets the file whole in one segment 101; type 98 gets it in numbered segments 99.
    if (type == 100) {
        emit(Seg(101).utf(name).i32(f.version).bytes(f.bytes).data);
        return;
    }
    size_t size = m_script.partSize > 0 ? static_cast<size_t>(m_script.partSize) : f.bytes.size();
    // Rounds up: 10 bytes in parts of 4 give (10 + 3) / 4 = 3 parts of 4, 4 and 2 bytes, numbered
    // from 1. An empty file still sends one empty part, and testing for it first avoids dividing
    // by a size of 0.
    int count = f.bytes.empty() ? 1 : static_cast<int>((f.bytes.size() + size - 1) / size);
    for (int i = 0; i < count; ++i) {
        size_t from = static_cast<size_t>(i) * size;
        size_t to = std::min(f.bytes.size(), from + size);
        Bytes part(f.bytes.begin() + static_cast<long>(from), f.bytes.begin() + static_cast<long>(to));
        emit(Seg(99).utf(name).i32(f.version).i32(count).i32(i + 1).bytes(part).data);
    }
}

// Only queues the chunk. The server thread writes it on its next pass, or to the next client if
// none is connected.
void GameServer::send(const Bytes& chunk) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outbox.push_back(chunk);
    }
}

void GameServer::closeClient() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closeRequested = true;
}

Bytes GameServer::preamble() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_preamble;
}

// Returns a copy made under the lock, as the server thread may append at any moment.
std::vector<Received> GameServer::received() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

int GameServer::connections() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections;
}

bool GameServer::clientClosed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clientClosed;
}

namespace {

template <typename Condition>
bool wait_on(std::mutex& mutex, std::condition_variable& changed, int timeoutMs, Condition condition) {
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is tested under the mutex before the first wait, so an event that has already
    // happened returns true at once. False means the time ran out.
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), condition);
}

}  // namespace

bool GameServer::waitForType(uint16_t type, int timeoutMs) const {
    // Searches everything received since the server started, so a segment from an earlier
    // connection also satisfies it.
    return wait_on(m_mutex, m_changed, timeoutMs, [&] {
        for (const Received& r : m_received)
            if (r.type == type)
                return true;
        return false;
    });
}

bool GameServer::waitForReceived(size_t count, int timeoutMs) const {
    return wait_on(m_mutex, m_changed, timeoutMs, [&] { return m_received.size() >= count; });
}

bool GameServer::waitForConnections(int count, int timeoutMs) const {
    return wait_on(m_mutex, m_changed, timeoutMs, [&] { return m_connections >= count; });
}

bool GameServer::waitForClientClose(int timeoutMs) const {
    // Also true once the server thread has ended, for instance after the idle limit.
    return wait_on(m_mutex, m_changed, timeoutMs, [&] { return m_clientClosed || m_stopped.load(); });
}

bool GameServer::waitForPreamble(int timeoutMs) const {
    // The flag is also set when the deadline passes, so a true result can come with a preamble
    // shorter than the script asked for.
    return wait_on(m_mutex, m_changed, timeoutMs, [&] { return m_preambleDone && m_connections > 0; });
}

}  // namespace gameserver
