#pragma once
// The jam-site login's text handling, apart from the runtime: settings,
// form encoding, the browser's request head and the token reply's check.
// Header-only so the fuzz targets can take it without the game.

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace oauth {

// Where the jam site is and who the game is to it: the environment
// (DRIFTLING_JAMSITE_URL, ..._CLIENT_ID, ..._CLIENT_SECRET, ..._GAME_TOKEN,
// ..._LISTEN_PORT) over jamsite.ini beside the data file. usable: the address
// is https, or http on a loopback host. The sign-in's listener takes the
// browser's redirect on localhost:8888 unless listen_port says otherwise;
// port 0 lets the system choose one, as runs side by side on one machine need.
constexpr int kDefaultListenPort = 8888;
struct Settings {
    std::string baseUrl, clientId, clientSecret, gameToken;
    int listenPort = kDefaultListenPort; // -1: the setting is not a port
    bool usable = false;
};

// The browser's request as the loopback listener reads it: a request head
// gathered per connection up to this many bytes.
constexpr size_t kMaxRequestHead = 8192;
struct Request {
    bool wellFormed = false;
    std::string method, path;
    std::map<std::string, std::string> query; // decoded; the first of a repeated key
};

// A token reply is judged by its status before its body is parsed.
enum class ReplyCheck { Good, BadStatus, NotJsonObject, NoAccessToken };

// Adds a piece of a connection's bytes: Head once the head is complete
// (head then holds it), TooLong past the cap, else NeedMore.
enum class Gathered { NeedMore, Head, TooLong };

inline bool BaseUrlAllowed(const std::string& url);

inline std::string OauthText_Trim(const std::string& text) {
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1])))
        --b;
    return text.substr(a, b - a);
}

// A port number 0..65535 in decimal digits only; -1 for anything else.
inline int OauthText_Port(const std::string& text) {
    if (text.empty() || text.size() > 5) return -1;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        port = port * 10 + (c - '0');
    }
    return port <= 65535 ? port : -1;
}

inline Settings ReadSettings(const std::string& iniPath) {
    Settings settings;
    std::string listenPort;
    std::ifstream file(iniPath);
    std::string line;
    while (file && std::getline(file, line)) {
        line = OauthText_Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = OauthText_Trim(line.substr(0, eq));
        const std::string value = OauthText_Trim(line.substr(eq + 1));
        if (key == "url")
            settings.baseUrl = value;
        else if (key == "client_id")
            settings.clientId = value;
        else if (key == "client_secret")
            settings.clientSecret = value;
        else if (key == "game_token")
            settings.gameToken = value;
        else if (key == "listen_port")
            listenPort = value;
    }
    struct Override {
        const char* name;
        std::string* target;
    };
    for (const Override& o : {Override{"DRIFTLING_JAMSITE_URL", &settings.baseUrl},
                              Override{"DRIFTLING_JAMSITE_CLIENT_ID", &settings.clientId},
                              Override{"DRIFTLING_JAMSITE_CLIENT_SECRET", &settings.clientSecret},
                              Override{"DRIFTLING_JAMSITE_GAME_TOKEN", &settings.gameToken},
                              Override{"DRIFTLING_JAMSITE_LISTEN_PORT", &listenPort}})
        if (const char* value = std::getenv(o.name); value && *value) *o.target = value;
    if (!listenPort.empty()) settings.listenPort = OauthText_Port(listenPort);
    if (settings.baseUrl.empty()) settings.baseUrl = "https://qv48.net";
    while (!settings.baseUrl.empty() && settings.baseUrl.back() == '/')
        settings.baseUrl.pop_back();
    settings.usable = BaseUrlAllowed(settings.baseUrl);
    return settings;
}

// One part of a URL as libcurl reads it; false when the URL has none.
inline bool OauthText_UrlPart(CURLU* handle, CURLUPart part, std::string* out) {
    char* text = nullptr;
    if (curl_url_get(handle, part, &text, 0) != CURLUE_OK || !text) return false;
    *out = text;
    curl_free(text);
    return true;
}

