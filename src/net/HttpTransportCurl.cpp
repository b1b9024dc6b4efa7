#include "net/HttpTransportCurl.h"

#include "core/base/Console.h"
#include "core/base/Settings.h"
#include "core/memory/MemoryManager.h"
#include "data/http/HttpBuiltins.h"
#include "data/services/HttpTransport.h"
#include "platform/FileSystem.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>
#include <system_error>
#include <thread>
#include <vector>

const char* const kHttpAgentName = "Ostrand HTTP";

namespace {

// Certificate authorities that replace the system's list (tests). A test may
// change them while an earlier request is still running: the transport
// thread takes a copy under the lock.
std::mutex s_certificateAuthoritiesLock;
std::string s_certificateAuthorities;

std::string HttpCurl_CertificateAuthorities() {
    std::lock_guard<std::mutex> lock(s_certificateAuthoritiesLock);
    return s_certificateAuthorities;
}

constexpr int kKindGet = 0;
constexpr int kKindPost = 1;
constexpr int kKindRequest = 2;

// One thread runs every transfer at once through curl's multi interface,
// so no request waits for another to end. It is made by the first request
// and ends once it has had nothing to run for a while; a later request then
// makes a new one.
struct TransportThread {
    std::thread thread;
    std::atomic<bool> exited{false};
};
// How long the thread with nothing to run waits for a request before it ends.
constexpr auto kTransportIdle = std::chrono::seconds(2);
// How often running transfers are checked against the idle time-out and
// the lowest speed.
constexpr int kPaceCheckMs = 100;
// The state below is made once and never destroyed: the thread may still
// be running when the process exits and statics are destroyed.
template <typename T> T& Lasting() {
    return *new T;
}
// The transport's own lock, never held across a curl call but the wakeup;
// the thread takes no lock of the request list.
std::mutex& s_lock = Lasting<std::mutex>();
// Under s_lock: the running thread's multi handle (null when none runs, or
// the one running has decided to end), the records it has yet to take, and
// the records started but not yet reaped; the threads, joined by the reaper
// once exited.
CURLM* s_multi = nullptr;
int s_threadsMade = 0;
std::vector<HTTP_REQ_CONTEXT_CURL*>& s_incoming = Lasting<std::vector<HTTP_REQ_CONTEXT_CURL*>>();
std::vector<HTTP_REQ_CONTEXT_CURL*>& s_started = Lasting<std::vector<HTTP_REQ_CONTEXT_CURL*>>();
std::vector<std::unique_ptr<TransportThread>>& s_threads =
    Lasting<std::vector<std::unique_ptr<TransportThread>>>();
// Set while shutting down: the thread gives every transfer up and ends.
std::atomic<bool> s_aborting{false};

// The limits: set by a test (0: none set), else read once from the settings.
std::atomic<int64_t> s_bodyLimitSet{0};
std::atomic<int64_t> s_budgetSet{0};
// Bytes of the budget the response blocks of all records hold.
std::atomic<int64_t> s_held{0};

// A setting in whole MiB from 1 to maxMiB, in bytes; 0 when unset or not
// such a number (said once in the log).
// A setting in whole MiB, as bytes; 0 when unset or bad.
int64_t LimitFromEnvironment(const char* name, int64_t maxMiB) {
    return int64_t(Setting_WholeNumber(name, uint64_t(maxMiB), "MiB")) << 20;
}

int64_t EnvironmentBodyLimit() {
    // Below 2 GiB: the count of bytes read is 32-bit.
    static const int64_t limit = LimitFromEnvironment("RUNNER_HTTP_BODY_MB", 2047);
    return limit;
}

int64_t EnvironmentBudget() {
    static const int64_t budget = LimitFromEnvironment("RUNNER_HTTP_BUDGET_MB", int64_t(1) << 20);
    return budget;
}

int64_t EnvironmentFileBudget() {
    static const int64_t budget = LimitFromEnvironment("RUNNER_HTTP_FILE_BUDGET_MB", kHttpMaxFileBudgetMiB);
    return budget;
}

int64_t EnvironmentSeconds(const char* name, int64_t fallback) {
    const uint64_t seconds = Setting_WholeNumber(name, uint64_t(kHttpMaxTimeOut), "seconds");
    return seconds > 0 ? int64_t(seconds) : fallback;
}

// Takes bytes of the budget; false, nothing taken, when they do not fit.
bool TakeBudget(int64_t bytes) {
    const int64_t budget = HttpCurl_Budget();
    int64_t held = s_held.load(std::memory_order_relaxed);
    do {
        if (held + bytes > budget) return false;
    } while (!s_held.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    return true;
}

void SetError(HTTP_REQ_CONTEXT_CURL* context, const char* name, const char* message) {
    if (!context->errorText) context->errorText = static_cast<char*>(std::calloc(kHttpErrorTextSize, 1));
    if (context->errorText) std::snprintf(context->errorText, kHttpErrorTextSize, "%s: %s\n", name, message);
}

// Why a response was stopped before its end.
enum class Cut { None, Limit, Budget, Memory, File, FileTooLong, FileBudget, Idle, Slow };

// The transport thread's state of one exchange.
struct Exchange {
    Exchange(HTTP_REQ_CONTEXT_CURL* record, CURL* transfer, int64_t bodyLimit)
        : context(record), handle(transfer), limit(bodyLimit) {}
    HTTP_REQ_CONTEXT_CURL* context;
    CURL* handle;
    int64_t limit; // the body limit when the exchange began
    curl_slist* headers = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // The URL first asked for, and the one of the current hop of a redirect.
    std::string url;
    std::string current;
    int hops = 0;
    bool hasBody = false;
    std::string headerText;
    bool headersDone = false;
    bool sizedFromLength = false;
    // The current response's announced length, -1 when it gave none.
    int64_t announced = -1;
    Cut cut = Cut::None;
    // When a byte last went either way (from the connection on), for the
    // idle time-out; the bytes moved either way so far, and the request
    // bytes curl said it had sent at the last look.
    bool connected = false;
    std::chrono::steady_clock::time_point lastActivity;
    int64_t moved = 0;
    int64_t sentSeen = 0;
    // The lowest speed's current window: its start and the bytes moved by
    // then; the bytes a window too slow moved (for the message).
    std::chrono::steady_clock::time_point windowStart;
    int64_t windowMoved = 0;
    int64_t slowBytes = 0;
    // A download into a file: the body goes there as it arrives.
    HttpFileTarget* file = nullptr;
    platform::ReplacingFile output;
    // Bytes of the disk budget the download's file holds.
    int64_t fileBudgeted = 0;
};

// Checks a running transfer against the idle time-out and the lowest speed,
// from its connection on; true, its cut set, when it must end. A server
// that accepts and goes silent, or trickles a byte now and then, must not
// hold a connection (and the body budget) for good.
bool OutOfPace(Exchange* exchange, std::chrono::steady_clock::time_point now) {
    curl_off_t uploaded = 0;
    long requestBytes = 0;
    curl_easy_getinfo(exchange->handle, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    curl_easy_getinfo(exchange->handle, CURLINFO_REQUEST_SIZE, &requestBytes);
    const int64_t sent = int64_t(uploaded) + int64_t(requestBytes);
    // The counts start again with each hop of a redirect.
    if (sent < exchange->sentSeen) exchange->sentSeen = 0;
    if (sent != exchange->sentSeen) {
        exchange->moved += sent - exchange->sentSeen;
        exchange->sentSeen = sent;
        exchange->lastActivity = now;
    }
    if (!exchange->connected) {
        // A connection taken from the cache may show no connect time.
        curl_off_t connectTime = 0;
        if ((curl_easy_getinfo(exchange->handle, CURLINFO_CONNECT_TIME_T, &connectTime) != CURLE_OK ||
             connectTime == 0) &&
            exchange->moved == 0)
            return false;
        exchange->connected = true;
        exchange->lastActivity = now;
        exchange->windowStart = now;
        exchange->windowMoved = exchange->moved;
    }
    if (now - exchange->lastActivity >= std::chrono::seconds(HttpCurl_IdleTimeOut())) {
        exchange->cut = Cut::Idle;
        return true;
    }
    const int64_t window = HttpCurl_SlowWindow();
    if (now - exchange->windowStart < std::chrono::seconds(window)) return false;
    const int64_t inWindow = exchange->moved - exchange->windowMoved;
    if (inWindow < HttpCurl_LowestSpeed() * window) {
        exchange->slowBytes = inWindow;
        exchange->cut = Cut::Slow;
        return true;
    }
    exchange->windowStart = now;
    exchange->windowMoved = exchange->moved;
    return false;
}

// Bytes of the disk budget all downloads in flight hold.
std::atomic<int64_t> s_fileHeld{0};

// Takes bytes of the disk budget; false, nothing taken, when they do not fit.
bool TakeFileBudget(int64_t bytes) {
    const int64_t budget = HttpCurl_FileBudget();
    int64_t held = s_fileHeld.load(std::memory_order_relaxed);
    do {
        if (held + bytes > budget) return false;
    } while (!s_fileHeld.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    return true;
}

// Drops the download's unfinished file and its share of the disk budget.
void AbandonFile(Exchange* exchange) {
    exchange->output.Abandon();
    s_fileHeld.fetch_sub(exchange->fileBudgeted, std::memory_order_relaxed);
    exchange->fileBudgeted = 0;
}

// Opens the download's temporary file, within the area its path lies in.
bool OpenFile(Exchange* exchange) {
    platform::ReplaceOptions options;
    const char* beneath = exchange->file->beneath;
    if (beneath && *beneath) options.beneath = beneath;
    return exchange->output.Open(exchange->file->path, options);
}

// Writes a piece of a download into its file, opened at the first piece.
size_t WriteToFile(Exchange* exchange, const char* bytes, size_t n) {
    HTTP_REQ_CONTEXT_CURL* context = exchange->context;
    const int32_t used = context->bytesRead.load(std::memory_order_relaxed);
    // Every download in flight writes within one budget, so endless bodies
    // cannot fill the disk (the count of bytes read is 32-bit as well, and
    // the budget stays below that).
    if (!TakeFileBudget(int64_t(n))) {
        exchange->cut = Cut::FileBudget;
        return 0;
    }
    exchange->fileBudgeted += int64_t(n);
    if ((!exchange->output.IsOpen() && !OpenFile(exchange)) || !exchange->output.Write(bytes, n)) {
        exchange->cut = Cut::File;
        return 0;
    }
    context->bytesRead.store(used + static_cast<int32_t>(n), std::memory_order_release);
    return n;
}

// The download's end: what arrived replaces the file, unless it was cut,
// could not be written or the runner is closing (the old file then stays
// whole).
void FinishFile(Exchange* exchange, CURLcode code) {
    HttpFileTarget* file = exchange->file;
    file->written = false;
    // Only a body that arrived whole replaces the target: a refused
    // connection or a server that closed early leaves a good file alone.
    if (exchange->cut == Cut::None && code == CURLE_OK) {
        // An empty body still makes the (empty) file.
        const bool open = exchange->output.IsOpen() || OpenFile(exchange);
        file->written = open && exchange->output.Commit();
        if (!file->written) exchange->cut = Cut::File;
    }
    AbandonFile(exchange);
    file->streamed = true;
}

// The current response's announced length, published for progress events;
// -1 (nothing published) when it announced none.
curl_off_t PublishAnnouncedLength(Exchange* exchange) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(exchange->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
        length < 0)
        return -1;
    exchange->context->contentLength.store(static_cast<int32_t>(std::min<curl_off_t>(length, INT32_MAX)),
                                           std::memory_order_release);
    return length;
}

size_t OnHeader(char* bytes, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    const size_t n = size * count;
    exchange->lastActivity = std::chrono::steady_clock::now();
    exchange->moved += int64_t(n);
    bool restarted = false, ended = false;
    if (!HttpCurl_AddHeaderLine(&exchange->headerText, bytes, n, &restarted, &ended)) return 0;
    if (restarted) {
        exchange->headersDone = false;
        // The length a progress event shows is the current response's.
        exchange->context->contentLength.store(-1, std::memory_order_release);
    }
    if (ended) {
        exchange->headersDone = true;
        PublishAnnouncedLength(exchange);
        exchange->context->state.store(kHttpStateReceiving, std::memory_order_release);
    }
    return n;
}

// Grows (or makes) the response block to capacity bytes within the budget.
// The block is the memory manager's, so the event's text can take it over
// without a copy.
bool Reserve(Exchange* exchange, int64_t capacity) {
    HTTP_REQ_CONTEXT_CURL* context = exchange->context;
    const int64_t more = std::max<int64_t>(capacity - context->budgeted, 0);
    if (more > 0 && !TakeBudget(more)) {
        exchange->cut = Cut::Budget;
        return false;
    }
    void* grown = MemoryManager::ReAllocUncleared(context->data, static_cast<size_t>(capacity), __FILE__, __LINE__);
    if (!grown) {
        s_held.fetch_sub(more, std::memory_order_relaxed);
        exchange->cut = Cut::Memory;
        return false;
    }
    context->data = static_cast<uint8_t*>(grown);
    context->capacity = static_cast<int32_t>(capacity);
    context->budgeted += more;
    return true;
}

// Gives up the response block and its share of the budget.
void DropBody(HTTP_REQ_CONTEXT_CURL* context) {
    MemoryManager::Free(context->data);
    context->data = nullptr;
    context->capacity = 0;
    s_held.fetch_sub(context->budgeted, std::memory_order_relaxed);
    context->budgeted = 0;
    context->bytesRead.store(0, std::memory_order_release);
}

size_t OnBody(char* bytes, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    HTTP_REQ_CONTEXT_CURL* context = exchange->context;
    const size_t n = size * count;
    exchange->lastActivity = std::chrono::steady_clock::now();
    exchange->moved += int64_t(n);
    // Returning less than n stops the transfer: nothing more is read.
    if (exchange->cut != Cut::None) return 0;
    if (exchange->file) {
        if (!exchange->sizedFromLength) {
            exchange->sizedFromLength = true;
            exchange->announced = PublishAnnouncedLength(exchange);
            // Refused before a byte reaches the disk.
            if (exchange->announced > HttpCurl_FileBudget()) {
                exchange->cut = Cut::FileTooLong;
                return 0;
            }
        }
        return WriteToFile(exchange, bytes, n);
    }
    if (!exchange->sizedFromLength) {
        exchange->sizedFromLength = true;
        exchange->announced = PublishAnnouncedLength(exchange);
        if (exchange->announced > exchange->limit) {
            exchange->cut = Cut::Limit;
            return 0;
        }
    }
    // The transport thread is the only writer; the pump reads the count
    // meanwhile.
    const int32_t used = context->bytesRead.load(std::memory_order_relaxed);
    int64_t capacity =
        HttpCurl_GrowCapacity(context->capacity, used, static_cast<int64_t>(n), exchange->limit);
    if (capacity < 0) {
        exchange->cut = Cut::Limit;
        return 0;
    }
    // The block grows with what arrived, never to the announced length at
    // once: a server announcing much and sending little would hold the
    // shared budget for as long as it keeps the transfer open. The length
    // only keeps the last growth from passing it.
    if (capacity != context->capacity && exchange->announced >= int64_t(used) + int64_t(n))
        capacity = std::min(capacity, exchange->announced + 1);
    if (capacity != context->capacity && !Reserve(exchange, capacity)) return 0;
    std::memcpy(context->data + used, bytes, n);
    context->bytesRead.store(used + static_cast<int32_t>(n), std::memory_order_release);
    return n;
}

// The caller's header lines as a curl list; false (list freed) when a line
// holds a carriage return or line feed of its own.
bool BuildHeaderList(const char* text, curl_slist** list) {
    if (!text) return true;
    const char* p = text;
    while (*p) {
        const char* end = std::strstr(p, "\r\n");
        const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
        const std::string line(p, length);
        p += length + (end ? 2 : 0);
        if (line.empty()) continue;
        if (line.find_first_of("\r\n") != std::string::npos) {
            curl_slist_free_all(*list);
            *list = nullptr;
            return false;
        }
        // The transport sends the length of the body it actually sends.
        if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0) continue;
        curl_slist* grown = curl_slist_append(*list, line.c_str());
        if (!grown) {
            curl_slist_free_all(*list);
            *list = nullptr;
            return false;
        }
        *list = grown;
    }
    return true;
}

std::string CutMessage(const Exchange& exchange, const std::string& url) {
    char text[kHttpErrorTextSize];
    if (exchange.cut == Cut::Limit)
        std::snprintf(text, sizeof text,
                      "the body of %s passes the limit of %" PRId64
                      " bytes held in memory (RUNNER_HTTP_BODY_MB); the transfer was stopped",
                      url.c_str(), exchange.limit);
    else if (exchange.cut == Cut::File)
        std::snprintf(text, sizeof text, "the body of %s could not be written to %s; the file is unchanged",
                      url.c_str(), exchange.file->path);
    else if (exchange.cut == Cut::FileTooLong)
        std::snprintf(text, sizeof text,
                      "the body of %s announces %" PRId64 " bytes, past the %" PRId64
                      " bytes downloads may write (RUNNER_HTTP_FILE_BUDGET_MB); nothing was written",
                      url.c_str(), exchange.announced, HttpCurl_FileBudget());
    else if (exchange.cut == Cut::FileBudget)
        std::snprintf(
            text, sizeof text,
            "the downloads in flight pass their budget of %" PRId64
            " bytes on disk (RUNNER_HTTP_FILE_BUDGET_MB); the download of %s was stopped and the file "
            "is unchanged",
            HttpCurl_FileBudget(), url.c_str());
    else if (exchange.cut == Cut::Idle)
        std::snprintf(text, sizeof text,
                      "%s sent nothing for %" PRId64
                      " seconds (RUNNER_HTTP_IDLE_SECONDS); the transfer was stopped",
                      url.c_str(), HttpCurl_IdleTimeOut());
    else if (exchange.cut == Cut::Slow)
        std::snprintf(text, sizeof text,
                      "%s moved %" PRId64 " bytes in %" PRId64 " seconds, below the lowest speed of %" PRId64
                      " bytes a second (RUNNER_HTTP_LOWEST_SPEED, RUNNER_HTTP_SLOW_SECONDS); the transfer was "
                      "stopped",
                      url.c_str(), exchange.slowBytes, HttpCurl_SlowWindow(), HttpCurl_LowestSpeed());
    else if (exchange.cut == Cut::Budget)
        std::snprintf(text, sizeof text,
                      "the bodies of the requests in flight pass their budget of %" PRId64
                      " bytes (RUNNER_HTTP_BUDGET_MB); the transfer of %s was stopped",
                      HttpCurl_Budget(), url.c_str());
    else
        std::snprintf(text, sizeof text, "out of memory for the body of %s; the transfer was stopped", url.c_str());
    return text;
}

// The only time-out curl keeps itself is the connect's.
std::string TimeOutMessage(const std::string& url) {
    char text[kHttpErrorTextSize];
    std::snprintf(text, sizeof text,
                  "no connection to %s within %" PRId64
                  " seconds (RUNNER_HTTP_CONNECT_SECONDS); the request was "
                  "given up",
                  url.c_str(), HttpCurl_ConnectTimeOut());
    return text;
}

bool VerbIsToken(const char* verb) {
    if (!verb || !*verb) return false;
    for (const char* c = verb; *c; ++c)
        if (*c <= ' ' || *c >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", *c)) return false;
    return true;
}

// Sets the transfer up for the record; false, the error set, when the
// request fails before it is sent.
bool Prepare(Exchange* exchange) {
    HTTP_REQ_CONTEXT_CURL* context = exchange->context;
    CURL* handle = exchange->handle;
    if (HttpFileTarget* file = Http_FileTargetOf(context)) {
        // A path the save area refused has nothing to write to.
        if (file->path && *file->path) exchange->file = file;
        else file->streamed = true;
    }

    exchange->url = HttpCurl_EffectiveUrl(HttpCurl_CanonicalUrl(context->url).c_str());
    exchange->current = exchange->url;
    const std::string& url = exchange->url;
    curl_easy_setopt(handle, CURLOPT_PRIVATE, exchange);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    const std::string authorities = HttpCurl_CertificateAuthorities();
    if (!authorities.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, authorities.c_str());
    curl_easy_setopt(handle, CURLOPT_USERAGENT, kHttpAgentName);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Redirects are followed by hand, within the origin asked for only:
    // curl would carry the game's own headers (a game token) and a 307's
    // body to any host it is sent to, and from https down to http.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // A server that never connects would hold its connection slot for good.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, long(HttpCurl_ConnectTimeOut()));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, exchange->errorBuffer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, exchange);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, exchange);

    curl_slist*& headers = exchange->headers;
    bool ready = true;
    // A body waits for no "100 Continue".
    headers = curl_slist_append(headers, "Expect:");
    const bool hasBody = context->bodyLength > 0;
    exchange->hasBody = hasBody;
    // A body itself is handed over below, from its own copy.
    if (hasBody || context->kind == kKindPost) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(context->bodyLength));
        if (!hasBody) curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
    }
    if (context->kind == kKindGet) {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        // A GET names no accepted types; other requests accept "*/*".
        headers = curl_slist_append(headers, "Accept:");
        context->state.store(kHttpStateSendingGet, std::memory_order_release);
    } else if (context->kind == kKindPost) {
        headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
        context->state.store(kHttpStateSendingGet, std::memory_order_release);
    } else {
        const char* verb = context->verb ? context->verb : "";
        if (!VerbIsToken(verb)) {
            SetError(context, "HttpOpenRequest", "the method is not a valid HTTP token");
            ready = false;
        } else if (!BuildHeaderList(context->headers, &headers)) {
            SetError(context, "HttpSendRequest", "a header line contains a carriage return or line feed");
            ready = false;
            headers = nullptr;
        } else {
            // The game's header text is all that is sent: curl would name a
            // form type for any body.
            if (!HttpCurl_HasHeader(context->headers, "Content-Type"))
                headers = curl_slist_append(headers, "Content-Type:");
            if (std::strcmp(verb, "GET") == 0) {
                context->state.store(kHttpStateSendingGet, std::memory_order_release);
                if (!HttpCurl_HasHeader(context->headers, "Accept")) headers = curl_slist_append(headers, "Accept:");
                if (!hasBody) curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
            } else if (std::strcmp(verb, "POST") == 0) {
                context->state.store(kHttpStateSendingPost, std::memory_order_release);
                if (!hasBody) {
                    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
                    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
                }
            } else if (std::strcmp(verb, "HEAD") == 0) {
                curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
            }
            // A body would make curl send a POST: the verb is always named,
            // except HEAD, whose response curl must not wait a body for.
            if (std::strcmp(verb, "HEAD") != 0) curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, verb);
        }
    }

