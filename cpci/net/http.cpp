// The HTTP/1.1 client over the socket service. Sections: settings and
// helpers, construction, requests, receiving and parsing, owner queries,
// destruction.
#include "cpci/net/http.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "cpci/net/socket.h"
#include "lib/hashtable.h"
#include "lib/log.h"
#include "lib/string.h"

namespace {

void destroy_http(_object* o) { http_free(reinterpret_cast<_http*>(o)); }

// ---------------------------------------------------------------------------
// Settings and helpers

std::mutex g_gatewayMutex;
char g_gatewayAddress[INET_ADDRSTRLEN] = "10.0.0.1";

// Owners poll these fields from their own thread while the service thread
// writes them.
int load_int(const int32_t* field) { return __atomic_load_n(field, __ATOMIC_ACQUIRE); }
void store_int(int32_t* field, int value) { __atomic_store_n(field, value, __ATOMIC_RELEASE); }
int load_state(const _http* h) { return __atomic_load_n(&h->parseState, __ATOMIC_ACQUIRE); }
void store_state(_http* h, int state) { __atomic_store_n(&h->parseState, static_cast<int16_t>(state), __ATOMIC_RELEASE); }

_object* as_object(void* p) { return reinterpret_cast<_object*>(p); }

void release(_wstring*& s) {
    object_free(as_object(s));
    s = nullptr;
}

// Text that would end a request line or a header early (CR, LF) or cut a
// C string short (NUL) is never written into a request.
bool has_line_breaks(_wstring* s) {
    for (int i = 0; s && i < s->length; ++i) {
        uint16_t c = s->units[i];
        if (c == '\r' || c == '\n' || c == 0)
            return true;
    }
    return false;
}

// A URL goes into the request line whole: a space would end the path
// early and make the rest read as the protocol, and a control character
// (tab, DEL and the like) cannot stand in a request line either. Text
// outside ASCII is written as UTF-8, as the request line is.
bool has_request_line_breakers(_wstring* s) {
    for (int i = 0; s && i < s->length; ++i) {
        uint16_t c = s->units[i];
        if (c <= ' ' || c == 0x7F)
            return true;
    }
    return false;
}

const char* request_header_name(int type) {
    switch (type) {
        case HTTP_HEADER_USER_AGENT: return "User-Agent";
        case HTTP_HEADER_CONTENT_TYPE: return "Content-Type";
        case HTTP_HEADER_CONTENT_LENGTH: return "Content-Length";
        case HTTP_HEADER_ACCEPT: return "Accept";
        default: return nullptr;
    }
}

// The headers written newest first keep a stamp of when they were set.
int stamp_index(const char* name) {
    if (std::strcmp(name, "Content-Length") == 0)
        return 0;
    if (std::strcmp(name, "Content-Type") == 0)
        return 1;
    if (std::strcmp(name, "X-Online-Host") == 0)
        return 2;
    return -1;
}

void set_header(_http* h, const char* name, _wstring* value) {
    _wstring* key = string_create4(name);
    if (key && value && hashtable_insert(h->requestHeaders, as_object(key), as_object(value))) {
        int index = stamp_index(name);
        if (index >= 0)
            h->headerStamp[index] = ++h->headerClock;
    }
    object_free(as_object(key));
}

void set_header_text(_http* h, const char* name, _wstring* value) {
    set_header(h, name, value);
    object_free(as_object(value));
}

_wstring* find_header(_hashtable* table, const char* name) {
    _wstring* key = string_create4(name);
    _object* found = key ? hashtable_search(table, as_object(key)) : nullptr;
    object_free(as_object(key));
    return reinterpret_cast<_wstring*>(found);
}

// A decimal port 1..65535; -1 for anything else.
int parse_port(_wstring* text) {
    if (!text || text->length == 0 || text->length > 5)
        return -1;
    int port = 0;
    for (int i = 0; i < text->length; ++i) {
        uint16_t c = text->units[i];
        if (c < '0' || c > '9')
            return -1;
        port = port * 10 + (c - '0');
    }
    return port >= 1 && port <= 65535 ? port : -1;
}

// A record a callback may still act on: alive, not freed, not ended.
_http* live_http(void* user) {
    auto* h = static_cast<_http*>(user);
    if (!h || h->head.tag != TAG_HTTP || h->head.count == 0 || h->released)
        return nullptr;
    return h;
}

void release_fields(_http* h);

// Callbacks of one record run between enter and leave; a record freed by
// its owner inside a callback is only marked, and the last leave frees it.
void dispatch_enter(_http* h) { ++h->dispatching; }

void dispatch_leave(_http* h) {
    if (--h->dispatching == 0 && h->released) {
        release_fields(h);
        Memory_Free(h);
    }
}

void call_back(_http* h, int event, int value) {
    if (h->callback && !h->released)
        h->callback(event, value, h->user);
}

// True when a callback has ended or freed the exchange.
bool stopped(const _http* h) { return h->finished || h->released; }

}  // namespace

