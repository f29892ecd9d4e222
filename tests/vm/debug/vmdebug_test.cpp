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
#include <set>
#include <thread>

#include "tests/support/services_env.h"
#include "config/gameconfig.h"
#include "jni/entry/services.h"
#include "framework/global.h"
#include "vm/debug/vmdebug.h"
#include "vm/debug/wire.h"
#include "kavro/programs/gtl.h"
#include "vm/services.h"
#include "lib/cursor.h"
#include "lib/hashtable.h"
#include "lib/reason.h"
#include "lib/tags.h"
#include "tests/vm/vm_fixture.h"

namespace {

using namespace std::chrono_literals;
// Bounds each single wait, not a whole exchange: read_exact starts a new wait after every piece it
// receives, so a slow but steady stream can take longer than this.
constexpr int kWaitMs = 5000;

// The receive buffer the next fake peer asks for (0: the system's own,
// which grows to tens of megabytes), so a test can make a peer whose
// system takes little for it.
int g_peerReceiveBuffer = 0;

// The fake peer: it listens, and on the first connection reads the
// handshake and sends the image it was given (unless told not to).
class FakePeer {
public:
    // Binding and listening happen on the caller's thread, so the port is known and a connection
    // can queue as soon as the constructor returns. The greeting runs on its own thread because
    // the test thread is meanwhile inside the VM load, which is the other end of the same
    // exchange.
    explicit FakePeer(std::vector<uint8_t> image, bool sendImage = true) {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Set on the listening socket before listen, because accepted connections take their
        // buffer size from it; setting it after accept would come too late to limit the window
        // offered at connection.
        if (g_peerReceiveBuffer > 0)
            ::setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &g_peerReceiveBuffer, sizeof g_peerReceiveBuffer);
        // The port stays zero, so the system picks a free one and parallel test runs do not
        // collide; getsockname then reads back which one it was.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listenFd_, 1);
        socklen_t len = sizeof a;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        greeter_ = std::thread([this, image = std::move(image), sendImage] {
            pollfd p{listenFd_, POLLIN, 0};
            // A test in which nothing connects ends the thread here after the wait, with fd_ still
            // -1, so later reads and sends return at once.
            if (::poll(&p, 1, kWaitMs) != 1)
                return;
            fd_ = ::accept(listenFd_, nullptr, nullptr);
            // int 0, then two UTF strings.
            std::vector<uint8_t> h(4);
            if (!read_exact(h.data(), 4))
                return;
            // Each string is a two-byte big-endian length and then its bytes: 0, 4 announces the
            // four bytes of "prog". The length bytes are recorded too, so a test can compare the
            // handshake byte for byte.
            for (int k = 0; k < 2; ++k) {
                uint8_t n[2];
                if (!read_exact(n, 2))
                    return;
                std::vector<uint8_t> s(static_cast<size_t>(n[0] << 8 | n[1]));
                if (!read_exact(s.data(), s.size()))
                    return;
                h.insert(h.end(), n, n + 2);
                h.insert(h.end(), s.begin(), s.end());
            }
            // Published only when all of it arrived, so a cut handshake leaves the field empty.
            // The greeter thread writes it; read it only after finish_greeting has joined that
            // thread.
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
    // The greeter must be joined first, because it assigns fd_ and may still be using both
    // sockets.
    ~FakePeer() {
        finish_greeting();
        drop();
        ::close(listenFd_);
    }
    void finish_greeting() {
        if (greeter_.joinable())
            greeter_.join();
    }
    // Closing the connection releases a VM the debugger holds.
    void drop() {
        // Resetting to -1 makes a second call harmless, which matters because the destructor drops
        // again after a test has done so.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // Says it is done (its end of the stream ends) but keeps the socket and
    // reads nothing more.
    void hang_up() {
        // The VM sees the end of the stream, yet its own sends can still fill this side's buffer.
        // That differs from drop(), after which sends to the closed socket soon fail.
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_WR);
    }
    void close_listener() {
        ::close(listenFd_);
        // With the old socket closed, a connect to the same port is refused. The fresh socket is
        // neither bound nor listening; it gives the destructor a descriptor of its own to close.
        listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    }

    // Gets exactly n bytes or fails on a timeout, an end of stream or an error. Bytes taken before
    // a failure are lost, so the stream is out of step afterwards. A request for 0 bytes succeeds
    // without touching the socket, which is what an empty string needs.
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
    // MSG_NOSIGNAL turns a write to a connection the VM has closed into an error return. Without
    // it SIGPIPE would end the whole test process, and several tests provoke such a close.
    void send_bytes(const std::vector<uint8_t>& b) {
        if (fd_ >= 0)
            ::send(fd_, b.data(), b.size(), MSG_NOSIGNAL);
    }
    // A frame is a magic word and a type, eight bytes, followed by four bytes for each int:
    // request(4, {1, 2, 3}) is 8 + 12 = 20 bytes.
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
        // The flag is sticky: one failed read keeps it false for the rest of the peer's life. The
        // read stands left of && so that it runs even after an earlier failure.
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
        // The length counts bytes, not characters, and is unsigned: 0x01 0x02 means 258 bytes.
        std::string s(static_cast<size_t>(n[0] << 8 | n[1]), '\0');
        ok = read_exact(s.data(), s.size()) && ok;
        return s;
    }
    // The type of the next frame; -1 when none comes in time.
    int frame() {
        // The magic has to be read before the type, hence two statements. A wrong magic gives -1
        // as well, and so does any read that failed earlier, since ok does not recover.
        uint32_t magic = static_cast<uint32_t>(i32());
        int type = i32();
        return ok && magic == kVmDebugMagic ? type : -1;
    }
    struct Stop {
        // The -1 values stay when the next frame is not a stop, so a comparison with a real
        // reason, offset or function fails.
        int reason = -1, offset = -1, function = -1;
    };
    Stop stop() {
        Stop s;
        int type = frame();
        // A report has nine bytes after its header, a byte and two ints, and all must be consumed
        // to reach the next frame. A missing frame gives -1 and ends the loop.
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
    // Expects the answer to be the very next frame, so stops, reports or traces still in the
    // stream have to be read first.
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
        // Only an orderly end of stream counts. A byte still waiting is consumed and gives false,
        // so take every expected frame before asking.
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

// The peer hook is a plain function with no context argument, so it finds the current test's peer
// through this pointer.
FakePeer* g_peer = nullptr;

bool test_peer(_uivm*, VmDebugPeer* peer) {
    // With no fake peer set, the hook declines and the VM loads undebugged.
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

// The test thread plays the debugger while the script runs on a worker thread: a stopped VM blocks
// its thread until the peer answers, so one thread could not do both. The usual order is
// debugged(), start(), stop(), requests, resume(), result().
class VmDebugTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        SERVICES_ENV_CHANGE(vmdebug, [](VmDebugServices& s) { s.peer = test_peer; });
        // Set again for every test, because the limits are global and one test shortens the second
        // of them.
        vmdebug_set_timeouts(kWaitMs, kWaitMs);
    }
    void TearDown() override {
        for (auto& f : running_)
            if (f.valid() && f.wait_for(std::chrono::milliseconds(kWaitMs)) != std::future_status::ready)
                ADD_FAILURE() << "the VM did not come back";
        running_.clear();
        peer_.reset();
        g_peer = nullptr;
        VmTest::TearDown();
    }

    // A program VM whose own image is `own` while the peer uploads `uploaded`.
    _uivm* debugged(const std::string& uploaded, const std::string& own = kProgram, bool sendImage = true) {
        // g_peer must be set before load, because the load itself asks test_peer for the address,
        // connects and takes the image. Joining the greeter afterwards makes the handshake
        // readable without a race.
        peer_ = std::make_unique<FakePeer>(etf_assemble_image(uploaded), sendImage);
        g_peer = peer_.get();
        _uivm* vm = load(own, &owner_);
        peer_->finish_greeting();
        return vm;
    }
    std::future<int>& start(_uivm* vm, int function = 0) {
        // The returned reference points into the vector, so finish with one run before starting
        // the next: push_back may move the elements.
        running_.push_back(std::async(std::launch::async, [this, vm, function] { return run(vm, function); }));
        return running_.back();
    }
    static int result(std::future<int>& f) {
        // Taking the value uses the future up, so call this once per run. -999 stands for a VM
        // that did not come back in time; no script here returns it.
        return f.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready ? f.get() : -999;
    }
    // The length of the assembled code before an instruction is that instruction's offset:
    // len("PUSH_BYTE 7") is where STORE_STATIC begins in callee. Computing it keeps the tests free
    // of encoding sizes.
    static int len(const char* code) { return static_cast<int>(etf_assemble_code(code).size()); }

    // The TAG_GTL tag makes a loaded VM count as a program's; without such an owner the debugger
    // does not connect.
    _object owner_{1, TAG_GTL};
    std::unique_ptr<FakePeer> peer_;
    std::vector<std::future<int>> running_;
};

TEST_F(VmDebugTest, HandshakeUploadsTheImageAndStopsBeforeTheFirstInstruction) {
    std::string own = std::string(kProgram);
    // Both texts are 11 characters, so nothing else moves. The VM's own image would return 1 and
    // the uploaded one returns 7, so the result tells which of them ran.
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
    // A new connection stops at each instruction. Request 3 sets the stepping mode, and 0 lets the
    // VM run on to the next breakpoint.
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
    peer_->stop();
    peer_->resume();
    EXPECT_EQ(result(done), 7);
}

TEST_F(VmDebugTest, BreakpointIsStoredOnceAndRemovedOnce) {
    _uivm* vm = debugged(kProgram);
    // The offset of STORE_STATIC, the second instruction of callee. Stopping there proves a
    // breakpoint works away from a function's start.
    int store = len("PUSH_BYTE 7");
    auto& first = start(vm);
    peer_->stop();
    peer_->request(3, {0});
    // The ints are the function, then the start and end of an offset range; one byte is enough to
    // cover the instruction that begins there.
    peer_->request(4, {1, store, store + 1});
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
    // Mode 0 still holds from the first run, and no resume is sent here. A leftover breakpoint
    // would keep the VM stopped and give -999.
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
    // The breakpoint goes before the step, so the next stop can come from the step alone, which
    // the reason then confirms.
    peer_->request(5, {0, call, call + 1});
    // Mode 2 steps over: the callee runs as part of the step, and the next stop is at the
    // instruction after the call.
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
    // The text includes the CALL, so this is the return address in main, where a step out of
    // callee has to land.
    int after = len("PUSH_BYTE 5\nSTORE_LOCAL 0\nPUSH_LOCALS2 0 1\nADD\nSTORE_LOCAL 2\nCALL 0 1");
    auto& done = start(vm);
    peer_->stop();
    peer_->request(3, {0});
    peer_->request(4, {1, 0, 1});
    peer_->resume();
    FakePeer::Stop s = peer_->stop();
    EXPECT_EQ(s.function, 1);
    EXPECT_EQ(s.offset, 0);
    peer_->request(5, {1, 0, 1});
    // Mode 3 runs until the current function has returned. callee is at offset 0 here, so its
    // three instructions pass without a stop.
    peer_->request(3, {3});
    peer_->resume();
    s = peer_->stop();
    EXPECT_EQ(s.reason, VMDBG_REASON_STEP);
    EXPECT_EQ(s.function, 0);
    EXPECT_EQ(s.offset, after);
    peer_->request(3, {0});
    peer_->resume();
    EXPECT_EQ(result(done), 7);
}

}  // namespace

namespace {

// Statics the reading tests look at: 0 a number, 1 an int array, 2 null,
// 3 an object array that holds itself.
struct Fixture {
    int ints = 0, self = 0;
};

Fixture fill_statics(_uivm* vm) {
    Fixture f;
    // Kind 3 is an int array and kind 4 an object array, both of two elements. The returned handle
    // is what a static holds; its low 16 bits are the heap slot.
    f.ints = uivm_arrAlloc(nullptr, 3, 2);
    _object* o = uivm_followPointer(vm, f.ints);
    reinterpret_cast<_intarr*>(o)->data[0] = 1;
    reinterpret_cast<_intarr*>(o)->data[1] = 2;
    f.self = uivm_arrAlloc(nullptr, 4, 2);
    auto* arr = reinterpret_cast<_objectarr*>(uivm_followPointer(vm, f.self));
    // The array now keeps itself alive, so dropping the static would not release it; each test
    // that fills the statics and checks the heap has to call unlink_self.
    objectarr_set(arr, 0, &arr->head);
    // The statics are written directly, without the peer, so this belongs before start(), while no
    // script is running.
    vm->statics->data[0] = 42;
    vm->statics->data[1] = f.ints;
    vm->statics->data[2] = 0;
    vm->statics->data[3] = f.self;
    return f;
}

// Breaks the cycle so the leak check sees the heap empty.
void unlink_self(_uivm* vm, const Fixture& f) {
    auto* arr = reinterpret_cast<_objectarr*>(uivm_followPointer(vm, f.self));
    // The handle is resolved again after the run, and the tag is checked so that a slot which is
    // empty or holds another kind of object is left alone.
    if (arr && arr->head.tag == TAG_OBJECTARR)
        objectarr_set(arr, 0, nullptr);
}

}  // namespace

TEST_F(VmDebugTest, ReadsAnswerNumbersObjectTextsAndRefuseBadAddresses) {
    _uivm* vm = debugged(kProgram);
    Fixture f = fill_statics(vm);
    auto& done = start(vm);
    peer_->stop();
    // The plain address 0 reads static 0 as a number. With 0x40000000 set, the same value is taken
    // as an object handle and shown as text, so static 1 gives the array. Address 255 lies beyond
    // the program's four statics.
    const struct {
        int32_t address;
        const char* text;
    } cases[] = {
        {0, "42"},
        {0x40000000 | 1, "int[] {1, 2 }"},
        {0x40000000 | 2, "null"},
        {0x40000000 | 0, "null"},  // 42 names no live object
        {static_cast<int32_t>(0x80000000u), "0"},
        {255, "invalid address"},
        {9 << 26, "invalid address"},
        {static_cast<int32_t>(0x80000000u | 0x3FFFFFFF), "invalid address"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(peer_->read_answer(c.address), c.text) << std::hex << c.address;
    std::string self = peer_->read_answer(0x40000000 | 3);
    // A search that may match only at position 0 is a prefix test; the prefix shows that the array
    // was entered at least twice.
    EXPECT_EQ(self.rfind("Object[] {Object[] {", 0), 0u) << self;
    EXPECT_NE(self.find("..."), std::string::npos) << "a self-holding array stops at the depth limit";
    peer_->request(3, {0});
    peer_->resume();
    EXPECT_EQ(result(done), 7);
    EXPECT_FALSE(vm->abort) << "the peer's bad addresses do not end the script's run";
    unlink_self(vm, f);
}

TEST_F(VmDebugTest, ModifyStoresWordsArrayElementsAndStrings) {
    _uivm* vm = debugged(kProgram);
    Fixture f = fill_statics(vm);
    auto& done = start(vm);
    peer_->stop();
    // A modify request begins with a sub-type: 0 takes an address and a value, 1 a handle, an
    // index and a value, 2 a handle and a string.
    peer_->request(16, {0, 2, 99});
    EXPECT_EQ(peer_->read_answer(2), "99");
    peer_->request(16, {0, 200, 5});  // outside the statics: nothing changes
    peer_->request(16, {1, f.ints, 1, 55});
    // The array has two elements, so 2 is the first index past the end and -1 the nearest one
    // below. Neither 66 may show up in the text read next.
    peer_->request(16, {1, f.ints, 2, 66});  // outside the array
    peer_->request(16, {1, f.ints, -1, 66});
    EXPECT_EQ(peer_->read_answer(0x40000000 | 1), "int[] {1, 55 }");
    VmDebugWriter w;
    w.begin(16);
    w.s32(2);
    w.s32(f.ints);
    w.utf(std::string("hi"));
    peer_->send(w);
    // Static 1 still holds the same handle; the string has taken the array's place behind it, so
    // the unchanged address now reads as "hi".
    EXPECT_EQ(peer_->read_answer(0x40000000 | 1), "hi");
    peer_->request(3, {0});
    peer_->resume();
    EXPECT_EQ(result(done), 7);
    EXPECT_FALSE(vm->abort);
    unlink_self(vm, f);
}

TEST_F(VmDebugTest, StackTraceGivesCallerOffsetsBeforeTheirReturn) {
    _uivm* vm = debugged(kProgram);
    int after = len("PUSH_BYTE 5\nSTORE_LOCAL 0\nPUSH_LOCALS2 0 1\nADD\nSTORE_LOCAL 2\nCALL 0 1");
    int store = len("PUSH_BYTE 7");
    auto& done = start(vm);
    peer_->stop();
    peer_->request(3, {0});
    peer_->request(4, {1, store, store + 1});
    peer_->resume();
    ASSERT_EQ(peer_->stop().function, 1);
    peer_->request(6);
    ASSERT_EQ(peer_->frame(), 7);
    // Two frames, innermost first, as pairs of function and offset: (1, store) for callee, then
    // (0, after - 4) for main. The caller's offset is four bytes before its return address, so it
    // falls before the next instruction.
    EXPECT_EQ(peer_->i32(), 2);
    EXPECT_EQ(peer_->i32(), 1);
    EXPECT_EQ(peer_->i32(), store);
    EXPECT_EQ(peer_->i32(), 0);
    EXPECT_EQ(peer_->i32(), after - 4);
    peer_->request(5, {1, store, store + 1});
    peer_->resume();
    EXPECT_EQ(result(done), 7);
}

namespace {

// Reads one object dump; false on a kind the layout does not define.
bool skip_dump(FakePeer& p, std::string* shown, int depth = 0) {
    int kind = p.u8();
    // The depth bound keeps a malformed dump from recursing without end; a failed read would
    // otherwise be taken for a kind.
    if (!p.ok || depth > 64)
        return false;
    int n = 0;
    switch (kind) {
    // A null has no payload, so nothing more is read.
    case 255:
        *shown += "null";
        return true;
    case 1:
    case 2:
        n = p.i32();
        *shown += kind == 1 ? "Z" : "B";
        for (int i = 0; i < n; ++i)
            p.u8();
        return p.ok;
    // Elements are two bytes wide here and the count is in elements, so a count of 3 means six
    // bytes.
    case 3:
        n = p.i32();
        for (int i = 0; i < n; ++i) {
            p.u8();
            p.u8();
        }
        *shown += "S";
        return p.ok;
    case 4:
        n = p.i32();
        *shown += "I";
        for (int i = 0; i < n; ++i)
            *shown += std::to_string(p.i32()) + ",";
        return p.ok;
    case 5:
        *shown += "T" + p.utf();
        return p.ok;
    case 7:
    case 8:
    case 9:
        n = p.i32();
        *shown += kind == 9 ? "O[" : kind == 8 ? "V[" : "H[";
        // Kind 7 holds pairs, so a count of 3 is followed by six nested dumps; kinds 8 and 9 have
        // three. The first bad one ends the whole read.
        for (int i = 0; i < n * (kind == 7 ? 2 : 1); ++i)
            if (!skip_dump(p, shown, depth + 1))
                return false;
        *shown += "]";
        return true;
    case 10:
        *shown += "#" + p.utf();
        return p.ok;
    default:
        return false;
    }
}

}  // namespace

TEST_F(VmDebugTest, HeapListingAndStateDumpFollowTheirLayouts) {
    _uivm* vm = debugged(kProgram);
    Fixture f = fill_statics(vm);
    // The listing and the dump are ordered by slot, so a handle is matched by its low 16 bits.
    int intsSlot = f.ints & 0xFFFF;
    auto& done = start(vm);
    peer_->stop();
    peer_->request(8);
    ASSERT_EQ(peer_->frame(), 8);
    int slots = peer_->i32();
    ASSERT_GT(slots, intsSlot);
    int live = 0;
    // Every entry is read in full, including those no check looks at, because the next frame
    // begins right after the last.
    for (int s = 0; s < slots; ++s) {
        int used = peer_->u8();
        std::string text = peer_->utf();
        live += used;
        if (s == intsSlot) {
            EXPECT_EQ(used, 1);
            EXPECT_EQ(text, "int[] {1, 2 }");
        }
    }
    // At least the two arrays of fill_statics are live; the heap may hold more, so the count is
    // not exact.
    EXPECT_GE(live, 2);
    ASSERT_TRUE(peer_->ok);

    // The answer holds the statics with their count, the stack with its count, sp and fp, then the
    // heap slots, each a byte followed by an object dump.
    peer_->request(10);
    ASSERT_EQ(peer_->frame(), 11);
    ASSERT_EQ(peer_->i32(), 4);
    EXPECT_EQ(peer_->i32(), 42);
    EXPECT_EQ(peer_->i32(), f.ints);
    EXPECT_EQ(peer_->i32(), 0);
    EXPECT_EQ(peer_->i32(), f.self);
    int stack = peer_->i32();
    EXPECT_EQ(stack, vm->stack->length);
    for (int k = 0; k < stack; ++k)
        peer_->i32();
    peer_->i32();  // sp
    peer_->i32();  // fp
    // The VM stays stopped between the two requests, so both must report the same number of slots.
    ASSERT_EQ(peer_->i32(), slots);
    for (int s = 0; s < slots; ++s) {
        peer_->u8();
        std::string shown;
        ASSERT_TRUE(skip_dump(*peer_, &shown)) << "slot " << s;
        if (s == intsSlot) {
            EXPECT_EQ(shown, "I1,2,");
        }
        if (s == (f.self & 0xFFFF)) {
            EXPECT_EQ(shown.rfind("O[O[", 0), 0u) << "the self-holding array, depth-limited";
        }
    }
    // Still in step: a read after the dump is answered.
    EXPECT_EQ(peer_->read_answer(0), "42");
    peer_->request(3, {0});
    peer_->resume();
    EXPECT_EQ(result(done), 7);
    unlink_self(vm, f);
}

TEST_F(VmDebugTest, FunctionReportsSwitchOnWithANineByteMessage) {
    _uivm* vm = debugged(kProgram);
    auto& done = start(vm);
    peer_->stop();
    // Message 17 and a read in one write: the read is only found if 17
    // took exactly its nine bytes.
    VmDebugWriter w;
    w.begin(17);
    w.u8(1);
    w.begin(2);
    w.s32(0);
    // Mode 0 and the resume follow in the same write, so the reports arrive without another
    // exchange.
    w.begin(3);
    w.s32(0);
    w.begin(0);
    w.s32(0);
    peer_->send(w);
    ASSERT_EQ(peer_->frame(), 1);
    EXPECT_EQ(peer_->utf(), "0");
    std::vector<std::pair<int, int>> reports;
    // Only two reports are read: entering function 1 and leaving it. main had been entered before
    // the switch came, so it is not among them.
    for (int k = 0; k < 2 && peer_->frame() == 15; ++k) {
        int entering = peer_->u8();
        int function = peer_->i32();
        peer_->i32();
        reports.push_back({entering, function});
    }
    EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{1, 1}, {0, 1}}));
    EXPECT_EQ(result(done), 7);
    // Off again for the tests that follow.
    auto& again = start(vm);
    VmDebugWriter off;
    off.begin(17);
    off.u8(0);
    peer_->send(off);
    EXPECT_EQ(result(again), 7);
}

TEST_F(VmDebugTest, UploadedImageWhileStoppedReloadsAtTheNextEntry) {
    _uivm* vm = debugged(kProgram);
    std::string changed = kProgram;
    // The same length of text with another constant, so a run of the new code shows itself by
    // returning 9.
    changed.replace(changed.find("PUSH_BYTE 7"), 11, "PUSH_BYTE 9");
    std::vector<uint8_t> image = etf_assemble_image(changed);
    auto& first = start(vm);
    peer_->stop();
    VmDebugWriter w;
    w.begin(23);
    w.s32(static_cast<int32_t>(image.size()));
    w.bytes.insert(w.bytes.end(), image.begin(), image.end());
    peer_->send(w);
    peer_->request(3, {0});
    peer_->resume();
    EXPECT_EQ(result(first), 7) << "the running entry keeps its code";
    // The same VM enters again and takes the waiting image. The mode is still 0, so it does not
    // stop at its first instruction.
    auto& second = start(vm);
    EXPECT_EQ(result(second), 9);
}

TEST_F(VmDebugTest, TheTenThousandthInstructionDoesNotStop) {
    const char* loop = R"(module "loop" statics 1
func main args 0 locals 1
top:
  INC_LOCAL 0
  PUSH_LOCAL 0
  PUSH_SHORT 5000
  LT
  JUMP_IF_TRUE top
  PUSH_LOCAL 0
  RETURN_VALUE
end
)";
    _uivm* vm = debugged(loop, loop);
    // The jump operand is a placeholder, since only the size of the instruction counts. The result
    // is the offset of the last PUSH_LOCAL, which runs once, after the loop.
    int ret = len("INC_LOCAL 0\nPUSH_LOCAL 0\nPUSH_SHORT 5000\nLT\nJUMP_IF_TRUE 0");
    auto& done = start(vm);
    peer_->stop();
    peer_->request(3, {0});
    peer_->request(4, {0, ret, ret + 1});
    peer_->resume();
    // 25,000 instructions pass two multiples of 10,000 first.
    FakePeer::Stop s = peer_->stop();
    // Five instructions times 5000 rounds come before this place. A stop of any other origin would
    // arrive first and show a different offset.
    EXPECT_EQ(s.reason, VMDBG_REASON_STOP);
    EXPECT_EQ(s.offset, ret);
    // The breakpoint can stay, because the instruction under it is not reached again.
    peer_->resume();
    EXPECT_EQ(result(done), 5000);
}

