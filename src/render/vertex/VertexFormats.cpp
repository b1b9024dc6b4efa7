/*
 * Builds vertex formats one element at a time, files them under ids, and reverses the byte order
 * of vertex data laid out by such a format. At most one format is under construction, held by a
 * builder that the script functions share: begin allocates it, the adders append to it, and end
 * numbers it, files it and empties the builder. An adder called while no format is open reports an
 * error and changes nothing. Each element starts at the byte size the format had before it. The
 * batch is submitted before filed formats are deleted.
 */
#include "render/vertex/VertexFormats.h"

#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/error/RuntimeError.h"
#include "render/gpu/VertexBuilder.h"

#include <algorithm>
#include <utility>

class CInstance;

namespace {

struct VertexFormatBuilder {
    // Null while no format is open. The builder owns the format until vertex_format_end takes it
    // out or VertexFormat_FreeAll deletes it.
    VertexFormat* format = nullptr;
    // Doubles with each element: the first three get 1, 2 and 4, and after the 32nd the shift
    // leaves 0.
    uint32_t nextBit = 1;
};

VertexFormatBuilder& VertexFormat_Builder() {
    static VertexFormatBuilder builder;
    return builder;
}

void F_VertexFormatBegin(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    // The script receives -1 even on success, since a format gets its id only at
    // vertex_format_end.
    RValue_AssignReal(result, -1);
    if (argc != 0) {
        Error_Report("vertex_format_begin(): Illegal argument count");
        return;
    }
    VertexFormatBuilder& b = VertexFormat_Builder();
    if (b.format) {
        Error_Report("vertex_format_begin(): Can't start a new format, still creating another one.");
        return;
    }
    b.format = new VertexFormat;
    b.nextBit = 1;
}

void VertexFormat_AddFixed(const char* name, int type, int usage) {
    VertexFormatBuilder& b = VertexFormat_Builder();
    if (!b.format) {
        Error_Report("%s(): haven't started a new format.", name);
        return;
    }
    // Zero means all 32 bits are taken, so a further element would have no bit of its own in
    // elementBits.
    if (b.nextBit == 0) {
        Error_Report("%s(): Too many elements", name);
        return;
    }
    VertexFormat_AddElement(b.format, type, usage, b.nextBit);
    b.nextBit <<= 1;
}

void F_VertexFormatAddPosition(RValue*, CInstance*, CInstance*, int, RValue*) {
    VertexFormat_AddFixed("vertex_format_add_position", 2, 1);
}
void F_VertexFormatAddPosition3d(RValue*, CInstance*, CInstance*, int, RValue*) {
    VertexFormat_AddFixed("vertex_format_add_position_3d", 3, 1);
}
void F_VertexFormatAddColour(RValue*, CInstance*, CInstance*, int, RValue*) {
    VertexFormat_AddFixed("vertex_format_add_colour", 5, 2);
}
void F_VertexFormatAddNormal(RValue*, CInstance*, CInstance*, int, RValue*) {
    VertexFormat_AddFixed("vertex_format_add_normal", 3, 3);
}
void F_VertexFormatAddTexcoord(RValue*, CInstance*, CInstance*, int, RValue*) {
    VertexFormat_AddFixed("vertex_format_add_textcoord", 2, 4);
}

void F_VertexFormatAddCustom(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int type = Arg_GetInt32(args, argc, 0);
    int usage = Arg_GetInt32(args, argc, 1);
    if (type < 1 || type > 6) {
        Error_Report("vertex_format_add_custom(): illegal types");
        return;
    }
    if (usage < 1 || usage > 14) {
        Error_Report("vertex_format_add_custom(): illegal usage");
        return;
    }
    VertexFormatBuilder& b = VertexFormat_Builder();
    if (!b.format) {
        Error_Report("vertex_format_add_custom(): haven't started a new format.");
        return;
    }
    // Usages 5 and 6 become 4, the usage of the texcoord adder, and so share its numbering: a
    // texcoord followed by a custom 5 get semantic indices 0 and 1.
    if (usage == 5 || usage == 6) usage = 4;
    VertexFormat_AddElement(b.format, type, usage, b.nextBit);
    b.nextBit <<= 1;
}

void F_VertexFormatEnd(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignReal(result, -1);
    VertexFormatBuilder& b = VertexFormat_Builder();
    if (!b.format) {
        Error_Report("vertex_format_end(): Can't end format, you haven't started one yet.");
        return;
    }
    VertexFormat* format = b.format;
    // The builder lets go of the format before it is filed, so VertexFormat_FreeAll cannot delete
    // it a second time and a new begin is accepted.
    b.format = nullptr;
    format->id = VertexFormat_NextId();
    format->descriptionsBuilt = true;
    VertexFormat_File(format);
    RValue_AssignReal(result, format->id);
}

void F_VertexFormatDelete(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int id = Arg_GetInt32(args, argc, 0);
    // Vertices waiting in the batch may still refer to this format, so they go out while it
    // exists.
    VertexBuilder_Submit();
    VertexFormat_Remove(id);
}

} // namespace