int http_set_gateway_address(const char* dottedAddress) {
    in_addr address;
    if (!dottedAddress || inet_pton(AF_INET, dottedAddress, &address) != 1)
        return 0;
    std::lock_guard<std::mutex> hold(g_gatewayMutex);
    std::strncpy(g_gatewayAddress, dottedAddress, sizeof g_gatewayAddress - 1);
    g_gatewayAddress[sizeof g_gatewayAddress - 1] = 0;
    return 1;
}

// ---------------------------------------------------------------------------
// Construction

_http* http_create(_wstring* url, uint8_t gateway, HttpCallback callback, void* user) {
    if (!url || !string_starts_with_char(url, "http://"))
        return nullptr;
    if (has_line_breaks(url)) {
        KAVRO_LOGE("http: URL with a line break or NUL refused");
        return nullptr;
    }
    if (has_request_line_breakers(url)) {
        KAVRO_LOGE("http: URL with a space or control character refused");
        return nullptr;
    }
    http_register_kind();
    auto* h = reinterpret_cast<_http*>(object_create(TAG_HTTP, sizeof(_http)));
    if (!h)
        return nullptr;
    h->gateway = gateway == 1 ? 1 : 0;
    h->url = string_create1(url);
    h->callback = callback;
    h->user = user;
    h->parseState = HTTP_PARSE_STATUS;
    h->buffer = static_cast<uint8_t*>(Memory_Malloc(kHttpInitialBuffer));
    h->bufferCapacity = h->buffer ? kHttpInitialBuffer : 0;
    h->requestHeaders = hashtable_create(10);
    h->responseHeaders = hashtable_create(10);

    int length = url->length;
    int slash = string_find_char(url, 7, '/');
    int authorityEnd = slash < 0 ? length : slash;
    h->path = slash < 0 || slash == length - 1 ? string_create4("/") : string_sub_string(url, slash, length);
    _wstring* authority = string_sub_string(url, 7, authorityEnd);
    int colon = authority ? string_find_char(authority, 0, ':') : -1;
    if (colon < 0) {
        h->host = string_create1(authority);
        h->port = 80;
    } else {
        h->host = string_sub_string(authority, 0, colon);
        _wstring* portText = string_sub_string(authority, colon + 1, authority->length);
        h->port = parse_port(portText);
        object_free(as_object(portText));
    }
    object_free(as_object(authority));
    if (!h->url || !h->path || !h->host || !h->requestHeaders || !h->responseHeaders || !h->buffer) {
        object_free(&h->head);
        return nullptr;
    }

    _wstring* hostAndPort = string_create1(h->host);
    string_append_char(hostAndPort, ":");
    string_append_int(hostAndPort, h->port);
    if (h->gateway) {
        char gatewayHost[INET_ADDRSTRLEN + 4];
        {
            std::lock_guard<std::mutex> hold(g_gatewayMutex);
            std::snprintf(gatewayHost, sizeof gatewayHost, "%s:80", g_gatewayAddress);
        }
        set_header_text(h, "Host", string_create4(gatewayHost));
        set_header(h, "X-Online-Host", hostAndPort);
    } else {
        set_header(h, "Host", hostAndPort);
    }
    object_free(as_object(hostAndPort));
    set_header_text(h, "Accept", string_create4("*/*"));
    return h;
}

void http_add_request_header(_http* http, uint8_t type, _wstring* value) {
    const char* name = request_header_name(type);
    if (!http || !name || !value)
        return;
    if (has_line_breaks(value)) {
        KAVRO_LOGE("http: %s value with a line break or NUL refused", name);
        return;
    }
    set_header(http, name, value);
}

