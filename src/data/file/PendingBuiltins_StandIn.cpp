// Stand-ins for the JSON built-ins until their part exists:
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

void F_JsonEncode(RValue* result, CInstance*, CInstance*, int, RValue*) {
    Unavailable(result, "json_encode");
}
void F_JsonDecode(RValue* result, CInstance*, CInstance*, int, RValue*) {
    Unavailable(result, "json_decode");
}
void F_JsonStringify(RValue* result, CInstance*, CInstance*, int, RValue*) {
    Unavailable(result, "json_stringify");
}
void F_JsonParse(RValue* result, CInstance*, CInstance*, int, RValue*) {
    Unavailable(result, "json_parse");
}