    // A URL that does not split into its parts is logged (by the reaper, on
    // the main thread) and the request fails at the connect, with no host.
    if (ready) {
        CURLU* parts = curl_url();
        const CURLUcode split =
            parts ? curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) : CURLUE_OUT_OF_MEMORY;
        curl_url_cleanup(parts);
        if (split != CURLUE_OK) {
            context->urlError = curl_url_strerror(split);
            SetError(context, "InternetConnect", "the url names no host to connect to");
            ready = false;
        }
    }
    if (!ready) return false;
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    if (hasBody) curl_easy_setopt(handle, CURLOPT_POSTFIELDS, reinterpret_cast<char*>(context->body));
    if (hasBody && !context->body) {
        SetError(context, "HttpSendRequest", "out of memory");
        return false;
    }
    return true;
}

// After a hop that ended with code: true when it was a redirect within the
// origin, the transfer then set up for the next hop.
bool FollowRedirect(Exchange* exchange, CURLcode code) {
    if (code != CURLE_OK || exchange->cut != Cut::None || exchange->hops >= kHttpMaxRedirects) return false;
    HTTP_REQ_CONTEXT_CURL* context = exchange->context;
    CURL* handle = exchange->handle;
    long redirectStatus = 0;
    char* next = nullptr;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &redirectStatus);
    if (redirectStatus != 301 && redirectStatus != 302 && redirectStatus != 303 && redirectStatus != 307 &&
        redirectStatus != 308)
        return false;
    // Elsewhere: the redirect itself is the answer.
    if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || !next ||
        !HttpCurl_SameOrigin(exchange->current.c_str(), next))
        return false;
    exchange->current = next;
    ++exchange->hops;
    // The redirect's own body is not the answer.
    context->bytesRead.store(0, std::memory_order_release);
    AbandonFile(exchange);
    exchange->sizedFromLength = false;
    exchange->announced = -1;
    curl_easy_setopt(handle, CURLOPT_URL, exchange->current.c_str());
    // As browsers do: 303, and 301/302 after a POST, fetch with GET.
    const bool wasPost = context->kind == kKindPost || exchange->hasBody ||
                         (context->verb && std::strcmp(context->verb, "POST") == 0);
    if (redirectStatus == 303 || ((redirectStatus == 301 || redirectStatus == 302) && wasPost)) {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }
    return true;
}

