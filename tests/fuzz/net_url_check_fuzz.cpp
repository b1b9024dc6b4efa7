// The jam site's address check on any text: an address it lets through is,
// as libcurl reads it with any path the game adds, https, or http to this
// machine, and never carries user-info that could hide the real host.
#include "game/scripts/oauth_text.h"

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool UrlCheckFuzz_Part(CURLU* handle, CURLUPart part, std::string* out) {
    char* text = nullptr;
    if (curl_url_get(handle, part, &text, 0) != CURLUE_OK || !text) return false;
    *out = text;
    curl_free(text);
    return true;
}

// Traps unless the address, as the transport will use it, is safe.
void UrlCheckFuzz_Verify(const std::string& url) {
    CURLU* handle = curl_url();
    if (!handle) return;
    std::string scheme, host, ignored;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) std::abort();
    if (!UrlCheckFuzz_Part(handle, CURLUPART_SCHEME, &scheme) || !UrlCheckFuzz_Part(handle, CURLUPART_HOST, &host))
        std::abort();
    if (UrlCheckFuzz_Part(handle, CURLUPART_USER, &ignored) || UrlCheckFuzz_Part(handle, CURLUPART_PASSWORD, &ignored))
        std::abort();
    for (char& c : host)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const bool loopback = host == "127.0.0.1" || host == "localhost" || host == "[::1]";
    if (scheme != "https" && !(scheme == "http" && loopback)) std::abort();
    curl_url_cleanup(handle);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::string url(reinterpret_cast<const char*>(data), size);
    // The settings trim trailing slashes before the check.
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    if (!oauth::BaseUrlAllowed(url)) return 0;
    UrlCheckFuzz_Verify(url + "/oauth/token");
    UrlCheckFuzz_Verify(url + "/oauth/authorize?client_id=x");
    UrlCheckFuzz_Verify(url + "/api/v4/leaderboards/19/submit");
    return 0;
}
