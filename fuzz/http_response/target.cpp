// Fuzzes the HTTP client's receiving side on arbitrary responses, fed in
// reads whose sizes come from the input's first byte. Events must follow the
// client's order, a body must exist exactly when the exchange completed, and
// it must be as long as announced.
#include <cstdint>
#include <cstdlib>

#include "cpci/net/http.h"
#include "lib/string.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

struct Seen {
    int last = 0;
    int ended = 0;
};

void on_event(int event, int value, void* user) {
    auto* s = static_cast<Seen*>(user);
    check(!s->ended);
    check(event >= 1 && event <= 6);
    // 1 first; 2 after 1; 3 repeats; 4 then 5; 6 ends anything.
    if (event == 1)
        check(s->last == 0);
    if (event == 2)
        check(s->last == 1);
    if (event == 3)
        check((s->last == 2 || s->last == 3) && value > 0);
    if (event == 4)
        check(s->last == 2 || s->last == 3);
    if (event == 5)
        check(s->last == 4);
    if (event == 5 || event == 6)
        s->ended = 1;
    s->last = event;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    int step = 1 + data[0] * 97;
    Seen seen;
    _wstring* url = string_create4("http://127.0.0.1/");
    _http* h = http_create(url, 0, on_event, &seen);
    object_free(&url->head);
    check(h != nullptr);
    for (size_t at = 1; at < size;) {
        size_t n = size - at < static_cast<size_t>(step) ? size - at : static_cast<size_t>(step);
        http_socket_data(data + at, static_cast<int>(n), h);
        at += n;
    }
    _bytearr* body = http_get_body(h);
    check((body != nullptr) == (seen.last == 5));
    if (body) {
        check(body->length == http_get_body_size(h));
        check(http_get_progress(h) == body->length);
    }
    object_free(reinterpret_cast<_object*>(body));
    object_free(&h->head);
    return 0;
}
