#pragma once
// The HTTP transport over libcurl: one thread runs every request's exchange
// at once through curl's multi interface (at most kHttpMaxHostConnections
// connections to one host and kHttpMaxConnections in all; a request past
// them waits for a connection, which any other host's requests never do),
// with certificate verification always on. The thread is made by the first
// request and ends when it has had nothing to run for a while. Results stay
// in the request record until the reaper, on the main thread, marks it
// finished for the pump.

#include "data/services/AsyncRequests.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kHttpMaxHostConnections = 8;
constexpr int kHttpMaxConnections = 64;
constexpr int kHttpInitialBuffer = 0x20000;
constexpr int kHttpReadChunk = 0x8000;
// A response body held in memory is kept up to the body limit, and the
// bodies of all requests in flight together up to the budget; a response
// that would pass either is stopped at once and fails (no bytes, its error
// logged). Both are settings in whole MiB: RUNNER_HTTP_BODY_MB (1 to 2047)
// and RUNNER_HTTP_BUDGET_MB (1 to 1048576). A download into a file holds no
// body in memory; all downloads in flight write at most their own budget to
// the disk together, RUNNER_HTTP_FILE_BUDGET_MB (1 to 2047), taken as bytes
// are written and given back when a download ends. A download announcing
// more than that budget is refused before a byte is written; one that
// passes it is stopped, its file left as it was.
constexpr int64_t kHttpDefaultBodyLimit = int64_t(64) << 20;
constexpr int64_t kHttpDefaultBudget = int64_t(128) << 20;
constexpr int64_t kHttpDefaultFileBudget = int64_t(1024) << 20;
constexpr int64_t kHttpMaxFileBudgetMiB = 2047;
// A transfer gives up when no connection is made within the connect
// time-out, or when nothing moves either way for the idle time-out (the
// server accepted and went silent, or stopped mid-body). Settings in whole
// seconds: RUNNER_HTTP_CONNECT_SECONDS and RUNNER_HTTP_IDLE_SECONDS.
constexpr int64_t kHttpDefaultConnectTimeOut = 30;
constexpr int64_t kHttpDefaultIdleTimeOut = 30;
constexpr int64_t kHttpMaxTimeOut = 3600;
// A connected transfer that moves fewer bytes (either way) than the lowest
// speed times a window, in any window counted from its connection on, ends
// too: a server that trickles a byte within the idle time-out would hold it
// for good. Settings: RUNNER_HTTP_LOWEST_SPEED in bytes a second (1 to
// kHttpMaxLowestSpeed) and RUNNER_HTTP_SLOW_SECONDS, the window.
constexpr int64_t kHttpDefaultLowestSpeed = 100;
constexpr int64_t kHttpMaxLowestSpeed = int64_t(1) << 20;
constexpr int64_t kHttpDefaultSlowWindow = 30;
constexpr int kHttpErrorTextSize = 512;
// Response header text kept per request; a longer head ends the transfer.
constexpr size_t kHttpMaxHeaderText = size_t(1) << 20;
extern const char* const kHttpAgentName;

struct HTTP_REQ_CONTEXT_CURL : HTTP_REQ_CONTEXT {
    using HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT;
    ~HTTP_REQ_CONTEXT_CURL() override;

    int32_t bodyLength = 0;
    uint8_t* body = nullptr; // the request body (malloc), bodyLength bytes
    // Bytes of the budget this record's response block holds.
    int64_t budgeted = 0;
    char* errorText = nullptr; // kHttpErrorTextSize bytes once a step failed
    char* verb = nullptr;      // general requests only
    char* headers = nullptr;
    // Why the URL did not split into its parts (a static text), else null.
    const char* urlError = nullptr;
    int kind = 0; // 0 GET, 1 POST, 2 general
    // Set (release) by the transport thread once it is done with the record.
    std::atomic<bool> threadEnded{false};
};

// Installs the transport behind HTTP_Get, HTTP_Post and HTTP_Request.
void HttpCurl_Install();

// One header line of n bytes as curl hands it over, added to the text kept
// for the current response; *restarted when a status line began the next
// response of a redirect (the text then holds that line alone), *ended when
// the blank line closed the head. False, nothing added, past kHttpMaxHeaderText.
bool HttpCurl_AddHeaderLine(std::string* text, const char* bytes, size_t n, bool* restarted, bool* ended);

// Capacity growth of the response block when a piece of count bytes does not
// fit after used bytes (by half, and to kHttpInitialBuffer at least, so a
// block with no announced length starts there), never past limit + 1 (room
// for the text's terminator); -1 when used + count passes limit.
int64_t HttpCurl_GrowCapacity(int64_t capacity, int64_t used, int64_t count, int64_t limit);

// The body limit and the budget in force: those set by HttpCurl_SetLimits,
// else the settings, else the defaults.
int64_t HttpCurl_BodyLimit();
int64_t HttpCurl_Budget();
// The disk budget of downloads in force, in bytes (the setting, else the
// default), and the bytes the files of downloads in flight hold now.
int64_t HttpCurl_FileBudget();
int64_t HttpCurl_FileBytesHeld();
// The time-outs in force, in seconds: the settings, else the defaults.
int64_t HttpCurl_ConnectTimeOut();
int64_t HttpCurl_IdleTimeOut();
// The lowest speed's window in seconds and the speed in bytes a second: the
// settings, else the defaults.
int64_t HttpCurl_SlowWindow();
int64_t HttpCurl_LowestSpeed();
// Sets both in bytes; 0 goes back to the setting or the default (tests).
void HttpCurl_SetLimits(int64_t bodyLimit, int64_t budget);
// Bytes of the budget the response blocks of all records hold now.
int64_t HttpCurl_BytesHeld();

// The URL a request fetches: "http://host:443/..." speaks TLS as https does.
std::string HttpCurl_EffectiveUrl(const char* url);
// The URL as sent: the path's unsafe characters (spaces, controls, quotes,
// angle brackets, bytes past ASCII...) escaped as %XX; the query and the
// fragment keep theirs but for spaces and controls, which no request line
// can carry. What is already escaped stays as it is.
std::string HttpCurl_CanonicalUrl(const char* url);
// Whether the CRLF-separated header text names the header (any case).
bool HttpCurl_HasHeader(const char* text, const char* name);
// Whether two absolute URLs share scheme, host and port: only then does a
// redirect take the game's headers and body along.
bool HttpCurl_SameOrigin(const char* from, const char* to);
// Redirects followed within one origin at most.
constexpr int kHttpMaxRedirects = 10;
// A PEM file of the certificate authorities to trust instead of the system's
// (tests; null or "" for the system's). Certificates are always verified.
void HttpCurl_SetCertificateAuthorities(const char* pemFile);

// Number of requests started and not yet collected by the reaper (tests).
int HttpCurl_ThreadCount();
// Number of transport threads made since start-up (tests).
int HttpCurl_ThreadsMade();