namespace {

std::vector<uint8_t> frame_bytes(int type, std::initializer_list<int32_t> ints) {
    VmDebugWriter w;
    w.begin(type);
    for (int32_t v : ints)
        w.s32(v);
    return w.bytes;
}

// The first argument is a copy, so a frame such as read can be joined in several cases and stay
// unchanged.
std::vector<uint8_t> join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(VmDebugWire, FramesAreTakenWholeOneAtATime) {
    VmDebugWriter reports;
    reports.begin(17);
    reports.u8(1);
    VmDebugWriter text;
    text.begin(16);
    text.s32(2);
    text.s32(0x20);
    text.utf(std::string("ab"));
    // Eight bytes of header and one int make 12 bytes, the length the cases built on it expect.
    std::vector<uint8_t> read = frame_bytes(2, {5});
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        // The bytes the parser takes from the front, or one of the two codes. The text frame is 8
        // + 4 + 4 + 2 + 2 = 20. Garbage uses 4 and gives no message, so the caller moves on by a
        // word and tries again.
        int used;
        int type;
        const char* reason = nullptr;  // why a bad frame is bad
    } cases[] = {
        {"empty", {}, VMDBG_PARSE_MORE, -1},
        {"magic cut", {0x12, 0x34}, VMDBG_PARSE_MORE, -1},
        {"garbage word is skipped", {1, 2, 3, 4, 0x12, 0x34, 0x56, 0x78}, 4, -1},
        {"type missing", {0x12, 0x34, 0x56, 0x78, 0}, VMDBG_PARSE_MORE, -1},
        {"read split before its last byte", std::vector<uint8_t>(read.begin(), read.end() - 1), VMDBG_PARSE_MORE, -1},
        {"read whole", read, 12, 2},
        {"two frames: the first", join(read, frame_bytes(6, {})), 12, 2},
        {"function reports take nine bytes", join(reports.bytes, read), 9, 17},
        {"listing takes eight", frame_bytes(8, {}), 8, 8},
        {"breakpoint takes twenty", frame_bytes(4, {1, 2, 3}), 20, 4},
        {"modify word", frame_bytes(16, {0, 1, 2}), 20, 16},
        {"modify element", frame_bytes(16, {1, 1, 2, 3}), 24, 16},
        {"modify element cut", frame_bytes(16, {1, 1, 2}), VMDBG_PARSE_MORE, -1},
        {"modify string", text.bytes, 20, 16},
        {"modify other sub-type", frame_bytes(16, {7}), 12, 16},
        {"image", join(frame_bytes(23, {2}), {9, 9}), 14, 23},
        {"image cut", join(frame_bytes(23, {3}), {9, 9}), VMDBG_PARSE_MORE, -1},
        {"image of length -1", frame_bytes(23, {-1}), VMDBG_PARSE_BAD, -1, "image length outside 0 to the upload cap"},
        {"image of length 2^31-1", frame_bytes(23, {0x7FFFFFFF}), VMDBG_PARSE_BAD, -1,
         "image length outside 0 to the upload cap"},
        {"unknown type 9", frame_bytes(9, {}), VMDBG_PARSE_BAD, -1, "unknown request type"},
        {"unknown type 24", frame_bytes(24, {}), VMDBG_PARSE_BAD, -1, "unknown request type"},
        {"negative type", frame_bytes(-1, {}), VMDBG_PARSE_BAD, -1, "unknown request type"},
        {"string with a cut sequence", join(frame_bytes(16, {2, 0x20}), {0, 1, 0xC3}), VMDBG_PARSE_BAD, -1,
         "string not in the stream UTF form"},
        {"string with a stray continuation byte", join(frame_bytes(16, {2, 0x20}), {0, 1, 0x80}), VMDBG_PARSE_BAD, -1,
         "string not in the stream UTF form"},
    };
    for (const auto& c : cases) {
        VmDebugMessage m;
        // Filled beforehand to show that a call which refuses nothing clears the reason;
        // EXPECT_STREQ accepts a null only against another null.
        Refusal why{"left over"};
        EXPECT_EQ(vmdebug_parse(c.bytes.data(), static_cast<int>(c.bytes.size()), &m, &why), c.used) << c.name;
        EXPECT_STREQ(why.why, c.reason) << c.name;
        // A whole frame has at least its eight header bytes. The skipped word uses 4 and has no
        // type to compare.
        if (c.used > 4) {
            EXPECT_EQ(m.type, c.type) << c.name;
        }
    }
    VmDebugMessage m;
    vmdebug_parse(text.bytes.data(), static_cast<int>(text.bytes.size()), &m);
    // The text arrives as UTF-16 units, decoded from the two bytes on the wire.
    EXPECT_EQ(m.text, (std::vector<uint16_t>{'a', 'b'}));
    vmdebug_parse(reports.bytes.data(), static_cast<int>(reports.bytes.size()), &m);
    EXPECT_EQ(m.a, 1);
}

