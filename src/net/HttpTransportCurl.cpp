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
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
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
// change them while an earlier request's worker is still running: workers
// take a copy under the lock.
std::mutex s_certificateAuthoritiesLock;
std::string s_certificateAuthorities;

std::string HttpCurl_CertificateAuthorities() {
    std::lock_guard<std::mutex> lock(s_certificateAuthoritiesLock);
    return s_certificateAuthorities;
}

constexpr int kKindGet = 0;
constexpr int kKindPost = 1;
constexpr int kKindRequest = 2;

// A worker runs one exchange after another: the one it was started with,
// then the oldest parked request, until none is left; it then waits idle
// for a while, so a later request starts without making a thread.
struct Worker {
    std::thread thread;
    std::condition_variable wake;
    HTTP_REQ_CONTEXT_CURL* handed = nullptr; // under s_lock: the next exchange, set while idle
    std::atomic<bool> exited{false};
};
// How long a worker with nothing to run waits for a request before it ends.
constexpr auto kWorkerIdle = std::chrono::seconds(2);
// The state below is made once and never destroyed: a worker still idle
// when the process exits may wake and use it while statics are destroyed.
template <typename T> T& Lasting() {
    return *new T;
}
// The transport's own lock, never held across curl calls; workers take no
// lock of the request list.
std::mutex& s_lock = Lasting<std::mutex>();
// Main thread only; a worker that exited is joined by the reaper.
std::vector<std::unique_ptr<Worker>>& s_workers = Lasting<std::vector<std::unique_ptr<Worker>>>();
// Under s_lock: workers with an exchange to run (at most kHttpMaxThreads),
// the idle ones, the parked records oldest first, and the records started
// but not yet reaped.
int s_busy = 0;
int s_threadsMade = 0;
std::vector<Worker*>& s_idle = Lasting<std::vector<Worker*>>();
std::deque<HTTP_REQ_CONTEXT_CURL*>& s_parked = Lasting<std::deque<HTTP_REQ_CONTEXT_CURL*>>();
std::vector<HTTP_REQ_CONTEXT_CURL*>& s_started = Lasting<std::vector<HTTP_REQ_CONTEXT_CURL*>>();
// Set while shutting down: running transfers give up at their next progress
// call instead of holding the exit up, and no parked request starts.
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
enum class Cut { None, Limit, Budget, Memory, File, FileTooLong, FileBudget, Idle };

// Worker-side state of one exchange.
struct Exchange {
    Exchange(HTTP_REQ_CONTEXT_CURL* record, CURL* transfer, int64_t bodyLimit)
        : context(record), handle(transfer), limit(bodyLimit) {}
    HTTP_REQ_CONTEXT_CURL* context;
    CURL* handle;
    int64_t limit; // the body limit when the exchange began
    std::string headerText;
    bool headersDone = false;
    bool sizedFromLength = false;
    // The current response's announced length, -1 when it gave none.
    int64_t announced = -1;
    Cut cut = Cut::None;
    // When a byte last went either way (from the connection on), for the
    // idle time-out; the bytes sent so far.
    bool connected = false;
    std::chrono::steady_clock::time_point lastActivity;
    curl_off_t sent = 0;
    // A download into a file: the body goes there as it arrives.
    HttpFileTarget* file = nullptr;
    platform::ReplacingFile output;
    // Bytes of the disk budget the download's file holds.
    int64_t fileBudgeted = 0;
};

