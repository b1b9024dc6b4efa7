// HTTP: 108 GET requests started at once through the transport (8 run on
// worker threads, 100 wait parked) and drained by the pump, against bare
// libcurl fetching the same 108 on 8 threads of its own, each request on a
// fresh handle as the transport makes one.

#include "RatioReporter.h"

#include "../tests/net/LoopbackServer.h"

#include "core/base/Console.h"
#include "data/services/AsyncRequests.h"
#include "data/services/HttpTransport.h"
#include "net/NetInstall.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kHttpBenchRequests = 108;
constexpr int kHttpBenchThreads = 8;

DummyConsole g_httpBenchQuiet;
int g_httpBenchDone = 0;
int g_httpBenchFailed = 0;

int HttpBench_Process(HTTP_REQ_CONTEXT* record, void*, int* mapId) {
    ++g_httpBenchDone;
    if (record->httpStatus != 200 || record->bytesRead.load() != 11) ++g_httpBenchFailed;
    *mapId = -1;
    return 0;
}

void BM_TransportDrain(benchmark::State& state) {
    g_DebugConsole = &g_httpBenchQuiet;
    Net_Install();
    nettest::LoopbackServer server;
    const std::string url = server.Url("/hello");
    for (auto _ : state) {
        g_httpBenchDone = 0;
        g_httpBenchFailed = 0;
        for (int i = 0; i < kHttpBenchRequests; ++i)
            HTTP_Get(url.c_str(), HttpBench_Process, nullptr, nullptr);
        // The pump runs as a busy frame loop would, leaving the cores to the
        // workers between passes.
        while (g_httpBenchDone < kHttpBenchRequests) {
            Async_DispatchPending();
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        if (g_httpBenchFailed) {
            state.SkipWithError("a request failed");
            break;
        }
    }
    HTTP_Shutdown();
    AsyncRequests_FreeAll();
}
BENCHMARK(BM_TransportDrain)->UseRealTime();

size_t HttpBench_Discard(char*, size_t size, size_t count, void* user) {
    *static_cast<size_t*>(user) += size * count;
    return size * count;
}

void BM_BareCurlThreads(benchmark::State& state) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    nettest::LoopbackServer server;
    const std::string url = server.Url("/hello");
    std::atomic<int> failed{0};
    for (auto _ : state) {
        std::atomic<int> next{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kHttpBenchThreads; ++t)
            threads.emplace_back([&] {
                while (next.fetch_add(1) < kHttpBenchRequests) {
                    CURL* h = curl_easy_init();
                    size_t bytes = 0;
                    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
                    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
                    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, HttpBench_Discard);
                    curl_easy_setopt(h, CURLOPT_WRITEDATA, &bytes);
                    if (curl_easy_perform(h) != CURLE_OK || bytes != 11) failed.fetch_add(1);
                    curl_easy_cleanup(h);
                }
            });
        for (std::thread& t : threads)
            t.join();
    }
    if (failed.load()) state.SkipWithError("a request failed");
}
BENCHMARK(BM_BareCurlThreads)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // At most 1.2x the time of bare libcurl on 8 threads.
    return bench::RunWithRatios(argc, argv,
                                {{"HTTP 8 running + 100 parked", "BM_TransportDrain/real_time",
                                  "BM_BareCurlThreads/real_time", 1.0 / 1.2}});
}