TEST_F(VmDebugTest, GarbageBeforeTheMagicIsSkippedAndSplitFramesAreJoined) {
    _uivm* vm = debugged(kProgram);
    fill_statics(vm);
    auto& done = start(vm);
    peer_->stop();
    std::vector<uint8_t> read = frame_bytes(2, {0});
    // Eight bytes of garbage are two whole words to skip. The cut after five bytes falls inside
    // the type, so the parser has the magic but must wait for the other seven bytes.
    peer_->send_bytes(join({0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0}, std::vector<uint8_t>(read.begin(), read.begin() + 5)));
    peer_->send_bytes(std::vector<uint8_t>(read.begin() + 5, read.end()));
    ASSERT_EQ(peer_->frame(), 1);
    EXPECT_EQ(peer_->utf(), "42");
    // Two frames in one write: both answered.
    peer_->send_bytes(join(read, read));
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(peer_->frame(), 1);
        EXPECT_EQ(peer_->utf(), "42");
    }
    peer_->request(3, {0});
    peer_->resume();
    EXPECT_EQ(result(done), 7);
}

TEST_F(VmDebugTest, BadFramesCloseTheConnectionAndReleaseTheVm) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"unknown type", frame_bytes(9, {})},
        {"image length -1", frame_bytes(23, {-1})},
        {"image length 2^31-1", frame_bytes(23, {0x7FFFFFFF})},
        {"the peer hangs up", {}},
    };
    // Every case needs a new peer and VM, because a closed connection is not opened again.
    for (const auto& c : cases) {
        _uivm* vm = debugged(kProgram);
        auto& done = start(vm);
        EXPECT_EQ(peer_->stop().reason, VMDBG_REASON_STOP) << c.name;
        // When the peer itself goes there is no close to watch for; what matters is that the
        // stopped VM is released.
        if (c.bytes.empty()) {
            peer_->drop();
        } else {
            peer_->send_bytes(c.bytes);
            EXPECT_TRUE(peer_->closed_by_vm()) << c.name;
        }
        EXPECT_EQ(result(done), 7) << c.name << ": the stopped VM goes on";
        // No longer debugged in effect: the next run does not stop.
        auto& again = start(vm);
        EXPECT_EQ(result(again), 7) << c.name;
    }
}

