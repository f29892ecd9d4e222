// The HTTP/1.1 client: one _http record performs one GET or POST to an
// "http://" URL over the socket service and hands the body over whole. The
// download packages use it; all parsing and every callback run on the
// socket service's thread. Responses must carry "Content-Length".
#pragma once

#include <cstdint>

#include "lib/object.h"
#include "lib/reason.h"

struct _wstring;
struct _hashtable;
struct _socket;

// Callback events; the value is 0 except for HTTP_EVENT_PROGRESS.
enum HttpEvent {
    HTTP_EVENT_STATUS = 1,    // the status line has been read
    HTTP_EVENT_HEADERS = 2,   // the headers are done and the body size is known
    HTTP_EVENT_PROGRESS = 3,  // body bytes so far, the body not complete
    HTTP_EVENT_BODY = 4,      // the body is complete
    HTTP_EVENT_DONE = 5,      // after 4, once the socket is disconnected
    HTTP_EVENT_ERROR = 6,     // the exchange failed; nothing follows
};

// Header types of http_add_request_header and http_get_response_header.
enum HttpHeader {
    HTTP_HEADER_USER_AGENT = 3,
    HTTP_HEADER_CONTENT_TYPE = 4,
    HTTP_HEADER_CONTENT_LENGTH = 5,
    HTTP_HEADER_ACCEPT = 6,
};

enum HttpParseState : int16_t {
    HTTP_PARSE_STATUS = 1,
    HTTP_PARSE_HEADERS = 2,
    HTTP_PARSE_BODY = 3,
    HTTP_PARSE_COMPLETE = 4,
};

constexpr int kHttpInitialBuffer = 10240;
// The largest body accepted: a larger "Content-Length" fails the exchange
// instead of sizing an allocation by what the server says.
constexpr int kHttpMaxBody = 64 * 1024 * 1024;
// The most bytes a status line and headers may take together.
constexpr int kHttpMaxHead = 64 * 1024;

typedef void (*HttpCallback)(int event, int value, void* user);

struct _http {
    _object head;
    int16_t gateway;  // 1: "Host" names the operator gateway, "X-Online-Host" the real host
    int16_t method;   // 1 GET, 2 POST
    _wstring* url;
    _wstring* path;   // from the first "/" after the host, query included
    _wstring* host;
    int32_t port;     // 80 unless the URL names one; -1 when it names no valid port
    _hashtable* requestHeaders;  // name -> value
    _bytearr* requestBody;       // POST only, may be null
    int32_t statusCode;          // as the status line gave it; any code completes
    _wstring* statusText;
    _hashtable* responseHeaders;
    _bytearr* responseBody;      // sized by "Content-Length"
    int16_t parseState;          // HttpParseState; read by owners atomically
    int32_t bufferCapacity;
    int32_t bufferFill;
    int32_t parsePosition;
    uint8_t* buffer;
    HttpCallback callback;
    _socket* socket;
    void* user;
    // Bookkeeping of this client.
    int32_t bodySize;        // mirrors the body's length for owners polling it
    int32_t progress;        // body bytes received so far, for owners polling it
    uint32_t headerClock;    // orders the headers that are written newest first
    uint32_t headerStamp[3]; // when Content-Length, Content-Type, X-Online-Host were set
    int32_t dispatching;     // callbacks of this record running on the service thread
    uint8_t finished;        // ended (done, failed or cancelled): later bytes are ignored
    uint8_t released;        // freed during a callback: the last dispatch frees it
    Refusal refusal;         // why the exchange failed; written on the service thread
};

// A new exchange, or null when the URL does not begin with "http://" or
// contains CR, LF, NUL, a space or another control character (none can
// stand in a request line). No connection is made yet.
_http* http_create(_wstring* url, uint8_t gateway, HttpCallback callback, void* user);
// Sets (or replaces) a request header by type; other types, null arguments
// and values containing CR, LF or NUL are refused.
void http_add_request_header(_http* http, uint8_t type, _wstring* value);
// Start the exchange; an exchange that has started is not started again.
void http_get(_http* http);
void http_post(_http* http, _bytearr* body);
// Stops the exchange; no event follows.
void http_cancel(_http* http);
// The status code of the response (0 before its status line, or when the
// line carries none). The client completes whatever the code; an owner that
// must not take an error page for its data checks it.
int http_get_status(_http* http);
// A new reference to the body once complete, else null.
_bytearr* http_get_body(_http* http);
int http_get_body_size(_http* http);
int http_get_progress(_http* http);
// A new reference to a response header value (types 3, 4, 5), or null.
_wstring* http_get_response_header(_http* http, uint8_t type);
// Why the exchange failed (the rule the response broke, or what became of
// the connection), a static text; null while it has not failed.
const char* http_get_refusal(_http* http);
// Destructor of TAG_HTTP: detaches the socket under the service monitor, so
// no callback reaches the record afterwards, then releases everything.
void http_free(_http* http);

// The operator gateway named in "Host" in gateway mode: a dotted IPv4
// address (":80" is appended). A setting; refuses anything else (0).
int http_set_gateway_address(const char* dottedAddress);

// The socket callbacks of an exchange (service thread).
void http_socket_data(const void* bytes, int count, void* user);
void http_socket_event(int event, void* user);

// The length of the line at *position (every byte up to the first CR or
// LF), moving *position past its terminator (CR LF counts as one); -1 with
// *position unchanged when no terminated line starts there.
int ubyte_get_line(const uint8_t* bytes, int length, int* position);

// Registers how TAG_HTTP records are freed (also done on first create).
void http_register_kind();
