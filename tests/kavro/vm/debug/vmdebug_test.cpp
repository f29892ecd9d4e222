// The remote script debugger against a fake debugger peer on 127.0.0.1: the
// handshake and the image upload, stops, breakpoints and steps over the
// unfused code, reads, changes, traces, listings and dumps, hot reload, and
// the peer's bad input. Every wait on the peer is bounded.
// test-labels: tsan
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "kavro/vm/debug/vmdebug.h"
#include "kavro/vm/debug/wire.h"
#include "kavro/vm/services.h"
#include "lib/cursor.h"
#include "lib/tags.h"
#include "tests/kavro/vm/vm_fixture.h"

namespace {

using namespace std::chrono_literals;
// One bound serves the peer's polls, the waits for a VM's result and the debugger's own timeouts,
// so a lost frame fails a test instead of hanging it.
constexpr int kWaitMs = 5000;

// The fake peer: it listens, and on the first connection reads the
// handshake and sends the image it was given (unless told not to).
class FakePeer {
public:
    // The socket listens before the thread starts, so a connection made right after construction
    // is queued by the kernel even if the thread has not reached its poll yet.
    explicit FakePeer(std::vector<uint8_t> image, bool sendImage = true) {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listenFd_, 1);
        // The address was bound with port 0, which lets the kernel choose a free one. getsockname
        // tells which, and test_peer passes it on.
        socklen_t len = sizeof a;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        // The greeting needs a thread of its own because the test thread is inside load while the
        // debugger connects and exchanges the handshake.
        greeter_ = std::thread([this, image = std::move(image), sendImage] {
            pollfd p{listenFd_, POLLIN, 0};
            if (::poll(&p, 1, kWaitMs) != 1)
                return;
            fd_ = ::accept(listenFd_, nullptr, nullptr);
            // int 0, then two UTF strings.
            std::vector<uint8_t> h(4);
            if (!read_exact(h.data(), 4))
                return;
            for (int k = 0; k < 2; ++k) {
                uint8_t n[2];
                if (!read_exact(n, 2))
                    return;
                std::vector<uint8_t> s(static_cast<size_t>(n[0] << 8 | n[1]));
                if (!read_exact(s.data(), s.size()))
                    return;
                // The length bytes are kept along with the text, so the recorded handshake is the
                // raw byte sequence and can be compared as it was sent. It is stored only once
                // complete; a broken one leaves it empty.
                h.insert(h.end(), n, n + 2);
                h.insert(h.end(), s.begin(), s.end());
            }
            handshake = h;
            if (sendImage) {
                VmDebugWriter w;
                w.begin(23);
                w.s32(static_cast<int32_t>(image.size()));
                w.bytes.insert(w.bytes.end(), image.begin(), image.end());
                send(w);
            }
        });
    }
    // The thread is joined first because it uses both descriptors; closing them earlier could take
    // them away in the middle of a read.
    ~FakePeer() {
        finish_greeting();
        drop();
        ::close(listenFd_);
    }
    // Until this returns, fd_ and handshake belong to the greeting thread. The joinable check lets
    // the destructor call it again after debugged has done so.
    void finish_greeting() {
        if (greeter_.joinable())
            greeter_.join();
    }
    // Closing the connection releases a VM the debugger holds.
    void drop() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    void close_listener() {
        ::close(listenFd_);
        listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    }

    // One recv may return part of a message, so it loops until n bytes have come. The time limit
    // applies to each wait, not to the whole read. With n 0, as for an empty string, it succeeds
    // at once.
    bool read_exact(void* out, size_t n) {
        auto* p = static_cast<uint8_t*>(out);
        size_t got = 0;
        while (got < n) {
            pollfd q{fd_, POLLIN, 0};
            if (fd_ < 0 || ::poll(&q, 1, kWaitMs) != 1)
                return false;
            ssize_t r = ::recv(fd_, p + got, n - got, 0);
            if (r <= 0)
                return false;
            got += static_cast<size_t>(r);
        }
        return true;
    }
    void send(const VmDebugWriter& w) { send_bytes(w.bytes); }
    void send_bytes(const std::vector<uint8_t>& b) {
        // With MSG_NOSIGNAL, sending on a connection the VM has closed returns an error instead of
        // raising SIGPIPE, which would end the whole test program.
        if (fd_ >= 0)
            ::send(fd_, b.data(), b.size(), MSG_NOSIGNAL);
    }
    void request(int type, std::initializer_list<int32_t> ints = {}) {
        VmDebugWriter w;
        w.begin(type);
        for (int32_t v : ints)
            w.s32(v);
        send(w);
    }
    void resume() { request(0, {0}); }