// Judged on the URL as libcurl, which makes the connection, reads it: the
// scheme and host it will use, no user-info (which can hide the real host
// behind a loopback-looking name), and the same host once a path is added.
inline bool OauthText_UrlSafe(const std::string& url, std::string* hostOut) {
    CURLU* handle = curl_url();
    if (!handle) return false;
    bool safe = false;
    std::string scheme, host, ignored;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        OauthText_UrlPart(handle, CURLUPART_SCHEME, &scheme) && OauthText_UrlPart(handle, CURLUPART_HOST, &host) &&
        !host.empty() && !OauthText_UrlPart(handle, CURLUPART_USER, &ignored) &&
        !OauthText_UrlPart(handle, CURLUPART_PASSWORD, &ignored) &&
        !OauthText_UrlPart(handle, CURLUPART_OPTIONS, &ignored)) {
        for (char& c : host)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (scheme == "https")
            safe = true;
        else if (scheme == "http")
            safe = host == "127.0.0.1" || host == "localhost" || host == "[::1]";
    }
    curl_url_cleanup(handle);
    if (safe) *hostOut = host;
    return safe;
}

inline bool BaseUrlAllowed(const std::string& url) {
    std::string host, withPath;
    if (!OauthText_UrlSafe(url, &host)) return false;
    // What the requests really use is the address with a path after it.
    return OauthText_UrlSafe(url + "/oauth/token", &withPath) && withPath == host;
}

inline std::string PercentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

inline std::string PercentDecode(const std::string& text) {
    auto hexValue = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else if (text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

inline Request ParseRequestHead(const std::string& head) {
    Request request;
    const size_t lineEnd = head.find_first_of("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const size_t sp1 = line.find(' ');
    const size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos || line.compare(sp2 + 1, 5, "HTTP/") != 0)
        return request;
    request.wellFormed = true;
    request.method = line.substr(0, sp1);
    const std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const size_t q = target.find('?');
    request.path = target.substr(0, q);
    if (q == std::string::npos) return request;
    std::string query = target.substr(q + 1);
    size_t start = 0;
    while (start <= query.size()) {
        size_t amp = query.find('&', start);
        if (amp == std::string::npos) amp = query.size();
        const std::string piece = query.substr(start, amp - start);
        const size_t eq = piece.find('=');
        const std::string key = PercentDecode(piece.substr(0, eq));
        const std::string value = eq == std::string::npos ? "" : PercentDecode(piece.substr(eq + 1));
        if (!key.empty() && !request.query.count(key)) request.query[key] = value;
        start = amp + 1;
    }
    return request;
}

// needsToken: only the replies to the code exchange and to a refresh must
// carry an access token; any other reply only a JSON object.
inline ReplyCheck CheckTokenReply(double httpStatus, const std::string& body, bool needsToken = true) {
    if (!(httpStatus >= 200 && httpStatus < 300)) return ReplyCheck::BadStatus;
    const nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
    if (reply.is_discarded() || !reply.is_object()) return ReplyCheck::NotJsonObject;
    if (!needsToken) return ReplyCheck::Good;
    const auto token = reply.find("access_token");
    if (token == reply.end() || !token->is_string()) return ReplyCheck::NoAccessToken;
    return ReplyCheck::Good;
}

// How long after a token reply its token is renewed: 900 ms for each second
// of its "expires_in", a number or a number written as text. A reply that
// gives none, or none above 0, is renewed a minute later, and a lifetime
// under a second counts as one: the keepalive asks again as soon as the
// time has passed, so "now" would ask every step.
constexpr double kRenewWithoutLifetimeMs = 60000;
constexpr double kRenewShortestMs = 900;

inline double TokenRenewalMs(const nlohmann::json& reply) {
    double seconds = 0;
    const auto it = reply.is_object() ? reply.find("expires_in") : reply.end();
    if (it != reply.end() && it->is_number()) {
        seconds = it->get<double>();
    } else if (it != reply.end() && it->is_string()) {
        const std::string text = it->get<std::string>();
        const char* start = text.c_str();
        char* end = nullptr;
        const double read = std::strtod(start, &end);
        while (end && std::isspace(static_cast<unsigned char>(*end)))
            ++end;
        if (end != start && end && *end == '\0') seconds = read;
    }
    if (!std::isfinite(seconds) || !(seconds > 0)) return kRenewWithoutLifetimeMs;
    return std::max(900 * seconds, kRenewShortestMs);
}

inline Gathered Gather(std::string& gathered, const char* bytes, size_t count, std::string* head) {
    // One byte past the cap is enough to tell a head too long.
    if (gathered.size() <= kMaxRequestHead)
        gathered.append(bytes, std::min(count, kMaxRequestHead + 1 - gathered.size()));
    const size_t end = gathered.find("\r\n\r\n");
    if (end != std::string::npos && end + 4 <= kMaxRequestHead) {
        *head = gathered.substr(0, end + 4);
        return Gathered::Head;
    }
    return gathered.size() >= kMaxRequestHead ? Gathered::TooLong : Gathered::NeedMore;
}

} // namespace oauth