// Running transfers give up at shutdown, and when nothing moved either way
// for the idle time-out once connected: a server that accepts and goes
// silent must not hold a worker (and the requests parked behind it).
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    if (s_aborting.load(std::memory_order_acquire)) return 1;
    auto* exchange = static_cast<Exchange*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (!exchange->connected) {
        curl_off_t connectTime = 0;
        if (curl_easy_getinfo(exchange->handle, CURLINFO_CONNECT_TIME_T, &connectTime) != CURLE_OK ||
            connectTime == 0)
            return 0;
        exchange->connected = true;
        exchange->lastActivity = now;
    }
    if (uploaded != exchange->sent) {
        exchange->sent = uploaded;
        exchange->lastActivity = now;
    }
    if (now - exchange->lastActivity < std::chrono::seconds(HttpCurl_IdleTimeOut())) return 0;
    exchange->cut = Cut::Idle;
    return 1;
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
    if (exchange->cut == Cut::None && code != CURLE_ABORTED_BY_CALLBACK) {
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
    // This thread is the only writer; the pump reads the count meanwhile.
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

void RunExchange(HTTP_REQ_CONTEXT_CURL* context) {
    CURL* handle = curl_easy_init();
    if (!handle) {
        SetError(context, "HttpSendRequest", "cannot create a transfer");
        return;
    }
    Exchange exchange(context, handle, HttpCurl_BodyLimit());
    if (HttpFileTarget* file = Http_FileTargetOf(context)) {
        // A path the save area refused has nothing to write to.
        if (file->path && *file->path) exchange.file = file;
        else file->streamed = true;
    }
    curl_slist* headers = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    const std::string url = HttpCurl_EffectiveUrl(HttpCurl_CanonicalUrl(context->url).c_str());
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
    // A server that never connects, or connects and then goes silent, would
    // hold a worker for good, and the requests parked behind it with it.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, long(HttpCurl_ConnectTimeOut()));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);

    bool ready = true;
    // A body waits for no "100 Continue".
    headers = curl_slist_append(headers, "Expect:");
    const bool hasBody = context->bodyLength > 0;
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

    if (ready) {
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
        if (hasBody) curl_easy_setopt(handle, CURLOPT_POSTFIELDS, reinterpret_cast<char*>(context->body));
        if (hasBody && !context->body) {
            SetError(context, "HttpSendRequest", "out of memory");
        } else {
            CURLcode code = curl_easy_perform(handle);
            std::string current = url;
            for (int hop = 0; code == CURLE_OK && hop < kHttpMaxRedirects; ++hop) {
                long redirectStatus = 0;
                char* next = nullptr;
                curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &redirectStatus);
                if (redirectStatus != 301 && redirectStatus != 302 && redirectStatus != 303 &&
                    redirectStatus != 307 && redirectStatus != 308)
                    break;
                // Elsewhere: the redirect itself is the answer.
                if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || !next ||
                    !HttpCurl_SameOrigin(current.c_str(), next))
                    break;
                current = next;
                // The redirect's own body is not the answer.
                context->bytesRead.store(0, std::memory_order_release);
                AbandonFile(&exchange);
                exchange.sizedFromLength = false;
                exchange.announced = -1;
                curl_easy_setopt(handle, CURLOPT_URL, current.c_str());
                // As browsers do: 303, and 301/302 after a POST, fetch with GET.
                const bool wasPost = context->kind == kKindPost || hasBody ||
                                     (context->verb && std::strcmp(context->verb, "POST") == 0);
                if (redirectStatus == 303 || ((redirectStatus == 301 || redirectStatus == 302) && wasPost)) {
                    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
                    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
                }
                code = curl_easy_perform(handle);
            }
            long status = 0;
            if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status != 0)
                context->httpStatus = static_cast<int32_t>(status);
            if (exchange.file) FinishFile(&exchange, code);
            if (exchange.cut != Cut::None) {
                // A body cut short is no answer: the request fails with none.
                DropBody(context);
                const bool sending = exchange.cut == Cut::Idle && !exchange.headersDone;
                SetError(context, sending ? "HttpSendRequest" : "InternetReadFile",
                         CutMessage(exchange, url).c_str());
            } else if (code == CURLE_OPERATION_TIMEDOUT) {
                SetError(context, "InternetConnect", TimeOutMessage(url).c_str());
            } else if (code != CURLE_OK) {
                const char* name = exchange.headersDone ? "InternetReadFile" : "HttpSendRequest";
                SetError(context, name, errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
            } else {
                // Room for the terminator the event's text needs.
                const int32_t used = context->bytesRead.load(std::memory_order_relaxed);
                if (context->data && context->capacity <= used) Reserve(&exchange, int64_t(used) + 1);
            }
            if (!exchange.headerText.empty()) context->ParseResponseHeaders(exchange.headerText.c_str());
        }
    }
    AbandonFile(&exchange);
    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);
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

// The oldest parked request, now started; null when none waits. Under
// s_lock.
HTTP_REQ_CONTEXT_CURL* TakeOldestParked() {
    if (s_parked.empty() || s_aborting.load(std::memory_order_acquire)) return nullptr;
    HTTP_REQ_CONTEXT_CURL* oldest = s_parked.front();
    s_parked.pop_front();
    oldest->state.store(kHttpStateCreated, std::memory_order_release);
    s_started.push_back(oldest);
    return oldest;
}

// A parked request starts on the worker whose exchange ended, without
// waiting for the main thread's next step or a new thread.
void WorkerMain(Worker* worker, HTTP_REQ_CONTEXT_CURL* context) {
    std::unique_lock<std::mutex> lock(s_lock, std::defer_lock);
    while (context) {
        RunExchange(context);
        lock.lock();
        // From here the reaper may mark the record finished.
        context->threadEnded.store(true, std::memory_order_release);
        context = TakeOldestParked();
        if (!context) {
            --s_busy;
            s_idle.push_back(worker);
            worker->wake.wait_for(lock, kWorkerIdle, [worker] {
                return worker->handed || s_aborting.load(std::memory_order_acquire);
            });
            // A worker handed a request was taken off the idle list then.
            context = worker->handed;
            worker->handed = nullptr;
            if (!context) s_idle.erase(std::find(s_idle.begin(), s_idle.end(), worker));
        }
        lock.unlock();
    }
    worker->exited.store(true, std::memory_order_release);
}