TEST_F(VmDebugTest, OutOfRangeIdsAndHandlesChangeNothing) {
    _uivm* vm = debugged(kProgram);
    auto& done = start(vm);
    peer_->stop();
    // The program has functions 0 and 1 only. Each range begins at offset 0, so a breakpoint
    // wrongly put on either of them would stop the run and the result would not be 7.
    peer_->request(4, {15 << 12 | 0xFFF, 0, 100});
    peer_->request(4, {0xFFF, 0, 100});
    peer_->request(4, {-1, 0, 100});
    // Handles that belong to no live object, with the top bit clear and set; the string form below
    // tries two more.
    peer_->request(16, {1, 0x7FFF, 0, 1});
    peer_->request(16, {1, static_cast<int32_t>(0x8000FFFFu), 0, 1});
    VmDebugWriter w;
    w.begin(16);
    w.s32(2);
    w.s32(static_cast<int32_t>(0xFFFFFFFFu));
    w.utf(std::string("x"));
    w.begin(16);
    w.s32(2);
    w.s32(0x7FFFFFFF);
    w.utf(std::string("x"));
    peer_->send(w);
    EXPECT_EQ(peer_->read_answer(0), "0") << "answered in order after the bad requests";
    peer_->request(3, {0});
    peer_->resume();
    EXPECT_EQ(result(done), 7);
    EXPECT_FALSE(vm->abort);
}