// The outcome of the exchange's last hop, ended with code, into its record.
void Conclude(Exchange* exchange, CURLcode code) {
    HTTP_REQ_CONTEXT_CURL* context = exchange->context;
    CURL* handle = exchange->handle;
    const std::string& url = exchange->url;
    long status = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status != 0)
        context->httpStatus = static_cast<int32_t>(status);
    if (exchange->file) FinishFile(exchange, code);
    if (exchange->cut != Cut::None) {
        // A body cut short is no answer: the request fails with none.
        DropBody(context);
        const bool sending = (exchange->cut == Cut::Idle || exchange->cut == Cut::Slow) && !exchange->headersDone;
        SetError(context, sending ? "HttpSendRequest" : "InternetReadFile", CutMessage(*exchange, url).c_str());
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        SetError(context, "InternetConnect", TimeOutMessage(url).c_str());
    } else if (code != CURLE_OK) {
        const char* name = exchange->headersDone ? "InternetReadFile" : "HttpSendRequest";
        SetError(context, name,
                 exchange->errorBuffer[0] ? exchange->errorBuffer : curl_easy_strerror(code));
    } else {
        // Room for the terminator the event's text needs.
        const int32_t used = context->bytesRead.load(std::memory_order_relaxed);
        if (context->data && context->capacity <= used) Reserve(exchange, int64_t(used) + 1);
    }
    if (!exchange->headerText.empty()) context->ParseResponseHeaders(exchange->headerText.c_str());
}