// Starts the record on an idle worker, or a new one when fewer than
// kHttpMaxThreads run, else parks it in parkedState.
void StartOrPark(HTTP_REQ_CONTEXT_CURL* context, int32_t parkedState) {
    {
        std::lock_guard<std::mutex> lock(s_lock);
        if (s_busy >= kHttpMaxThreads) {
            context->state.store(parkedState, std::memory_order_release);
            s_parked.push_back(context);
            return;
        }
        ++s_busy;
        context->state.store(kHttpStateCreated, std::memory_order_release);
        s_started.push_back(context);
        if (!s_idle.empty()) {
            Worker* idle = s_idle.back();
            s_idle.pop_back();
            idle->handed = context;
            idle->wake.notify_one();
            return;
        }
    }
    auto worker = std::make_unique<Worker>();
    try {
        worker->thread = std::thread(WorkerMain, worker.get(), context);
    } catch (const std::system_error& error) {
        LogError("Create Http Thread", error.what());
        {
            std::lock_guard<std::mutex> lock(s_lock);
            --s_busy;
            s_started.erase(std::find(s_started.begin(), s_started.end(), context));
        }
        AsyncRequests_Remove(context);
        return;
    }
    s_workers.push_back(std::move(worker));
    std::lock_guard<std::mutex> lock(s_lock);
    ++s_threadsMade;
}

HTTP_REQ_CONTEXT_CURL* NewContext(const char* url, HttpProcessCallback process, HttpCleanupCallback cleanup,
                                  void* userData, int kind) {
    // No response block yet: the worker sizes it from the response, so a
    // parked request holds no memory for a body it has not received.
    auto* context = new HTTP_REQ_CONTEXT_CURL(url, 0, process, cleanup, userData, false);
    context->kind = kind;
    return context;
}

// A copy of the request body, kept apart from the response block.
void SetBody(HTTP_REQ_CONTEXT_CURL* context, const void* body, int length) {
    if (!body || length <= 0) return;
    context->body = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
    context->bodyLength = length;
    if (!context->body) return; // the worker reports it
    std::memcpy(context->body, body, static_cast<size_t>(length));
}

// The record's id, read before the start: a record whose thread cannot be
// made is dropped at once.
int32_t Start(HTTP_REQ_CONTEXT_CURL* context, int32_t parkedState) {
    // The library (and its TLS library) is set up before the first worker
    // starts, by the thread that asks: a game that asks nothing never pays.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    const int32_t id = context->requestId;
    StartOrPark(context, parkedState);
    return id;
}

int32_t Get(const char* url, HttpProcessCallback process, HttpCleanupCallback cleanup, void* userData) {
    return Start(NewContext(url, process, cleanup, userData, kKindGet), kHttpStateParkedGet);
}

int32_t Post(const char* url, const char* body, HttpProcessCallback process, HttpCleanupCallback cleanup,
             void* userData) {
    HTTP_REQ_CONTEXT_CURL* context = NewContext(url, process, cleanup, userData, kKindPost);
    if (body) SetBody(context, body, static_cast<int>(std::min<size_t>(std::strlen(body), INT32_MAX)));
    return Start(context, kHttpStateParkedPost);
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
    return Start(context, kHttpStateParkedRequest);
}

void ReapThreads() {
    // Reused from step to step: a step with nothing ended allocates nothing.
    static std::vector<HTTP_REQ_CONTEXT_CURL*> ended;
    ended.clear();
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
    }
    for (HTTP_REQ_CONTEXT_CURL* context : ended) {
        if (context->urlError) LogError("InternetCanonicalizeUrl", context->urlError);
        if (context->errorText && g_HttpInUse) g_DebugConsole->Output("HttpError:%s\n", context->errorText);
        context->state.store(kHttpStateFinished, std::memory_order_release);
    }
    for (size_t i = 0; i < s_workers.size();) {
        if (!s_workers[i]->exited.load(std::memory_order_acquire)) {
            ++i;
            continue;
        }
        s_workers[i]->thread.join();
        s_workers.erase(s_workers.begin() + std::ptrdiff_t(i));
    }
}

void Shutdown() {
    {
        std::lock_guard<std::mutex> lock(s_lock);
        s_aborting.store(true, std::memory_order_release);
        for (Worker* idle : s_idle)
            idle->wake.notify_one();
    }
    for (std::unique_ptr<Worker>& worker : s_workers)
        worker->thread.join();
    s_workers.clear();
    {
        std::lock_guard<std::mutex> lock(s_lock);
        for (HTTP_REQ_CONTEXT_CURL* context : s_started)
            context->state.store(kHttpStateFinished, std::memory_order_release);
        s_started.clear();
        // Parked records stay in the request list, never started, for its
        // owner to free.
        s_parked.clear();
        s_busy = 0;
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