TEST_F(VmDebugTest, NoImageOrNoPeerRunsTheProgramsOwnImage) {
    std::string own = std::string(kProgram);
    own.replace(own.find("PUSH_BYTE 7"), 11, "PUSH_BYTE 1");
    // A peer that answers the handshake with nothing.
    vmdebug_set_timeouts(kWaitMs, 200);
    _uivm* vm = debugged(kProgram, own, false);
    EXPECT_FALSE(vm->debugger);
    // The result 1 comes from the VM's own image. It runs on the test thread, since an undebugged
    // VM does not stop.
    EXPECT_EQ(run(vm, 0), 1);
    EXPECT_TRUE(peer_->closed_by_vm());
    // A refused connection.
    peer_->close_listener();
    _uivm* refused = load(own, &owner_);
    EXPECT_FALSE(refused->debugger);
    EXPECT_EQ(run(refused, 0), 1);
    // A VM that is not a program's is never debugged.
    _uivm* plain = load(own);
    EXPECT_FALSE(plain->debugger);
}

TEST_F(VmDebugTest, AllocationTracesAreAnnouncedOnceAndFlushedAboveAThousand) {
    const char* many = R"(module "alloc" statics 1
func main args 0 locals 2
top:
  PUSH_BYTE 1
  NEW_ARRAY 3
  STORE_LOCAL 1
  INC_LOCAL 0
  PUSH_LOCAL 0
  PUSH_SHORT 1001
  LT
  JUMP_IF_TRUE top
  PUSH_LOCAL 0
  RETURN_VALUE
end
)";
    _uivm* vm = debugged(many, many);
    auto& done = start(vm);
    peer_->stop();
    peer_->request(3, {0});
    peer_->resume();
    ASSERT_EQ(peer_->frame(), 12);
    std::set<int> slots;
    // The counter reaches 1001 before LT fails, so the loop allocates 1001 arrays. The last one
    // takes the waiting traces above a thousand and sends them while the VM is running.
    for (int k = 0; k < 1001; ++k) {
        ASSERT_EQ(peer_->frame(), 13) << k;
        slots.insert(peer_->i32());
        ASSERT_EQ(peer_->i32(), 1);
        EXPECT_EQ(peer_->i32(), 0);
        EXPECT_EQ(peer_->i32(), len("PUSH_BYTE 1")) << "the offset of the allocating instruction";
    }
    // No array is freed during the loop, so every trace must name a different slot.
    EXPECT_EQ(slots.size(), 1001u);
    EXPECT_EQ(result(done), 1001);
}