// Frees the transfer and hands the record over: from here the reaper may
// mark it finished, and the exchange touches it no more.
void Release(std::unique_ptr<Exchange> exchange) {
    AbandonFile(exchange.get());
    curl_slist_free_all(exchange->headers);
    curl_easy_cleanup(exchange->handle);
    exchange->context->threadEnded.store(true, std::memory_order_release);
}

// The origin of an absolute URL: scheme, host and port, lower case.
bool HttpCurl_Origin(const char* url, std::string* origin) {
    CURLU* handle = curl_url();
    if (!handle) return false;
    bool ok = curl_url_set(handle, CURLUPART_URL, url, 0) == CURLUE_OK;
    origin->clear();
    for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        char* text = nullptr;
        if (!ok || curl_url_get(handle, part, &text, part == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0) != CURLUE_OK) {
            ok = false;
            break;
        }
        for (const char* c = text; *c; ++c)
            origin->push_back(char(std::tolower(static_cast<unsigned char>(*c))));
        origin->push_back(' ');
        curl_free(text);
    }
    curl_url_cleanup(handle);
    return ok;
}

void LogError(const char* name, const char* message) {
    g_DebugConsole->Output("%s: %s\n", name, message);
}

// The transfers the thread runs, each exchange owned here until released.
using Running = std::vector<std::unique_ptr<Exchange>>;