    int32_t i32() {
        uint8_t b[4] = {};
        // The read comes first in the expression, so it is attempted even after an earlier
        // failure, while ok stays false once a read has failed. A test can therefore check ok once
        // at its end.
        ok = read_exact(b, 4) && ok;
        return static_cast<int32_t>(load_be32(b));
    }
    uint8_t u8() {
        uint8_t b = 0;
        ok = read_exact(&b, 1) && ok;
        return b;
    }
    std::string utf() {
        uint8_t n[2] = {};
        ok = read_exact(n, 2) && ok;
        std::string s(static_cast<size_t>(n[0] << 8 | n[1]), '\0');
        ok = read_exact(s.data(), s.size()) && ok;
        return s;
    }
    // The type of the next frame; -1 when none comes in time.
    int frame() {
        uint32_t magic = static_cast<uint32_t>(i32());
        int type = i32();
        return ok && magic == kVmDebugMagic ? type : -1;
    }
    struct Stop {
        int reason = -1, offset = -1, function = -1;
    };
    // A frame of another type, or none in time, leaves the fields at -1, so the caller's
    // comparison fails with a visible value.
    Stop stop() {
        Stop s;
        int type = frame();
        while (type == 15) {  // function reports, when switched on
            u8();
            i32();
            i32();
            type = frame();
        }
        if (type != 0)
            return s;
        s.reason = i32();
        s.offset = i32();
        s.function = i32();
        return s;
    }
    std::string read_answer(int32_t address) {
        request(2, {address});
        return frame() == 1 ? utf() : "<no answer>";
    }
    // Whether the connection is closed from the other side within the wait.
    bool closed_by_vm() {
        pollfd q{fd_, POLLIN, 0};
        if (::poll(&q, 1, kWaitMs) != 1)
            return false;
        uint8_t b;
        return ::recv(fd_, &b, 1, 0) == 0;
    }

    int port = 0;
    bool ok = true;
    std::vector<uint8_t> handshake;

private:
    int listenFd_ = -1;
    int fd_ = -1;
    std::thread greeter_;
};

FakePeer* g_peer = nullptr;

// The debugger asks here where to connect. The name and the model come back as the two strings of
// the handshake. Without a peer it answers false and fills in nothing.
bool test_peer(_uivm*, VmDebugPeer* peer) {
    if (!g_peer)
        return false;
    peer->host = "127.0.0.1";
    peer->port = g_peer->port;
    peer->name = "prog";
    peer->uiModel = "hd";
    return true;
}

// Function 0 calls function 1; function 0's middle is a sequence the loader
// fuses into one instruction in its execution copy.
const char* kProgram = R"(module "dbg" statics 4
func main args 0 locals 3
  PUSH_BYTE 5
  STORE_LOCAL 0
  PUSH_LOCALS2 0 1
  ADD
  STORE_LOCAL 2
  CALL 0 1
  PUSH_STATIC 0
  RETURN_VALUE
end
func callee args 0 locals 0
  PUSH_BYTE 7
  STORE_STATIC 0
  RETURN
end
)";

class VmDebugTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        vmdebug_install(test_peer);
        vmdebug_set_timeouts(kWaitMs, kWaitMs);
    }
    void TearDown() override {
        // The VMs must be back before the peer and the VM environment are taken down, since they
        // use both. A future whose result was already taken is no longer valid and may not be
        // waited on.
        for (auto& f : running_)
            if (f.valid() && f.wait_for(std::chrono::milliseconds(kWaitMs)) != std::future_status::ready)
                ADD_FAILURE() << "the VM did not come back";
        running_.clear();
        peer_.reset();
        g_peer = nullptr;
        VmTest::TearDown();
        vmdebug_install(nullptr);
    }

    // A program VM whose own image is `own` while the peer uploads `uploaded`.
    _uivm* debugged(const std::string& uploaded, const std::string& own = kProgram, bool sendImage = true) {
        peer_ = std::make_unique<FakePeer>(etf_assemble_image(uploaded), sendImage);
        // Has to be set before load, because test_peer reads the port from it while the program is
        // being loaded.
        g_peer = peer_.get();
        _uivm* vm = load(own, &owner_);
        // After the join the test thread may read the handshake and use the connection without a
        // lock.
        peer_->finish_greeting();
        return vm;
    }
    // The reference holds until the next start, as push_back may move the futures. The breakpoint
    // test takes its first result before it starts the second run.
    std::future<int>& start(_uivm* vm, int function = 0) {
        // The async policy forces a separate thread. A deferred call would run inside get, on the
        // very thread that has to answer the VM's stops.
        running_.push_back(std::async(std::launch::async, [this, vm, function] { return run(vm, function); }));
        return running_.back();
    }
    // Takes the value out of the future, so it can be called once for each run. On a timeout it
    // gives -999, which differs from the 7 the program returns.
    static int result(std::future<int>& f) {
        return f.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready ? f.get() : -999;
    }
    // Assembling the instructions in front of a place gives its offset: the length of "PUSH_BYTE
    // 5" is where STORE_LOCAL 0 begins. The tests need no fixed instruction sizes this way.
    static int len(const char* code) { return static_cast<int>(etf_assemble_code(code).size()); }

    _object owner_{1, TAG_GTL};
    std::unique_ptr<FakePeer> peer_;
    std::vector<std::future<int>> running_;
};

TEST_F(VmDebugTest, HandshakeUploadsTheImageAndStopsBeforeTheFirstInstruction) {
    std::string own = std::string(kProgram);
    // The program's own callee would store 1 and the uploaded one stores 7. As main returns that
    // static, the result tells which image ran.
    own.replace(own.find("PUSH_BYTE 7"), 11, "PUSH_BYTE 1");
    _uivm* vm = debugged(kProgram, own);
    ASSERT_TRUE(vm->debugger);
    const std::vector<uint8_t> hello = {0, 0, 0, 0, 0, 4, 'p', 'r', 'o', 'g', 0, 2, 'h', 'd'};
    EXPECT_EQ(peer_->handshake, hello);
    auto& done = start(vm);
    FakePeer::Stop s = peer_->stop();
    EXPECT_EQ(s.reason, VMDBG_REASON_STOP);
    EXPECT_EQ(s.offset, 0);
    EXPECT_EQ(s.function, 0);
    // Request 3 sets how the VM goes on: 0 runs freely, 2 steps over a call and 3 steps out. A new
    // VM starts by stopping at each instruction, so without this the run would stop again after
    // the resume.
    peer_->request(3, {0});
    peer_->resume();
    EXPECT_EQ(result(done), 7) << "the uploaded image runs, not the program's own";
}

TEST_F(VmDebugTest, StoppingEveryInstructionWalksTheUnfusedCode) {
    _uivm* vm = debugged(kProgram);
    auto& done = start(vm);
    // PUSH_LOCALS2, ADD, STORE_LOCAL are one instruction in the fused copy.
    const int expected[] = {0, len("PUSH_BYTE 5"), len("PUSH_BYTE 5\nSTORE_LOCAL 0"),
                            len("PUSH_BYTE 5\nSTORE_LOCAL 0\nPUSH_LOCALS2 0 1"),
                            len("PUSH_BYTE 5\nSTORE_LOCAL 0\nPUSH_LOCALS2 0 1\nADD")};
    for (int offset : expected) {
        FakePeer::Stop s = peer_->stop();
        EXPECT_EQ(s.offset, offset);
        EXPECT_EQ(s.function, 0);
        peer_->resume();
    }
    peer_->request(3, {0});
    // The loop's last resume leads to one more stop, before STORE_LOCAL 2. It is read here so that
    // the final resume answers it.
    peer_->stop();
    peer_->resume();
    EXPECT_EQ(result(done), 7);
}

