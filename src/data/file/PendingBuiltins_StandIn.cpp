// Stand-ins for the HTTP and CSV built-ins until their parts exist:
// each one reports that it is not available, so a game never mistakes a
// missing request or parse for a real answer.
#include "data/file/PendingBuiltins.h"

#include "core/error/RuntimeError.h"
#include "core/value/RValue.h"

namespace {

void Unavailable(RValue* result, const char* name) {
    result->kind = static_cast<uint32_t>(RValueKind::Real);
    result->flags = 0;
    result->real = -1.0;
    Error_Report("%s is not available in this build", name);
}

} // namespace

void F_HttpPostString(RValue* result, CInstance*, CInstance*, int, RValue*) {
    Unavailable(result, "http_post_string");
}
void F_HttpGet(RValue* result, CInstance*, CInstance*, int, RValue*) {
    Unavailable(result, "http_get");
}
void F_HttpGetFile(RValue* result, CInstance*, CInstance*, int, RValue*) {
    Unavailable(result, "http_get_file");
}
void F_HttpRequest(RValue* result, CInstance*, CInstance*, int, RValue*) {
    Unavailable(result, "http_request");
}
void F_LoadCsv(RValue* result, CInstance*, CInstance*, int, RValue*) {
    Unavailable(result, "load_csv");
}