// Ends the exchange at i with code (its outcome into its record) and
// releases it.
void Finish(Running* running, size_t i, CURLcode code) {
    std::unique_ptr<Exchange> exchange = std::move((*running)[i]);
    running->erase(running->begin() + std::ptrdiff_t(i));
    Conclude(exchange.get(), code);
    Release(std::move(exchange));
}

// Sets a record's transfer up and adds it to the multi handle; a request
// that fails before it is sent ends at once.
void Begin(CURLM* multi, Running* running, HTTP_REQ_CONTEXT_CURL* context) {
    CURL* handle = curl_easy_init();
    if (!handle) {
        SetError(context, "HttpSendRequest", "cannot create a transfer");
        context->threadEnded.store(true, std::memory_order_release);
        return;
    }
    auto exchange = std::make_unique<Exchange>(context, handle, HttpCurl_BodyLimit());
    if (!Prepare(exchange.get())) {
        Release(std::move(exchange));
        return;
    }
    if (curl_multi_add_handle(multi, handle) != CURLM_OK) {
        SetError(context, "HttpSendRequest", "cannot start the transfer");
        Release(std::move(exchange));
        return;
    }
    running->push_back(std::move(exchange));
}

size_t IndexOf(const Running& running, CURL* handle) {
    for (size_t i = 0; i < running.size(); ++i)
        if (running[i]->handle == handle) return i;
    return running.size();
}