// ---------------------------------------------------------------------------
// Requests

namespace {

void start(_http* h) {
    // One exchange per record: a second socket would feed the same parser.
    if (h->socket) {
        KAVRO_LOGE("http: exchange already started");
        return;
    }
    h->socket = socket_create(SOCKET_KIND_TCP, h->host, h->port, http_socket_data, http_socket_event, h, nullptr);
    socket_connect(h->socket);
}

struct Writer {
    uint8_t* out;
    void text(const char* s) {
        size_t n = std::strlen(s);
        std::memcpy(out, s, n);
        out += n;
    }
    void string(_wstring* s) { out = string_utf8_write(s->units, s->length, out); }
};

int64_t text_size(_wstring* s) { return s ? string_utf8_size(s->units, s->length) : 0; }

// The request: request line, the headers in their fixed order ("Host",
// "User-Agent", then "Content-Length", "Content-Type" and "X-Online-Host"
// newest first, then "Accept"), the empty line and, for a POST, the body
// followed by CR LF.
void send_request(_http* h) {
    const char* method = h->method == 2 ? "POST" : "GET";
    const char* order[6] = {"Host", "User-Agent", nullptr, nullptr, nullptr, "Accept"};
    const char* middle[3] = {"Content-Length", "Content-Type", "X-Online-Host"};
    int index[3] = {0, 1, 2};
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (h->headerStamp[index[j]] > h->headerStamp[index[i]]) {
                int t = index[i];
                index[i] = index[j];
                index[j] = t;
            }
    for (int i = 0; i < 3; ++i)
        order[2 + i] = middle[index[i]];

    _wstring* values[6] = {};
    int64_t size = static_cast<int64_t>(std::strlen(method)) + 1 + text_size(h->path) + 11;
    for (int i = 0; i < 6; ++i) {
        values[i] = find_header(h->requestHeaders, order[i]);
        if (values[i])
            size += static_cast<int64_t>(std::strlen(order[i])) + 2 + text_size(values[i]) + 2;
    }
    size += 2;
    int bodyLength = h->method == 2 && h->requestBody ? h->requestBody->length : 0;
    if (h->method == 2 && h->requestBody)
        size += bodyLength + 2;
    auto* request = size <= kArrayMaxBytes ? static_cast<uint8_t*>(Memory_Malloc(static_cast<int>(size))) : nullptr;
    if (request) {
        Writer w{request};
        w.text(method);
        w.text(" ");
        w.string(h->path);
        w.text(" HTTP/1.1\r\n");
        for (int i = 0; i < 6; ++i) {
            if (!values[i])
                continue;
            w.text(order[i]);
            w.text(": ");
            w.string(values[i]);
            w.text("\r\n");
        }
        w.text("\r\n");
        if (h->method == 2 && h->requestBody) {
            std::memcpy(w.out, h->requestBody->data, static_cast<size_t>(bodyLength));
            w.out += bodyLength;
            w.text("\r\n");
        }
        socket_send_data(h->socket, request, static_cast<int>(w.out - request));
        Memory_Free(request);
    } else {
        KAVRO_LOGE("http: no memory for a request of %lld bytes", static_cast<long long>(size));
    }
    for (auto* v : values)
        object_free(as_object(v));
}

}  // namespace

void http_get(_http* http) {
    if (!http)
        return;
    http->method = 1;
    start(http);
}

void http_post(_http* http, _bytearr* body) {
    if (!http)
        return;
    http->method = 2;
    if (body && !http->socket) {
        object_free(as_object(http->requestBody));
        http->requestBody = reinterpret_cast<_bytearr*>(object_addref(&body->head));
        set_header_text(http, "Content-Length", string_of_int(body->length));
    }
    start(http);
}

void http_cancel(_http* http) {
    if (!http)
        return;
    _sockserv* service = sockserv_global();
    SockservGuard guard(service);
    http->finished = 1;
    socket_disconnect(http->socket);
}

// ---------------------------------------------------------------------------
// Receiving and parsing

int ubyte_get_line(const uint8_t* bytes, int length, int* position) {
    if (!bytes || !position || *position < 0 || *position >= length)
        return -1;
    int start = *position;
    for (int i = start; i < length; ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        int next = i + 1;
        if (bytes[i] == '\r' && next < length && bytes[next] == '\n')
            ++next;
        *position = next;
        return i - start;
    }
    return -1;
}

