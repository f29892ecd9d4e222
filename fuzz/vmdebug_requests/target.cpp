// Fuzzes the script debugger's request handlers with the frames a peer
// sends: the engine's debugging switch is on and points at a peer of the
// target's own on 127.0.0.1, which uploads a small program, sends the
// input as it stands, then lets the program run, answering every stop with
// a resume until the VM hangs up or falls silent. The VM serves what it got while stopped
// at its first instruction and between the ones after.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "config/gameconfig.h"
#include "framework/global.h"
#include "kavro/programs/gtl.h"
#include "lib/hashtable.h"
#include "lib/string.h"
#include "tools/etfasm.h"
#include "vm/debug/vmdebug.h"
#include "vm/debug/wire.h"
#include "vm/syscall.h"
#include "vm/uivm.h"

namespace {

constexpr int kWaitMs = 2000;
constexpr int kSilentMs = 250;

// A loop that makes arrays and strings and calls a function, so stacks,
// statics, frames and the heap have something to show.
const char* kProgram = R"(module "dbgfuzz" statics 4
string "text"
func main args 0 locals 2
  PUSH_BYTE 0
  STORE_LOCAL 0
again:
  NEW_INT_ARRAY 3
  STORE_STATIC 1
  PUSH_INT -2147483648
  STORE_STATIC 2
  CALL 0 1
  PUSH_LOCAL 0
  PUSH_BYTE 1
  ADD
  STORE_LOCAL 0
  PUSH_LOCAL 0
  PUSH_BYTE 12
  LT
  JUMP_IF_TRUE again
  PUSH_STATIC 0
  RETURN_VALUE
end
func callee args 0 locals 1
  PUSH_BYTE 7
  STORE_LOCAL 0
  PUSH_LOCAL 0
  STORE_STATIC 0
  RETURN
end
)";

int g_listener = -1;
int g_port = 0;
// The VM's owner as far as the debugging switch reads it: a program record
// with its tag and name.
alignas(_GTL) unsigned char g_program[sizeof(_GTL)] = {};

void set_variable(const char* name, const std::string& value) {
    _wstring* key = string_create4(name);
    _wstring* v = string_create4(value.c_str());
    GLOBAL->setObject(key, &v->head);
    object_free(&v->head);
    object_free(&key->head);
}

void prepare() {
    GLOBAL = new CGlobal();
    GLOBAL->variables = hashtable_create(10);
    GAME_CONFIG = new GameConfig();
    GAME_CONFIG->scriptDebug = 1;
    g_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(g_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(g_listener, 4) != 0 ||
        ::getsockname(g_listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        std::abort();
    g_port = ntohs(a.sin_port);
    set_variable("varJ0IP", "127.0.0.1");
    set_variable("varJ0Port", std::to_string(g_port));
    set_variable("varUIModel", "hd");
    vmdebug_set_timeouts(kWaitMs, kWaitMs);
    auto* program = reinterpret_cast<_GTL*>(g_program);
    program->head = {1, TAG_GTL};
    program->name = string_create4("dbgfuzz");
}

bool read_exact(int fd, uint8_t* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kWaitMs) != 1)
            return false;
        ssize_t r = ::recv(fd, out + got, n - got, 0);
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

void send_all(int fd, const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

// The peer's side of one session.
void peer(const std::vector<uint8_t>& image, const uint8_t* data, size_t size) {
    pollfd p{g_listener, POLLIN, 0};
    if (::poll(&p, 1, kWaitMs) != 1)
        return;
    int fd = ::accept(g_listener, nullptr, nullptr);
    if (fd < 0)
        return;
    // The handshake: an int, then two UTF strings.
    uint8_t head[4];
    bool ok = read_exact(fd, head, 4);
    for (int k = 0; ok && k < 2; ++k) {
        uint8_t n[2];
        ok = read_exact(fd, n, 2);
        std::vector<uint8_t> s(static_cast<size_t>(n[0] << 8 | n[1]));
        ok = ok && read_exact(fd, s.data(), s.size());
    }
    if (ok) {
        VmDebugWriter w;
        w.begin(VMDBG_IMAGE);
        w.s32(static_cast<int32_t>(image.size()));
        w.bytes.insert(w.bytes.end(), image.begin(), image.end());
        send_all(fd, w.bytes);
        send_all(fd, std::vector<uint8_t>(data, data + size));
        VmDebugWriter run;
        run.begin(VMDBG_RUN_MODE);
        run.s32(VMDBG_MODE_RUN);
        run.begin(VMDBG_RESUME);
        run.s32(0);
        send_all(fd, run.bytes);
        // Whatever the VM says may be a stop: each is answered with a
        // resume, until it hangs up. Input that ends inside a frame or off
        // the word grid may leave the resumes unread: a VM silent for a
        // while is stopped for good, and the peer hangs up (which releases
        // it).
        VmDebugWriter resume;
        resume.begin(VMDBG_RESUME);
        resume.s32(0);
        uint8_t chunk[4096];
        for (;;) {
            pollfd q{fd, POLLIN, 0};
            if (::poll(&q, 1, kSilentMs) != 1)
                break;
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            send_all(fd, resume.bytes);
        }
    }
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (prepare(), true);
    (void)ready;
    if (size > 1 << 16)
        return 0;
    static const std::vector<uint8_t> image = etf_assemble_image(kProgram);
    uivm_init_runtime_environment();
    uivm_set_instruction_budget(20000);
    std::thread other([&] { peer(image, data, size); });
    _bytearr* own = bytearr_create(static_cast<int>(image.size()));
    std::memcpy(own->data, image.data(), image.size());
    _uivm* vm = uivm_init(reinterpret_cast<_object*>(g_program), own, 0);
    object_free(reinterpret_cast<_object*>(own));
    if (vm) {
        uivm_callback_by_id(vm, 0, nullptr);
        // An image the peer sent in a request is taken at the next entry.
        uivm_callback_by_id(vm, 1, nullptr);
        object_free(reinterpret_cast<_object*>(vm));
    }
    other.join();
    uivm_free_runtime_environment();
    return 0;
}