// The transfers curl has ended: each follows its redirect or ends.
void TakeEnded(CURLM* multi, Running* running) {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        // The message is gone once its handle leaves the multi handle.
        CURL* handle = message->easy_handle;
        const CURLcode code = message->data.result;
        const size_t i = IndexOf(*running, handle);
        if (i == running->size()) continue;
        curl_multi_remove_handle(multi, handle);
        if (FollowRedirect((*running)[i].get(), code)) {
            if (curl_multi_add_handle(multi, handle) == CURLM_OK) continue;
            Finish(running, i, CURLE_FAILED_INIT);
            continue;
        }
        Finish(running, i, code);
    }
}

// Ends the transfers that are idle or too slow.
void CheckPace(CURLM* multi, Running* running) {
    const auto now = std::chrono::steady_clock::now();
    for (size_t i = 0; i < running->size();) {
        if (!OutOfPace((*running)[i].get(), now)) {
            ++i;
            continue;
        }
        curl_multi_remove_handle(multi, (*running)[i]->handle);
        Finish(running, i, CURLE_ABORTED_BY_CALLBACK);
    }
}

// The transport thread: takes new records, drives every transfer, and ends
// when it has had nothing to run for kTransportIdle, or at shutdown.
void TransportMain(TransportThread* self, CURLM* multi) {
    Running running;
    std::vector<HTTP_REQ_CONTEXT_CURL*> taken;
    auto idleSince = std::chrono::steady_clock::now();
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> lock(s_lock);
            if (s_aborting.load(std::memory_order_acquire)) break;
            taken.swap(s_incoming);
            if (taken.empty() && running.empty() && now - idleSince >= kTransportIdle) {
                // From here a request makes a new thread.
                s_multi = nullptr;
                break;
            }
        }
        for (HTTP_REQ_CONTEXT_CURL* context : taken)
            Begin(multi, &running, context);
        taken.clear();
        int active = 0;
        curl_multi_perform(multi, &active);
        TakeEnded(multi, &running);
        CheckPace(multi, &running);
        int waitMs = kPaceCheckMs;
        if (running.empty()) {
            const auto idleFor = std::chrono::steady_clock::now() - idleSince;
            waitMs = int(std::max<int64_t>(
                1, std::chrono::duration_cast<std::chrono::milliseconds>(kTransportIdle - idleFor).count()));
        } else {
            idleSince = std::chrono::steady_clock::now();
        }
        // A new request or the shutdown wakes it at once.
        curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
    }
    // Shutdown: every transfer still running gives up; a download writes
    // nothing.
    while (!running.empty()) {
        curl_multi_remove_handle(multi, running.back()->handle);
        Finish(&running, running.size() - 1, CURLE_ABORTED_BY_CALLBACK);
    }
    {
        std::lock_guard<std::mutex> lock(s_lock);
        if (s_multi == multi) s_multi = nullptr;
    }
    curl_multi_cleanup(multi);
    self->exited.store(true, std::memory_order_release);
}

// Hands the record to the transport thread, making one when none runs.
void Enqueue(HTTP_REQ_CONTEXT_CURL* context) {
    {
        std::lock_guard<std::mutex> lock(s_lock);
        context->state.store(kHttpStateCreated, std::memory_order_release);
        s_started.push_back(context);
        s_incoming.push_back(context);
        if (s_multi) {
            curl_multi_wakeup(s_multi);
            return;
        }
        CURLM* multi = curl_multi_init();
        if (!multi) {
            LogError("Create Http Thread", "cannot create the set of transfers");
        } else {
            // Connections of their own: one host never takes them all.
            curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(kHttpMaxHostConnections));
            curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, long(kHttpMaxConnections));
            auto thread = std::make_unique<TransportThread>();
            try {
                thread->thread = std::thread(TransportMain, thread.get(), multi);
                s_multi = multi;
                s_threads.push_back(std::move(thread));
                ++s_threadsMade;
                return;
            } catch (const std::system_error& error) {
                curl_multi_cleanup(multi);
                LogError("Create Http Thread", error.what());
            }
        }
        s_started.pop_back();
        s_incoming.pop_back();
    }
    AsyncRequests_Remove(context);
}

HTTP_REQ_CONTEXT_CURL* NewContext(const char* url, HttpProcessCallback process, HttpCleanupCallback cleanup,
                                  void* userData, int kind) {
    // No response block yet: the transport sizes it from the response, so a
    // request waiting for a connection holds no memory for a body it has not
    // received.
    auto* context = new HTTP_REQ_CONTEXT_CURL(url, 0, process, cleanup, userData, false);
    context->kind = kind;
    return context;
}