namespace {

enum ParseResult { PARSE_MORE, PARSE_COMPLETE, PARSE_FAILED };

bool is_blank(uint8_t c) { return c == ' ' || c == '\r' || c == '\n'; }

// A line of the response head. A CR as the last byte so far may be the
// first half of CR LF, so that line waits for the next bytes: otherwise the
// LF would read as the empty line that ends the headers.
int head_line(_http* h, int* start) {
    int position = h->parsePosition;
    int length = ubyte_get_line(h->buffer, h->bufferFill, &position);
    if (length < 0)
        return -1;
    if (position == h->bufferFill && h->buffer[position - 1] == '\r')
        return -1;
    *start = h->parsePosition;
    h->parsePosition = position;
    return length;
}

_wstring* text_of(const uint8_t* bytes, int start, int end) {
    return string_create3(bytes, start, end > start ? end - start : 0, STRING_UTF8);
}

// "HTTP/1.1 200 OK": fields split at spaces, blanks dropped; the second is
// the code, the third the status text (one word).
void parse_status_line(_http* h, int start, int length) {
    const uint8_t* line = h->buffer;
    int end = start + length;
    int fieldStart[3] = {-1, -1, -1};
    int fieldEnd[3] = {-1, -1, -1};
    int fields = 0;
    for (int i = start; i < end && fields < 3;) {
        while (i < end && is_blank(line[i]))
            ++i;
        if (i >= end)
            break;
        fieldStart[fields] = i;
        while (i < end && !is_blank(line[i]))
            ++i;
        fieldEnd[fields++] = i;
    }
    int code = 0;
    if (fields >= 2) {
        int digits = fieldEnd[1] - fieldStart[1];
        for (int i = fieldStart[1]; i < fieldEnd[1] && digits <= 9; ++i) {
            if (line[i] < '0' || line[i] > '9') {
                code = 0;
                break;
            }
            code = code * 10 + (line[i] - '0');
        }
    }
    store_int(&h->statusCode, code);
    release(h->statusText);
    h->statusText = fields >= 3 ? text_of(line, fieldStart[2], fieldEnd[2]) : string_create4("");
}

// A decimal count, blanks around it allowed; -1 for anything else or above
// the body cap.
int parse_length(const uint8_t* bytes, int start, int end) {
    while (start < end && is_blank(bytes[start]))
        ++start;
    while (end > start && is_blank(bytes[end - 1]))
        --end;
    if (start == end)
        return -1;
    int64_t value = 0;
    for (int i = start; i < end; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9')
            return -1;
        value = value * 10 + (bytes[i] - '0');
        if (value > kHttpMaxBody)
            return -1;
    }
    return static_cast<int>(value);
}

// One header line: the name before the first ":" (blanks trimmed), the
// value after it (leading blanks dropped). A line without ":" is ignored.
ParseResult parse_header_line(_http* h, int start, int length) {
    const uint8_t* line = h->buffer;
    int end = start + length;
    const void* found = std::memchr(line + start, ':', static_cast<size_t>(length));
    if (!found)
        return PARSE_MORE;
    int colon = static_cast<int>(static_cast<const uint8_t*>(found) - line);
    int nameStart = start, nameEnd = colon;
    while (nameStart < nameEnd && is_blank(line[nameStart]))
        ++nameStart;
    while (nameEnd > nameStart && is_blank(line[nameEnd - 1]))
        --nameEnd;
    int valueStart = colon + 1;
    while (valueStart < end && is_blank(line[valueStart]))
        ++valueStart;
    _wstring* name = text_of(line, nameStart, nameEnd);
    _wstring* value = text_of(line, valueStart, end);
    if (name && value)
        hashtable_insert(h->responseHeaders, as_object(name), as_object(value));
    object_free(as_object(name));
    object_free(as_object(value));
    static const char kContentLength[] = "Content-Length";
    if (nameEnd - nameStart == static_cast<int>(sizeof kContentLength - 1) &&
        std::memcmp(line + nameStart, kContentLength, sizeof kContentLength - 1) == 0) {
        int size = parse_length(line, valueStart, end);
        if (size < 0) {
            refuse("http", "bad or oversized Content-Length");
            return PARSE_FAILED;
        }
        _bytearr* body = bytearr_create(size);
        if (!body) {
            KAVRO_LOGE("http: no memory for a body of %d bytes", size);
            refuse_quietly("no memory for the body");
            return PARSE_FAILED;
        }
        object_free(as_object(h->responseBody));
        h->responseBody = body;
        store_int(&h->bodySize, size);
    }
    return PARSE_MORE;
}

ParseResult parse(_http* h) {
    for (;;) {
        int state = load_state(h);
        if (state == HTTP_PARSE_STATUS || state == HTTP_PARSE_HEADERS) {
            int start = 0;
            int length = head_line(h, &start);
            if (length < 0) {
                if (h->bufferFill - h->parsePosition > kHttpMaxHead || h->parsePosition > kHttpMaxHead) {
                    refuse("http", "response head too long");
                    return PARSE_FAILED;
                }
                return PARSE_MORE;
            }
            // Complete lines count too: a head that came in one large read
            // is held to the same limit as one that trickled in.
            if (h->parsePosition > kHttpMaxHead) {
                refuse("http", "response head too long");
                return PARSE_FAILED;
            }
            if (state == HTTP_PARSE_STATUS) {
                // The code is recorded for the owner to read, not acted on:
                // an error page with a body completes like a success.
                parse_status_line(h, start, length);
                store_state(h, HTTP_PARSE_HEADERS);
                call_back(h, HTTP_EVENT_STATUS, 0);
                if (stopped(h))
                    return PARSE_MORE;
            } else if (length > 0) {
                if (parse_header_line(h, start, length) == PARSE_FAILED)
                    return PARSE_FAILED;
            } else if (!h->responseBody) {
                refuse("http", "response without Content-Length");
                return PARSE_FAILED;
            } else {
                store_state(h, HTTP_PARSE_BODY);
                // The body fits in place: it is copied out once, whole.
                int64_t needed = static_cast<int64_t>(h->parsePosition) + h->responseBody->length;
                if (needed > h->bufferCapacity) {
                    auto* grown = static_cast<uint8_t*>(Memory_Realloc(h->buffer, static_cast<int>(needed)));
                    if (!grown) {
                        refuse("http", "no memory for the body");
                        return PARSE_FAILED;
                    }
                    h->buffer = grown;
                    h->bufferCapacity = static_cast<int32_t>(needed);
                }
                call_back(h, HTTP_EVENT_HEADERS, 0);
                if (stopped(h))
                    return PARSE_MORE;
            }
            continue;
        }
        if (state == HTTP_PARSE_BODY) {
            int size = h->responseBody->length;
            int received = h->bufferFill - h->parsePosition;
            store_int(&h->progress, received < size ? received : size);
            if (received >= size) {
                // Exactly the announced length is the body; bytes after it
                // belong to nothing and are ignored.
                std::memcpy(h->responseBody->data, h->buffer + h->parsePosition, static_cast<size_t>(size));
                store_state(h, HTTP_PARSE_COMPLETE);
                call_back(h, HTTP_EVENT_BODY, 0);
                return PARSE_COMPLETE;
            }
            if (received > 0)
                call_back(h, HTTP_EVENT_PROGRESS, received);
            return PARSE_MORE;
        }
        return PARSE_MORE;
    }
}

// Appends arrived bytes. In the body only what the body still lacks is
// kept, so the buffer never grows past the head plus the body.
int append(_http* h, const uint8_t* bytes, int count) {
    if (load_state(h) == HTTP_PARSE_BODY) {
        int64_t lacking = static_cast<int64_t>(h->parsePosition) + h->responseBody->length - h->bufferFill;
        if (count > lacking)
            count = static_cast<int>(lacking);
    }
    int64_t needed = static_cast<int64_t>(h->bufferFill) + count;
    if (needed > h->bufferCapacity) {
        int64_t capacity = h->bufferCapacity > 0 ? h->bufferCapacity : kHttpInitialBuffer;
        while (capacity < needed)
            capacity *= 2;
        if (capacity > kArrayMaxBytes)
            return 0;
        auto* grown = static_cast<uint8_t*>(Memory_Realloc(h->buffer, static_cast<int>(capacity)));
        if (!grown)
            return 0;
        h->buffer = grown;
        h->bufferCapacity = static_cast<int32_t>(capacity);
    }
    std::memcpy(h->buffer + h->bufferFill, bytes, static_cast<size_t>(count));
    h->bufferFill += count;
    return 1;
}

void fail(_http* h) {
    h->finished = 1;
    socket_disconnect(h->socket);
    call_back(h, HTTP_EVENT_ERROR, 0);
}

}  // namespace