int VertexFormat_TypeSize(int type) {
    switch (type) {
    case 1: return 4;
    case 2: return 8;
    case 3: return 12;
    case 4: return 16;
    case 5:
    case 6: return 4;
    default: return 0;
    }
}

void VertexFormat_AddElement(VertexFormat* format, int type, int usage, uint32_t bit) {
    VertexFormatElement element{};
    element.offset = format->byteSize;
    element.type = type;
    element.usage = usage;
    element.bit = bit;
    // Counts the earlier elements of this usage. It must run before the push, or the element would
    // count itself.
    for (const VertexFormatElement& e : format->elements)
        if (e.usage == usage) ++element.semanticIndex;
    format->elements.push_back(element);
    format->elementCount = int32_t(format->elements.size());
    format->elementBits |= bit;
    // Elements are packed without padding: a position (8 bytes), a colour (4) and a texcoord (8)
    // get offsets 0, 8 and 12, and the stride is 20.
    format->byteSize = element.offset + VertexFormat_TypeSize(type);
    if (usage >= 0 && usage < 32) format->usageMask |= 1u << usage;
}

void VertexFormat_FreeAll() {
    VertexBuilder_Submit();
    VertexFormat_ClearTable();
    VertexFormatBuilder& b = VertexFormat_Builder();
    // A format still open was never filed, so clearing the table does not reach it.
    delete b.format;
    b.format = nullptr;
}

void VertexFormat_SwapEndian(const VertexFormat& format, uint8_t* data, int64_t count, int64_t start, int64_t size,
                             bool wrap) {
    const int64_t stride = format.byteSize;
    if (!data || stride <= 0 || count <= 0) return;
    if (wrap) {
        if (size < 1) return;
        start %= size;
        // The remainder keeps the sign of start: -4 with size 100 stays -4 and becomes 96 here.
        if (start < 0) start += size;
    } else {
        if (start < 0 || start >= size) return;
        count = std::min(count, (size - start) / stride);
    }
    // Wrapping goes byte by byte, so a component may straddle the end: with size 10, the word at 8
    // swaps bytes 8 and 1, then 9 and 0.
    auto at = [&](int64_t index) -> uint8_t& { return data[wrap ? index % size : index]; };
    for (int64_t v = 0; v < count; ++v) {
        const int64_t base = start + v * stride;
        for (const VertexFormatElement& element : format.elements) {
            const int components = element.type >= 1 && element.type <= 4 ? element.type
                                   : element.type == 5 || element.type == 6 ? 1
                                                                            : 0;
            for (int c = 0; c < components; ++c) {
                const int64_t word = base + element.offset + 4 * c;
                std::swap(at(word), at(word + 3));
                std::swap(at(word + 1), at(word + 2));
            }
        }
    }
}

void VertexFormat_RegisterFunctions() {
    static const BuiltinRow kRows[] = {
        {"vertex_format_begin", F_VertexFormatBegin, 0, 0, kAnyArgumentCount},
        {"vertex_format_add_position", F_VertexFormatAddPosition, 0},
        {"vertex_format_add_position_3d", F_VertexFormatAddPosition3d, 0},
        {"vertex_format_add_colour", F_VertexFormatAddColour, 0},
        {"vertex_format_add_color", F_VertexFormatAddColour, 0},
        {"vertex_format_add_normal", F_VertexFormatAddNormal, 0},
        {"vertex_format_add_textcoord", F_VertexFormatAddTexcoord, 0},
        {"vertex_format_add_texcoord", F_VertexFormatAddTexcoord, 0},
        {"vertex_format_add_custom", F_VertexFormatAddCustom, 2},
        {"vertex_format_end", F_VertexFormatEnd, 0},
        {"vertex_format_delete", F_VertexFormatDelete, 1},
    };
    Builtin_Register(kRows);
}