// A copy of the request body, kept apart from the response block.
void SetBody(HTTP_REQ_CONTEXT_CURL* context, const void* body, int length) {
    if (!body || length <= 0) return;
    context->body = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
    context->bodyLength = length;
    if (!context->body) return; // the transport reports it
    std::memcpy(context->body, body, static_cast<size_t>(length));
}

// The record's id, read before the start: a record that cannot be started
// is dropped at once.
int32_t Start(HTTP_REQ_CONTEXT_CURL* context) {
    // The library (and its TLS library) is set up before the first transfer,
    // by the thread that asks: a game that asks nothing never pays.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    const int32_t id = context->requestId;
    Enqueue(context);
    return id;
}

int32_t Get(const char* url, HttpProcessCallback process, HttpCleanupCallback cleanup, void* userData) {
    return Start(NewContext(url, process, cleanup, userData, kKindGet));
}

int32_t Post(const char* url, const char* body, HttpProcessCallback process, HttpCleanupCallback cleanup,
             void* userData) {
    HTTP_REQ_CONTEXT_CURL* context = NewContext(url, process, cleanup, userData, kKindPost);
    if (body) SetBody(context, body, static_cast<int>(std::min<size_t>(std::strlen(body), INT32_MAX)));
    return Start(context);
}

int32_t Request(const char* url, const char* verb, const char* headers, const void* body,
                HttpProcessCallback process, HttpCleanupCallback cleanup, void* userData, int bodyLength) {
    HTTP_REQ_CONTEXT_CURL* context = NewContext(url, process, cleanup, userData, kKindRequest);
    context->verb = strdup(verb ? verb : "");
    context->headers = strdup(headers ? headers : "");
    if (body) {
        const int length =
            bodyLength >= 0
                ? bodyLength
                : static_cast<int>(std::min<size_t>(std::strlen(static_cast<const char*>(body)), INT32_MAX));
        SetBody(context, body, length);
    }
    return Start(context);
}

void ReapThreads() {
    // Reused from step to step: a step with nothing ended allocates nothing.
    static std::vector<HTTP_REQ_CONTEXT_CURL*> ended;
    ended.clear();
    static std::vector<std::unique_ptr<TransportThread>> exited;
    exited.clear();
    {
        std::lock_guard<std::mutex> lock(s_lock);
        for (size_t i = 0; i < s_started.size();) {
            HTTP_REQ_CONTEXT_CURL* context = s_started[i];
            if (!context->threadEnded.load(std::memory_order_acquire)) {
                ++i;
                continue;
            }
            ended.push_back(context);
            s_started.erase(s_started.begin() + std::ptrdiff_t(i));
        }
        for (size_t i = 0; i < s_threads.size();) {
            if (!s_threads[i]->exited.load(std::memory_order_acquire)) {
                ++i;
                continue;
            }
            exited.push_back(std::move(s_threads[i]));
            s_threads.erase(s_threads.begin() + std::ptrdiff_t(i));
        }
    }
    for (HTTP_REQ_CONTEXT_CURL* context : ended) {
        if (context->urlError) LogError("InternetCanonicalizeUrl", context->urlError);
        if (context->errorText && g_HttpInUse) g_DebugConsole->Output("HttpError:%s\n", context->errorText);
        context->state.store(kHttpStateFinished, std::memory_order_release);
    }
    for (std::unique_ptr<TransportThread>& thread : exited)
        thread->thread.join();
}

void Shutdown() {
    std::vector<std::unique_ptr<TransportThread>> threads;
    {
        std::lock_guard<std::mutex> lock(s_lock);
        s_aborting.store(true, std::memory_order_release);
        if (s_multi) curl_multi_wakeup(s_multi);
        threads.swap(s_threads);
    }
    for (std::unique_ptr<TransportThread>& thread : threads)
        thread->thread.join();
    {
        std::lock_guard<std::mutex> lock(s_lock);
        // Records the thread never took stay in the request list, never
        // sent, for its owner to free.
        for (HTTP_REQ_CONTEXT_CURL* context : s_started)
            if (std::find(s_incoming.begin(), s_incoming.end(), context) == s_incoming.end())
                context->state.store(kHttpStateFinished, std::memory_order_release);
        s_started.clear();
        s_incoming.clear();
        s_multi = nullptr;
    }
    s_aborting.store(false, std::memory_order_release);
}

const HttpTransport kTransport = {Get, Post, Request, ReapThreads, Shutdown};

} // namespace

HTTP_REQ_CONTEXT_CURL::~HTTP_REQ_CONTEXT_CURL() {
    // The block is the memory manager's, not the C library's the base frees.
    MemoryManager::Free(data);
    data = nullptr;
    s_held.fetch_sub(budgeted, std::memory_order_relaxed);
    std::free(body);
    std::free(errorText);
    std::free(verb);
    std::free(headers);
}

bool HttpCurl_AddHeaderLine(std::string* text, const char* bytes, size_t n, bool* restarted, bool* ended) {
    *restarted = false;
    *ended = false;
    // A new status line starts the headers of the next response of a redirect.
    if (n >= 5 && std::memcmp(bytes, "HTTP/", 5) == 0) {
        text->clear();
        *restarted = true;
    }
    if (n > kHttpMaxHeaderText - text->size()) return false;
    text->append(bytes, n);
    *ended = (n == 2 && bytes[0] == '\r' && bytes[1] == '\n') || (n == 1 && bytes[0] == '\n');
    return true;
}

int64_t HttpCurl_GrowCapacity(int64_t capacity, int64_t used, int64_t count, int64_t limit) {
    if (used + count > limit) return -1;
    while (capacity - used < count)
        capacity = std::max<int64_t>(capacity * 3 / 2, kHttpInitialBuffer);
    return std::min(capacity, limit + 1);
}

