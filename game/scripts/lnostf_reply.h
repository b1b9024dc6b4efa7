#pragma once
// How the jam-site leaderboards judge a reply before anything of it is used:
// by its transfer status, then its HTTP status, then whether its body is
// JSON the runtime's reader takes. Apart from the game so the fuzz target
// can take it.

#include "script/json/JsonTokenizer.h"
#include "script/json/JsonValue.h"

#include <cmath>
#include <optional>

namespace leaderboards {

enum class ReplyKind {
    Failed,        // transfer status below 0: nothing or no body arrived
    Downloading,   // a progress event
    NotSuccessful, // HTTP status outside 200..299, or none
    NotJson,       // a 2xx whose body the JSON reader refuses
    Successful,
};

// Whether json_parse will take the text.
inline bool LnostfReply_IsJson(const char* text) {
    JsonValue* parsed = Json_Parse(text);
    if (!parsed || Json_IsError(parsed)) return false;
    JsonValue_Release(parsed);
    return true;
}

// status and httpStatus: the event's numbers, none when the key is missing
// or not a number. body: the reply's text, null when it is not a string.
inline ReplyKind ClassifyReply(std::optional<double> status, std::optional<double> httpStatus,
                               const char* body) {
    if (status && *status < 0) return ReplyKind::Failed;
    if (status && std::fabs(*status - 1.0) <= 1e-5) return ReplyKind::Downloading;
    if (!httpStatus || !(*httpStatus >= 200 && *httpStatus < 300)) return ReplyKind::NotSuccessful;
    if (!body || !LnostfReply_IsJson(body)) return ReplyKind::NotJson;
    return ReplyKind::Successful;
}

} // namespace leaderboards