TEST_F(VmDebugTest, FreeTracesGoOutAfterTheStateDump) {
    const char* once = R"(module "free" statics 1
func main args 0 locals 1
  PUSH_BYTE 1
  NEW_ARRAY 3
  STORE_LOCAL 0
  PUSH_LOCAL 0
  FREE
  PUSH_BYTE 1
  NEW_ARRAY 3
  STORE_STATIC 0
  PUSH_BYTE 0
  RETURN_VALUE
end
)";
    _uivm* vm = debugged(once, once);
    int freeAt = len("PUSH_BYTE 1\nNEW_ARRAY 3\nSTORE_LOCAL 0\nPUSH_LOCAL 0");
    // The offset of the last PUSH_BYTE 0. A stop there comes after both allocations and the free,
    // with all of the traces still waiting.
    int last = len("PUSH_BYTE 1\nNEW_ARRAY 3\nSTORE_LOCAL 0\nPUSH_LOCAL 0\nFREE\nPUSH_BYTE 1\nNEW_ARRAY 3\nSTORE_STATIC 0");
    auto& done = start(vm);
    peer_->stop();
    peer_->request(3, {0});
    peer_->request(4, {0, last, last + 1});
    peer_->resume();
    ASSERT_EQ(peer_->frame(), 12);
    ASSERT_EQ(peer_->stop().offset, last);
    peer_->request(10);
    ASSERT_EQ(peer_->frame(), 11);
    int statics = peer_->i32();
    for (int k = 0; k < statics; ++k)
        peer_->i32();
    int stack = peer_->i32();
    // Two extra ints, sp and fp, follow the stack. The dump has to be drained exactly, because the
    // traces start right behind it.
    for (int k = 0; k < stack + 2; ++k)
        peer_->i32();
    int heap = peer_->i32();
    for (int k = 0; k < heap; ++k) {
        peer_->u8();
        std::string shown;
        ASSERT_TRUE(skip_dump(*peer_, &shown));
    }
    // The second array's allocation, then the first one's free.
    ASSERT_EQ(peer_->frame(), 13);
    int kept = peer_->i32();
    ASSERT_EQ(peer_->i32(), 1);
    peer_->i32();
    peer_->i32();
    ASSERT_EQ(peer_->frame(), 18);
    peer_->i32();
    ASSERT_EQ(peer_->i32(), 1);
    EXPECT_EQ(peer_->i32(), 0);
    // The place of the FREE instruction, not that of the allocation.
    EXPECT_EQ(peer_->i32(), freeAt);
    peer_->request(5, {0, last, last + 1});
    peer_->resume();
    EXPECT_EQ(result(done), 0);
    // Static 0 holds the second array, so the slot in the allocation trace was that array's and
    // not the freed one's.
    EXPECT_EQ(kept, vm->statics->data[0] & 0xFFFF);
}