int64_t HttpCurl_BodyLimit() {
    const int64_t set = s_bodyLimitSet.load(std::memory_order_relaxed);
    if (set > 0) return set;
    const int64_t configured = EnvironmentBodyLimit();
    return configured > 0 ? configured : kHttpDefaultBodyLimit;
}

int64_t HttpCurl_Budget() {
    const int64_t set = s_budgetSet.load(std::memory_order_relaxed);
    if (set > 0) return set;
    const int64_t configured = EnvironmentBudget();
    return configured > 0 ? configured : kHttpDefaultBudget;
}

int64_t HttpCurl_FileBudget() {
    const int64_t configured = EnvironmentFileBudget();
    return configured > 0 ? configured : kHttpDefaultFileBudget;
}

int64_t HttpCurl_FileBytesHeld() {
    return s_fileHeld.load(std::memory_order_relaxed);
}

int64_t HttpCurl_ConnectTimeOut() {
    static const int64_t seconds =
        EnvironmentSeconds("RUNNER_HTTP_CONNECT_SECONDS", kHttpDefaultConnectTimeOut);
    return seconds;
}

int64_t HttpCurl_IdleTimeOut() {
    static const int64_t seconds = EnvironmentSeconds("RUNNER_HTTP_IDLE_SECONDS", kHttpDefaultIdleTimeOut);
    return seconds;
}

int64_t HttpCurl_SlowWindow() {
    static const int64_t seconds = EnvironmentSeconds("RUNNER_HTTP_SLOW_SECONDS", kHttpDefaultSlowWindow);
    return seconds;
}

int64_t HttpCurl_LowestSpeed() {
    static const int64_t speed = [] {
        const uint64_t set = Setting_WholeNumber("RUNNER_HTTP_LOWEST_SPEED", uint64_t(kHttpMaxLowestSpeed),
                                                 "bytes a second");
        return set > 0 ? int64_t(set) : kHttpDefaultLowestSpeed;
    }();
    return speed;
}

void HttpCurl_SetLimits(int64_t bodyLimit, int64_t budget) {
    s_bodyLimitSet.store(std::max<int64_t>(bodyLimit, 0), std::memory_order_relaxed);
    s_budgetSet.store(std::max<int64_t>(budget, 0), std::memory_order_relaxed);
}

int64_t HttpCurl_BytesHeld() {
    return s_held.load(std::memory_order_relaxed);
}

std::string HttpCurl_EffectiveUrl(const char* url) {
    std::string result = url ? url : "";
    // Without "443" anywhere the port cannot be 443: no parse needed.
    if (result.find("443") == std::string::npos) return result;
    CURLU* parts = curl_url();
    if (!parts) return result;
    if (curl_url_set(parts, CURLUPART_URL, result.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* port = nullptr;
        if (curl_url_get(parts, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(parts, CURLUPART_PORT, &port, 0) == CURLUE_OK && strcasecmp(scheme, "http") == 0 &&
            std::strcmp(port, "443") == 0 && curl_url_set(parts, CURLUPART_SCHEME, "https", 0) == CURLUE_OK) {
            // The port is the scheme's default now; it stays named.
            curl_url_set(parts, CURLUPART_PORT, "443", 0);
            char* rewritten = nullptr;
            if (curl_url_get(parts, CURLUPART_URL, &rewritten, 0) == CURLUE_OK) result = rewritten;
            curl_free(rewritten);
        }
        curl_free(scheme);
        curl_free(port);
    }
    curl_url_cleanup(parts);
    return result;
}

std::string HttpCurl_CanonicalUrl(const char* url) {
    const std::string text = url ? url : "";
    // The authority (after "scheme://") is left alone: a host is not escaped.
    const size_t scheme = text.find("://");
    size_t at = scheme == std::string::npos ? 0 : text.find_first_of("/?#", scheme + 3);
    if (at == std::string::npos) return text;
    std::string result = text.substr(0, at);
    bool inPath = true;
    static const char kHex[] = "0123456789ABCDEF";
    for (; at < text.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '?' || c == '#') inPath = false;
        const bool wire = c <= 0x20 || c == 0x7F;
        const bool unsafe = c >= 0x80 || c == '"' || c == '<' || c == '>' || c == '^' || c == '`' || c == '{' ||
                            c == '|' || c == '}';
        if (wire || (inPath && unsafe)) {
            result += '%';
            result += kHex[c >> 4];
            result += kHex[c & 15];
        } else {
            result += char(c);
        }
    }
    return result;
}

bool HttpCurl_HasHeader(const char* text, const char* name) {
    if (!text) return false;
    const size_t length = std::strlen(name);
    for (const char* line = text; *line;) {
        if (strncasecmp(line, name, length) == 0 && line[length] == ':') return true;
        const char* next = std::strstr(line, "\r\n");
        if (!next) break;
        line = next + 2;
    }
    return false;
}

void HttpCurl_SetCertificateAuthorities(const char* pemFile) {
    std::lock_guard<std::mutex> lock(s_certificateAuthoritiesLock);
    s_certificateAuthorities = pemFile ? pemFile : "";
}

int HttpCurl_ThreadCount() {
    std::lock_guard<std::mutex> lock(s_lock);
    return int(s_started.size());
}

int HttpCurl_ThreadsMade() {
    std::lock_guard<std::mutex> lock(s_lock);
    return s_threadsMade;
}

void HttpCurl_Install() {
    HttpTransport_Install(&kTransport);
}

bool HttpCurl_SameOrigin(const char* from, const char* to) {
    std::string a, b;
    return from && to && HttpCurl_Origin(from, &a) && HttpCurl_Origin(to, &b) && a == b;
}