void http_socket_data(const void* bytes, int count, void* user) {
    _http* h = live_http(user);
    if (!h || h->finished || !bytes || count <= 0)
        return;
    dispatch_enter(h);
    RefusalScope scope(&h->refusal);
    if (!append(h, static_cast<const uint8_t*>(bytes), count)) {
        KAVRO_LOGE("http: no memory for %d received bytes", count);
        refuse_quietly("no memory for the received bytes");
        fail(h);
    } else {
        ParseResult result = parse(h);
        if (!stopped(h)) {
            if (result == PARSE_COMPLETE) {
                h->finished = 1;
                socket_disconnect(h->socket);
                // The body lives in its own array now.
                Memory_Free(h->buffer);
                h->buffer = nullptr;
                h->bufferCapacity = 0;
                call_back(h, HTTP_EVENT_DONE, 0);
            } else if (result == PARSE_FAILED) {
                fail(h);
            }
        }
    }
    dispatch_leave(h);
}

void http_socket_event(int event, void* user) {
    _http* h = live_http(user);
    if (!h || h->finished)
        return;
    dispatch_enter(h);
    RefusalScope scope(&h->refusal);
    if (event == SOCKET_EVENT_CONNECTED) {
        send_request(h);
    } else if (event == SOCKET_EVENT_ERROR) {
        refuse_quietly("connection failed");
        fail(h);
    } else if (event == SOCKET_EVENT_CLOSED) {
        // The server closed before the body was complete.
        refuse("http", "connection closed before the body was complete");
        fail(h);
    }
    dispatch_leave(h);
}

