// Token replies of unknown shape: a status and a body, judged by the status
// before the body is parsed, never throwing; a body's renewal time is never
// sooner than the shortest, whatever its expires_in holds.
#include "game/scripts/oauth_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const double status = double(data[0] | (data[1] << 8)) - 1000.0;
    const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
    const oauth::ReplyCheck check = oauth::CheckTokenReply(status, body);
    const bool success = status >= 200 && status < 300;
    if (!success && check != oauth::ReplyCheck::BadStatus) std::abort();
    if (success && check == oauth::ReplyCheck::BadStatus) std::abort();
    const nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
    const double renewal = oauth::TokenRenewalMs(reply);
    if (!(renewal >= oauth::kRenewShortestMs)) std::abort();
    return 0;
}
