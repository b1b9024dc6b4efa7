// Leaderboard replies of unknown shape: a transfer status, an HTTP status
// and a body, judged by the statuses before the body is read; never
// throwing, and a success only for a 2xx whose body the JSON reader takes.
#include "game/scripts/lnostf_reply.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

// Byte 0: bits 0-1 the transfer status (-1, 0, 1 or none), bit 2 an HTTP
// status present, bit 3 half a unit added to it, bit 4 a body that is not
// text. Bytes 1-2: the HTTP status + 1000. The rest: the body, cut at its
// first zero byte as the event's text is.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    std::optional<double> status;
    switch (data[0] & 3) {
    case 0: status = -1.0; break;
    case 1: status = 0.0; break;
    case 2: status = 1.0; break;
    default: break;
    }
    std::optional<double> httpStatus;
    if (data[0] & 4) httpStatus = double(data[1] | (data[2] << 8)) - 1000.0 + ((data[0] & 8) ? 0.5 : 0.0);
    std::string body(reinterpret_cast<const char*>(data + 3), size - 3);
    body = body.substr(0, body.find('\0'));
    const char* text = (data[0] & 16) ? nullptr : body.c_str();

    const leaderboards::ReplyKind kind = leaderboards::ClassifyReply(status, httpStatus, text);
    const bool twoHundreds = httpStatus && *httpStatus >= 200 && *httpStatus < 300;
    using leaderboards::ReplyKind;
    if (status && *status < 0 && kind != ReplyKind::Failed) std::abort();
    if (status && *status == 1 && kind != ReplyKind::Downloading) std::abort();
    if ((kind == ReplyKind::NotJson || kind == ReplyKind::Successful) && !twoHundreds) std::abort();
    if (kind == ReplyKind::NotSuccessful && twoHundreds) std::abort();
    // Success means json_parse will take the body: the same reader, again.
    if (kind == ReplyKind::Successful && (!text || !leaderboards::LnostfReply_IsJson(text))) std::abort();
    if (kind == ReplyKind::NotJson && text && leaderboards::LnostfReply_IsJson(text)) std::abort();
    return 0;
}