// ---------------------------------------------------------------------------
// Owner queries

_bytearr* http_get_body(_http* http) {
    if (!http || load_state(http) != HTTP_PARSE_COMPLETE)
        return nullptr;
    return reinterpret_cast<_bytearr*>(object_addref(as_object(http->responseBody)));
}

int http_get_status(_http* http) { return http ? load_int(&http->statusCode) : 0; }

const char* http_get_refusal(_http* http) {
    if (!http)
        return nullptr;
    _sockserv* service = sockserv_global();
    SockservGuard guard(service);
    const char* why = http->refusal.why;
    return why;
}

int http_get_body_size(_http* http) { return http ? load_int(&http->bodySize) : 0; }

int http_get_progress(_http* http) { return http ? load_int(&http->progress) : 0; }

_wstring* http_get_response_header(_http* http, uint8_t type) {
    if (!http || type < HTTP_HEADER_USER_AGENT || type > HTTP_HEADER_CONTENT_LENGTH)
        return nullptr;
    _sockserv* service = sockserv_global();
    SockservGuard guard(service);
    _wstring* value = find_header(http->responseHeaders, request_header_name(type));
    return value;
}

// ---------------------------------------------------------------------------
// Destruction

namespace {

void release_fields(_http* h) {
    release(h->url);
    object_free(as_object(h->socket));
    h->socket = nullptr;
    Memory_Free(h->buffer);
    h->buffer = nullptr;
    object_free(as_object(h->requestBody));
    object_free(as_object(h->requestHeaders));
    release(h->host);
    release(h->path);
    object_free(as_object(h->responseBody));
    object_free(as_object(h->responseHeaders));
    release(h->statusText);
}

}  // namespace

void http_free(_http* http) {
    if (!http)
        return;
    _sockserv* service = sockserv_global();
    // Under the monitor no callback of the socket is running (the service
    // runs them while it holds it), and after the detach none can start.
    SockservGuard guard(service);
    if (http->socket) {
        http->socket->user = nullptr;
        http->socket->dataCallback = nullptr;
        http->socket->eventCallback = nullptr;
        socket_disconnect(http->socket);
    }
    http->released = 1;
    if (http->dispatching == 0) {
        release_fields(http);
        Memory_Free(http);
    }
}

void http_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_HTTP, destroy_http);
        return true;
    }();
    (void)done;
}