namespace {

// Stores a string object under a name in GLOBAL, which must already have its variable table, and
// gives up both local references, so callers have nothing to release.
void set_variable(const char* name, const std::string& value) {
    _wstring* key = string_create4(name);
    _wstring* v = string_create4(value.c_str());
    GLOBAL->setObject(key, &v->head);
    object_free(&v->head);
    object_free(&key->head);
}

}  // namespace

// ---- what a peer can make the engine hold ----

// Waits, bounded, until the VM's connection is as asked.
template <typename F>
bool await_status(_uivm* vm, F&& test) {
    // The connection is served apart from the test thread, so its state changes at an unknown
    // moment. Each round tests a new snapshot and sleeps 1 ms, which makes the wait at least
    // kWaitMs before it fails.
    for (int i = 0; i < kWaitMs; ++i) {
        if (test(vmdebug_status(vm)))
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// The limits and the receive buffer size are global, so they are put back after each test, even
// one that ended early on a failed assertion.
class VmDebugLimits : public VmDebugTest {
protected:
    void TearDown() override {
        vmdebug_set_limits(kVmDebugDefaultOutgoingCap, kVmDebugDefaultRequestCap);
        g_peerReceiveBuffer = 0;
        VmDebugTest::TearDown();
    }
};

// The answer to a read of address 0 ("0") is an 11-byte frame: with a cap
// of 11 bytes waiting it goes out, with 10 the connection is closed and the
// stopped VM goes on.
TEST_F(VmDebugLimits, OutgoingBytesStopAtTheCapAtTheLimitAndOnePast) {
    for (int cap : {11, 10}) {
        SCOPED_TRACE("cap " + std::to_string(cap));
        _uivm* vm = debugged(kProgram);
        auto& done = start(vm);
        ASSERT_EQ(peer_->stop().reason, VMDBG_REASON_STOP);
        // Lowered only after the stop was read: that frame is 8 + 12 = 20 bytes and would itself
        // break either cap. The answer is 8 + 2 + 1 = 11.
        vmdebug_set_limits(cap, kVmDebugDefaultRequestCap);
        if (cap == 11) {
            EXPECT_EQ(peer_->read_answer(0), "0");
            vmdebug_set_limits(kVmDebugDefaultOutgoingCap, kVmDebugDefaultRequestCap);
            peer_->request(3, {0});
            peer_->resume();
        } else {
            peer_->request(2, {0});
            EXPECT_TRUE(peer_->closed_by_vm());
        }
        EXPECT_EQ(result(done), 7);
        // The next pass connects afresh and needs room for its own stop frame.
        vmdebug_set_limits(kVmDebugDefaultOutgoingCap, kVmDebugDefaultRequestCap);
    }
}

// Requests sent while the VM is idle wait for it: four with a cap of four
// are all served when it runs (the breakpoint among them stops it), a fifth
// closes the connection and the run goes undebugged.
TEST_F(VmDebugLimits, WaitingRequestsStopAtTheCapAtTheLimitAndOnePast) {
    const int store = len("PUSH_BYTE 7");
    for (int sent : {4, 5}) {
        SCOPED_TRACE(std::to_string(sent) + " requests");
        vmdebug_set_limits(kVmDebugDefaultOutgoingCap, 4);
        _uivm* vm = debugged(kProgram);
        // These requests fill the queue and also switch the mode to 0, so the first stop comes
        // from the breakpoint and not from the first instruction.
        for (int i = 0; i < sent - 1; ++i)
            peer_->request(3, {0});
        peer_->request(4, {1, store, store + 1});
        if (sent == 4) {
            // The run may start only when all four are queued; otherwise it could stop at the
            // first instruction before the mode arrives.
            ASSERT_TRUE(await_status(vm, [](const VmDebugStatus& s) { return s.requests == 4; }));
            auto& done = start(vm);
            FakePeer::Stop s = peer_->stop();
            EXPECT_EQ(s.function, 1) << "every request was served, the breakpoint last";
            EXPECT_EQ(s.offset, store);
            peer_->resume();
            EXPECT_EQ(result(done), 7);
        } else {
            EXPECT_TRUE(peer_->closed_by_vm());
            EXPECT_EQ(vmdebug_status(vm).requests, 0) << "the queue went with the connection";
            auto& done = start(vm);
            EXPECT_EQ(result(done), 7);
        }
    }
}

// Two hundred thousand calls with function reports on, to a peer that
// reads nothing: past the system's own buffer the reports wait, up to the
// cap, and then the connection is closed while the VM runs on.
const char* kCaller = R"(module "calls" statics 1
func main args 0 locals 1
top:
  CALL 0 1
  INC_LOCAL 0
  PUSH_LOCAL 0
  PUSH_INT 200000
  LT
  JUMP_IF_TRUE top
  PUSH_LOCAL 0
  RETURN_VALUE
end
func callee args 0 locals 0
  RETURN
end
)";

TEST_F(VmDebugLimits, APeerThatReadsNothingIsClosedAtTheCap) {
    _uivm* vm = debugged(kCaller, kCaller);
    auto& done = start(vm);
    ASSERT_EQ(peer_->stop().reason, VMDBG_REASON_STOP);
    // A report is 8 + 9 = 17 bytes, and 200,000 calls send two each, about 6.8 MB against a cap of
    // 64 KB.
    vmdebug_set_limits(64 << 10, kVmDebugDefaultRequestCap);
    VmDebugWriter w;
    w.begin(17);
    w.u8(1);
    w.begin(3);
    w.s32(0);
    w.begin(0);
    w.s32(0);
    peer_->send(w);
    EXPECT_EQ(result(done), 200000);
    const VmDebugStatus s = vmdebug_status(vm);
    EXPECT_TRUE(s.closed);
    EXPECT_EQ(s.outgoingBytes, 0) << "what waited went with the connection";
}

// A stopped VM asked for three state dumps of a heap with an 8 MB array, by
// a peer that reads none of them: most of the dumps wait behind what the
// system took. The peer then goes, by closing its socket or by ending its
// side of the stream and keeping the socket: the stopped VM comes back at
// once, not when a send behind the dumps finally fails.
TEST_F(VmDebugLimits, AVanishedPeerReleasesAStoppedVmAtOnce) {
    // Three dumps of more than 8 MB each have to wait here without reaching the cap, or the
    // connection would be closed before the peer goes.
    vmdebug_set_limits(int64_t{256} << 20, kVmDebugDefaultRequestCap);
    g_peerReceiveBuffer = 4096;
    // 2 << 20 ints of four bytes are 8 MB. The array is made outside any VM and serves both
    // passes, so it is freed by hand at the end.
    const int big = uivm_arrAlloc(nullptr, 3, 2 << 20);
    ASSERT_NE(big, 0);
    for (bool close : {true, false}) {
        SCOPED_TRACE(close ? "the peer closes" : "the peer hangs up");
        _uivm* vm = debugged(kProgram);
        auto& done = start(vm);
        ASSERT_EQ(peer_->stop().reason, VMDBG_REASON_STOP);
        for (int i = 0; i < 3; ++i)
            peer_->request(10);
        ASSERT_TRUE(await_status(vm, [](const VmDebugStatus& s) {
            // No request is left and more than one array's worth of bytes waits, so the VM is idle
            // in its stop with output it cannot send.
            return s.stopped && s.requests == 0 && s.outgoingBytes > (8 << 20);
        })) << "the dumps wait";
        if (close)
            peer_->drop();
        else
            peer_->hang_up();
        EXPECT_EQ(result(done), 7);
        // The finished run is dropped before its peer, and the peer before the next pass, so the
        // second case starts without an old socket.
        running_.clear();
        peer_.reset();
    }
    uivm_freeAddr(nullptr, big);
}

// The engine's own switch: the configuration's debug flag, which only the
// packaged configuration and the private-folder marker together set.
class VmDebugSwitchTest : public VmDebugTest {
protected:
    // The configuration and the variable table (where the switch reads the
    // peer's address) stand outside the leak check.
    void SetUp() override {
        previousGlobal_ = GLOBAL;
        GLOBAL = global_ = new CGlobal();
        global_->variables = hashtable_create(10);
        previous_ = GAME_CONFIG;
        GAME_CONFIG = config_ = new GameConfig();
        // Built here and not by debugged(), since its port has to be in the variables before a VM
        // loads. g_peer stays null.
        peer_ = std::make_unique<FakePeer>(etf_assemble_image(kProgram));
        set_variable("varJ0IP", "127.0.0.1");
        set_variable("varJ0Port", std::to_string(peer_->port));
        set_variable("varUIModel", "hd");
        VmDebugTest::SetUp();
        // The base SetUp installed test_peer; this puts the engine's own lookup back, the one that
        // reads the flag and the variables.
        services_env_reinstall();
    }
    void TearDown() override {
        // The VMs go first, while the configuration and the variable table they may use still
        // exist.
        VmDebugTest::TearDown();
        GAME_CONFIG = previous_;
        delete config_;
        GLOBAL = previousGlobal_;
        delete global_;
    }
    CGlobal* global_ = nullptr;
    CGlobal* previousGlobal_ = nullptr;
    GameConfig* config_ = nullptr;
    GameConfig* previous_ = nullptr;
};

TEST_F(VmDebugSwitchTest, OnlyTheConfigurationsFlagConnects) {
    GameConfig& config = *config_;
    // A program record as far as the switch reads it: its tag and name.
    alignas(_GTL) unsigned char record[sizeof(_GTL)] = {};
    // The record is zeroed storage with no constructor run, so only the fields set here have
    // meaning.
    auto* program = reinterpret_cast<_GTL*>(record);
    program->head = {1, TAG_GTL};
    program->name = string_create4("prog");
    _object* owner = &program->head;

    config.scriptDebug = 0;
    _uivm* off = load(kProgram, owner);
    EXPECT_FALSE(off->debugger) << "an address alone connects nothing";

    config.scriptDebug = 1;
    // Neither all digits nor within the range of ports. The fake peer greets just one connection,
    // so this load and the one before it must not use it up.
    set_variable("varJ0Port", "99999x");
    EXPECT_FALSE(load(kProgram, owner)->debugger) << "a port that is not one";
    set_variable("varJ0Port", std::to_string(peer_->port));
    _uivm* on = load(kProgram, owner);
    peer_->finish_greeting();
    EXPECT_TRUE(on->debugger);
    const std::vector<uint8_t> hello = {0, 0, 0, 0, 0, 4, 'p', 'r', 'o', 'g', 0, 2, 'h', 'd'};
    EXPECT_EQ(peer_->handshake, hello);
    // The connection is dropped before the run. This thread could not answer a stop while it is
    // inside run().
    peer_->drop();
    EXPECT_EQ(run(on, 0), 7);

    // The record lives in this function, while the VMs last until TearDown, so their pointers to
    // it are cleared before it goes.
    for (_uivm* vm : vms_)
        vm->owner = nullptr;
    object_free(&program->name->head);
}