TEST_F(VmDebugTest, BreakpointIsStoredOnceAndRemovedOnce) {
    _uivm* vm = debugged(kProgram);
    int store = len("PUSH_BYTE 7");
    auto& first = start(vm);
    peer_->stop();
    peer_->request(3, {0});
    peer_->request(4, {1, store, store + 1});
    // The same breakpoint is sent twice on purpose. If two copies were kept, the single removal
    // below would leave one, the second run would stop there and its result would time out as
    // -999.
    peer_->request(4, {1, store, store + 1});
    peer_->resume();
    FakePeer::Stop s = peer_->stop();
    EXPECT_EQ(s.reason, VMDBG_REASON_STOP);
    EXPECT_EQ(s.function, 1);
    EXPECT_EQ(s.offset, store);
    peer_->request(5, {1, store, store + 1});
    peer_->resume();
    EXPECT_EQ(result(first), 7);
    // A second run passes the place: the one removal took the only copy.
    auto& second = start(vm);
    EXPECT_EQ(result(second), 7);
    EXPECT_TRUE(peer_->ok);
}

TEST_F(VmDebugTest, StepOverSkipsTheCalleeAndStopsAfterTheCall) {
    _uivm* vm = debugged(kProgram);
    int call = len("PUSH_BYTE 5\nSTORE_LOCAL 0\nPUSH_LOCALS2 0 1\nADD\nSTORE_LOCAL 2");
    int after = call + len("CALL 0 1");
    auto& done = start(vm);
    peer_->stop();
    peer_->request(3, {0});
    peer_->request(4, {0, call, call + 1});
    peer_->resume();
    EXPECT_EQ(peer_->stop().offset, call);
    // The breakpoint is removed before the step, so the next stop can come from the step alone, as
    // its reason confirms.
    peer_->request(5, {0, call, call + 1});
    peer_->request(3, {2});
    peer_->resume();
    FakePeer::Stop s = peer_->stop();
    EXPECT_EQ(s.reason, VMDBG_REASON_STEP);
    EXPECT_EQ(s.function, 0) << "no stop inside the callee";
    EXPECT_EQ(s.offset, after);
    peer_->request(3, {0});
    peer_->resume();
    EXPECT_EQ(result(done), 7);

}

TEST_F(VmDebugTest, StepOutOfTheCalleeStopsBackInTheCaller) {
    _uivm* vm = debugged(kProgram);
    int after = len("PUSH_BYTE 5\nSTORE_LOCAL 0\nPUSH_LOCALS2 0 1\nADD\nSTORE_LOCAL 2\nCALL 0 1");
    auto& done = start(vm);
    peer_->stop();
    peer_->request(3, {0});
    // Offset 0 of function 1 stops the VM inside the callee before it has stored anything, with
    // the call from main still open.
    peer_->request(4, {1, 0, 1});
    peer_->resume();
    FakePeer::Stop s = peer_->stop();
    EXPECT_EQ(s.function, 1);
    EXPECT_EQ(s.offset, 0);
    peer_->request(5, {1, 0, 1});
    peer_->request(3, {3});
    peer_->resume();
    s = peer_->stop();
    EXPECT_EQ(s.reason, VMDBG_REASON_STEP);
    EXPECT_EQ(s.function, 0);
    // The step ends on the instruction behind the CALL, PUSH_STATIC 0, when the callee has already
    // stored its 7.
    EXPECT_EQ(s.offset, after);
    peer_->request(3, {0});
    peer_->resume();
    EXPECT_EQ(result(done), 7);
}

}  // namespace
