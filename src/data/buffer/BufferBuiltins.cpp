/*
 * Implements the script functions for buffers and registers them by name. A typical function reads
 * its arguments, finds the buffer by id in the shared table, raises an error if there is none, and
 * leaves the real work to the buffer object. Functions that make a buffer return its new id, or -1
 * when they fail. Most of the others write their result only if they have something to return.
 * InitBufferFunctions sets up the table before it registers the functions that depend on it.
 */
#include "data/buffer/BufferBuiltins.h"

#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "core/value/ValueConversion.h"
#include "data/buffer/BufferAsync.h"
#include "data/buffer/BufferFileAccess.h"
#include "data/buffer/BufferTable.h"
#include "data/buffer/BufferValues.h"
#include "data/buffer/RenderServices.h"
#include "data/file/LoadSave.h"

#include <algorithm>
#include <cinttypes>

namespace {

// What a missing argument reads as.
const RValue kMissing = {{0.0}, 0, static_cast<uint32_t>(RValueKind::Unset)};

// Returns a pointer into args, or to the shared unset value when args is null or too short. The
// index is not checked for being negative, so pass constants of 0 and up.
const RValue* ValueArg(const RValue* args, int argc, int index) {
    return args && index < argc ? &args[index] : &kMissing;
}

int IntArg(const RValue* args, int argc, int index) {
    return Arg_GetInt32(args, argc, index);
}

void SetBuiltinReal(RValue* result, double value) {
    result->Free();
    BufferValue_SetReal(result, value);
}

// Stores the truth value as the number 1.0 or 0.0 and marks the kind as Bool last, after the real
// has been stored.
void SetBool(RValue* result, bool value) {
    result->Free();
    BufferValue_SetReal(result, value ? 1.0 : 0.0);
    result->kind = static_cast<uint32_t>(RValueKind::Bool);
}

// The buffer of the id argument; "Illegal Buffer Index %d" when there is none.
IBuffer* BufferArg(const RValue* args, int argc, int index) {
    // Callers must test for null and return, as the code does not count on Error_Report to end the
    // call.
    const int id = IntArg(args, argc, index);
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer) Error_Report("Illegal Buffer Index %d", id);
    return buffer;
}

// The id of an argument of a kind that may name a buffer, without reports.
bool QuietId(const RValue* value, int* id) {
    // Numbers are converted and strings parsed; any other kind is refused before a conversion that
    // could complain about it. This lets buffer_exists take any value at all.
    switch (value->Kind()) {
    case RValueKind::Real:
    case RValueKind::Bool:
    case RValueKind::Int32:
    case RValueKind::Int64:
        *id = RValue_ToInt32(value);
        return true;
    case RValueKind::String:
        return String_ToInt32(RValue_GetCString(value), id);
    default:
        return false;
    }
}

// Both ends are allowed, and powers of two are not required by this test: 3 passes.
bool AlignmentInRange(int alignment) {
    return alignment >= 1 && alignment <= 1024;
}

// Bytes of a run of vertices; false when the product passes what a buffer holds.
bool RunBytes(int64_t vertexSize, int64_t count, int* bytes) {
    // Multiplied in 64 bits, because 36 bytes times 100,000,000 vertices is 3,600,000,000, more
    // than an int holds. Only the vertex size is tested for being positive; callers must have
    // ruled out a count of zero or less. On false, bytes is left unchanged.
    const int64_t n = vertexSize * count;
    if (vertexSize <= 0 || n > kBufferMaxSize) return false;
    *bytes = static_cast<int>(n);
    return true;
}

} // namespace

// A size of 0 is accepted, and the type goes to Buffer_Create without a check here. Each early
// return leaves the -1 set at the start.
void buffer_create(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetBuiltinReal(result, -1);
    const int size = IntArg(args, argc, 0);
    const int type = IntArg(args, argc, 1);
    const int alignment = IntArg(args, argc, 2);
    if (size < 0) {
        Error_Report("buffer_create: Illegal size %d", size);
        return;
    }
    if (!AlignmentInRange(alignment)) {
        Error_Report("buffer_create: Illegal alignment size %d", alignment);
        return;
    }
    SetBuiltinReal(result, Buffer_Create(size, type, alignment));
}

void buffer_delete(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int id = IntArg(args, argc, 0);
    IBuffer* buffer = Buffer_Get(id);
    // Deleting an id that has no buffer is silently ignored, unlike the other functions that
    // change a buffer.
    if (!buffer) return;
    // A positive count means something still needs the buffer, such as a load queued by
    // buffer_load_async, which finds it by id when it is polled.
    if (buffer->referenceCount > 0) {
        Error_Report("Cannot delete buffer, it's in use by %d others", buffer->referenceCount);
        return;
    }
    Buffer_Delete(id);
}

void buffer_write(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetBuiltinReal(result, -1);
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (!buffer) return;
    const int type = IntArg(args, argc, 1);
    // The script receives whatever code WriteValue returns. A missing third argument is passed on
    // as an unset value.
    SetBuiltinReal(result, buffer->WriteValue(type, ValueArg(args, argc, 2)));
}

void buffer_read(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetBuiltinReal(result, 0);
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (!buffer) return;
    const int type = IntArg(args, argc, 1);
    // On success ReadValue has already put the value in result.
    if (buffer->ReadValue(type, result) == kBufferOk) return;
    // A failed read may leave a marker number in result, so it has to be examined before the next
    // line replaces it with 0. The kind is tested first, because the real field means nothing for
    // other kinds. Only a read outside the buffer raises an error; other failures quietly return
    // 0.
    const bool outside = result->Kind() == RValueKind::Real && result->real == kBufferReadOutside;
    SetBuiltinReal(result, 0);
    if (outside) Error_Report("Attempting to read from outside the buffer, returning 0");
}

// Takes the offset before the type and passes an explicit position, where buffer_write gives none.
// The return value of Poke is dropped, so the script gets no code back.
void buffer_poke(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (!buffer) return;
    const int offset = IntArg(args, argc, 1);
    const int type = IntArg(args, argc, 2);
    buffer->Poke(offset, type, ValueArg(args, argc, 3));
}

// Hands result straight to Peek with no default set first; a bad id leaves it as the caller passed
// it.
void buffer_peek(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (!buffer) return;
    const int offset = IntArg(args, argc, 1);
    const int type = IntArg(args, argc, 2);
    buffer->Peek(offset, type, result);
}

void buffer_seek(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetBuiltinReal(result, -1);
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (!buffer) return;
    const int base = IntArg(args, argc, 1);
    const int offset = IntArg(args, argc, 2);
    // Returns what Seek returns, so -1 from this function can also mean that the id was bad.
    SetBuiltinReal(result, buffer->Seek(base, offset));
}

void buffer_save(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetBuiltinReal(result, 0);
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (!buffer) return;
    const char* name = Arg_GetString(args, argc, 1);
    // The result is 0 whether or not the write worked; a failure shows only through the report.
    if (!buffer->Save(name, 0, -1)) LoadSave_ReportFailedSave("buffer_save", name);
}

// Offset and size reach Save as the script gave them, while buffer_save_async clamps its range
// before copying.
void buffer_save_ext(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (!buffer) return;
    const char* name = Arg_GetString(args, argc, 1);
    const int offset = IntArg(args, argc, 2);
    const int size = IntArg(args, argc, 3);
    if (!buffer->Save(name, offset, size)) LoadSave_ReportFailedSave("buffer_save_ext", name);
}

void buffer_load(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetBuiltinReal(result, -1);
    const char* name = Arg_GetString(args, argc, 0);
    // The length is checked before a buffer is made, so an oversized file is turned away without
    // reading it. Failures here go to the debug console and return -1 instead of raising an error.
    const int64_t length = BufferFile_Length(name);
    if (length > kBufferMaxSize) {
        g_DebugConsole->Output("ERROR!!! :: File %s is too large for buffer_load(): %" PRId64
                               " bytes, a buffer holds at most %" PRId64 "\n",
                               name, length, kBufferMaxSize);
        return;
    }
    // The new buffer is not in the table until Buffer_Add, so on failure it is deleted directly
    // and no id is used up.
    IBuffer* buffer = new Buffer_Standard();
    if (!buffer->Load(name, 0, -1, 0)) {
        delete buffer;
        g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s for buffer_load()\n", name);
        return;
    }
    SetBuiltinReal(result, Buffer_Add(buffer));
}

void buffer_load_ext(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (!buffer) return;
    const char* name = Arg_GetString(args, argc, 1);
    // Reads from the start of the file with length -1, as buffer_load does, but places the bytes
    // at the given offset of an existing buffer. The outcome of Load is not passed on.
    buffer->Load(name, 0, -1, IntArg(args, argc, 2));
}

// The arguments run source offset, source length, destination offset, in the same order as Load
// takes them.
void buffer_load_partial(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (!buffer) return;
    const char* name = Arg_GetString(args, argc, 1);
    const int sourceOffset = IntArg(args, argc, 2);
    const int sourceLength = IntArg(args, argc, 3);
    const int destinationOffset = IntArg(args, argc, 4);
    buffer->Load(name, sourceOffset, sourceLength, destinationOffset);
}

// The result is set to 0 only after a copy; each error path leaves it as it was. The source id is
// checked first, so two bad ids report only the source.
void buffer_copy(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int sourceId = IntArg(args, argc, 0);
    const int sourceOffset = IntArg(args, argc, 1);
    const int size = IntArg(args, argc, 2);
    const int destinationId = IntArg(args, argc, 3);
    const int destinationOffset = IntArg(args, argc, 4);
    IBuffer* source = Buffer_Get(sourceId);
    if (!source) {
        Error_Report("Illegal Source Buffer Index %d", sourceId);
        return;
    }
    IBuffer* destination = Buffer_Get(destinationId);
    if (!destination) {
        Error_Report("Illegal Destination Buffer Index %d", destinationId);
        return;
    }
    // Compares the looked-up pointers, so CopyTo only ever gets two distinct buffers from here.
    if (source == destination) {
        Error_Report("Source and Destination buffers can't be the same");
        return;
    }
    source->CopyTo(sourceOffset, size, destination, destinationOffset);
    SetBuiltinReal(result, 0);
}

void buffer_exists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    int id = -1;
    // Looks up the table only when the value could be read as an id. A value of another kind gives
    // false and no error.
    SetBool(result, QuietId(ValueArg(args, argc, 0), &id) && Buffer_Get(id));
}

// A bad id gives -1 without an error, unlike buffer_get_size, which reports it.
void buffer_get_type(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    int id = -1;
    IBuffer* buffer = QuietId(ValueArg(args, argc, 0), &id) ? Buffer_Get(id) : nullptr;
    SetBuiltinReal(result, buffer ? buffer->type : -1);
}

void buffer_get_alignment(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    int id = -1;
    IBuffer* buffer = QuietId(ValueArg(args, argc, 0), &id) ? Buffer_Get(id) : nullptr;
    SetBuiltinReal(result, buffer ? buffer->alignment : -1);
}

void buffer_fill(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (!buffer) return;
    const int offset = IntArg(args, argc, 1);
    const int type = IntArg(args, argc, 2);
    // The script passes the value before the size, so the size is argument 4 and the value
    // argument 3, while Fill wants size before type and value.
    const int size = IntArg(args, argc, 4);
    buffer->Fill(offset, size, type, ValueArg(args, argc, 3), -1, true);
}

// The -1 remains only when BufferArg found no buffer and has already reported it.
void buffer_get_size(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetBuiltinReal(result, -1);
    if (IBuffer* buffer = BufferArg(args, argc, 0)) SetBuiltinReal(result, buffer->size);
}

void buffer_tell(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetBuiltinReal(result, -1);
    // Reads the position without moving it.
    if (IBuffer* buffer = BufferArg(args, argc, 0)) SetBuiltinReal(result, buffer->seekPosition);
}

void buffer_resize(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (!buffer) return;
    buffer->Resize(IntArg(args, argc, 1));
}

// This function, the other two checksums and buffer_base64_encode share one shape: offset and size
// go unchecked to the buffer, which writes the answer into result. With a bad id, result is not
// touched.
void buffer_md5(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (!buffer) return;
    const int offset = IntArg(args, argc, 1);
    buffer->MD5(result, offset, IntArg(args, argc, 2));
}

void buffer_sha1(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (!buffer) return;
    const int offset = IntArg(args, argc, 1);
    buffer->SHA1(result, offset, IntArg(args, argc, 2));
}

void buffer_crc32(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (!buffer) return;
    const int offset = IntArg(args, argc, 1);
    buffer->CRC32(result, offset, IntArg(args, argc, 2));
}

void buffer_base64_encode(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (!buffer) return;
    const int offset = IntArg(args, argc, 1);
    buffer->Base64Encode(result, offset, IntArg(args, argc, 2));
}

void buffer_base64_decode(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetBuiltinReal(result, -1);
    const char* text = Arg_GetString(args, argc, 0);
    // Follows the same pattern as buffer_load: the buffer is owned here until Buffer_Add, and text
    // that cannot be decoded deletes it and returns -1 without an error.
    IBuffer* buffer = new Buffer_Standard();
    if (!buffer->Base64Decode(text, 0, -1)) {
        delete buffer;
        return;
    }
    SetBuiltinReal(result, Buffer_Add(buffer));
}

// Decodes into an existing buffer from the given offset. Whether it worked is not passed on to the
// script.
void buffer_base64_decode_ext(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (!buffer) return;
    const char* text = Arg_GetString(args, argc, 1);
    buffer->Base64Decode(text, IntArg(args, argc, 2), -1);
}

// Needs a type only, so no buffer is looked up.
void buffer_sizeof(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetBuiltinReal(result, Buffer_SizeOf(IntArg(args, argc, 0)));
}

void buffer_get_address(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (!buffer) return;
    // Releases the old value before its fields are overwritten one by one, as a string held there
    // would otherwise be lost. The pointer given out is the buffer's own memory, not a copy, and
    // it raises no reference count, so it must not be used once the buffer is deleted.
    result->Free();
    result->ptr = buffer->data;
    result->flags = 0;
    result->kind = static_cast<uint32_t>(RValueKind::Pointer);
}

void buffer_get_surface(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (!buffer) return;
    const int surface = IntArg(args, argc, 1);
    const int offset = IntArg(args, argc, 2);
    if (!BufferSurface_Exists(surface)) {
        Error_Report("surface does not exist %d", surface);
        return;
    }
    // GetSurface takes no offset, so the seek position carries it. The call therefore moves the
    // position that buffer_tell reports.
    buffer->Seek(buffer_seek_start, offset);
    buffer->GetSurface(surface);
}

void buffer_set_surface(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (!buffer) return;
    const int surface = IntArg(args, argc, 1);
    const int offset = IntArg(args, argc, 2);
    if (!BufferSurface_Exists(surface)) {
        Error_Report("surface does not exist %d", surface);
        return;
    }
    // Here the offset is passed directly, with no seek beforehand as in buffer_get_surface.
    buffer->SetSurface(surface, offset);
}

void buffer_create_from_vertex_buffer(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetBuiltinReal(result, -1);
    const VertexBuffer* vertices = VertexBuffer_Get(IntArg(args, argc, 0));
    const int type = IntArg(args, argc, 1);
    const int alignment = IntArg(args, argc, 2);
    // Must come before the tests below, which all read through this pointer.
    if (!vertices) {
        Error_Report("buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist.");
        return;
    }
    if (vertices->frozen) {
        Error_Report("buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer.");
        return;
    }
    // A format id of -1 stands for no format, so it is not looked up. A missing format then gets
    // the same error as a vertex buffer with no vertices or no data.
    const VertexFormat* format = vertices->formatId == -1 ? nullptr : VertexFormat_Get(vertices->formatId);
    if (vertices->vertexCount <= 0 || !format || !vertices->data) {
        Error_Report("buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer.");
        return;
    }
    if (!AlignmentInRange(alignment)) {
        Error_Report("buffer_create_from_vertex_buffer: Illegal alignment size");
        return;
    }
    int bytes = 0;
    // A run that is too large leaves the id at -1, so it ends in the same error as a failed
    // creation. For example, 100 vertices of 24 bytes ask for 2400 bytes.
    const int id = RunBytes(format->byteSize, vertices->vertexCount, &bytes)
                       ? Buffer_Create(bytes, type, alignment)
                       : -1;
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer) {
        Error_Report("buffer_create_from_vertex_buffer: Error occurred created buffer");
        return;
    }
    // The buffer was created with exactly this many bytes, so the copy starts at 0 and needs
    // neither growing nor wrapping.
    IBuffer_CopyFromMemory(buffer, vertices->data, bytes, 0, bytes, 0, false, false, false);
    SetBuiltinReal(result, id);
}

// Like buffer_create_from_vertex_buffer, but for a run of vertices starting at first. A start
// outside the data is an error, while a count that runs past the end is cut short.
void buffer_create_from_vertex_buffer_ext(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetBuiltinReal(result, -1);
    const VertexBuffer* vertices = VertexBuffer_Get(IntArg(args, argc, 0));
    const int type = IntArg(args, argc, 1);
    const int alignment = IntArg(args, argc, 2);
    const int first = IntArg(args, argc, 3);
    int count = IntArg(args, argc, 4);
    if (!vertices) {
        Error_Report("buffer_create_from_vertex_buffer_ext: Specified vertex buffer doesn't exist.");
        return;
    }
    if (vertices->frozen) {
        Error_Report("buffer_create_from_vertex_buffer_ext: Can't create buffer from frozen vertex buffer.");
        return;
    }
    if (vertices->vertexCount <= 0 || vertices->formatId == -1 || !vertices->data) {
        Error_Report("buffer_create_from_vertex_buffer_ext: Can't create buffer from empty vertex buffer.");
        return;
    }
    if (!AlignmentInRange(alignment)) {
        Error_Report("buffer_create_from_vertex_buffer_ext: Illegal alignment size");
        return;
    }
    if (count <= 0) {
        Error_Report("buffer_create_from_vertex_buffer_ext: Specified number of verts invalid.");
        return;
    }
    if (first < 0 || first >= vertices->vertexCount) {
        Error_Report("buffer_create_from_vertex_buffer_ext: Specified start vertex out of range.");
        return;
    }
    // Of 100 vertices, first 90 and count 50 leave 10. The range test on first above guarantees
    // that at least one vertex remains and that the subtraction cannot go negative.
    count = std::min(count, vertices->vertexCount - first);
    const VertexFormat* format = VertexFormat_Get(vertices->formatId);
    if (!format || format->byteSize <= 0) {
        Error_Report("buffer_create_from_vertex_buffer_ext: vertex format is invalid.");
        return;
    }
    int bytes = 0;
    const int id = RunBytes(format->byteSize, count, &bytes) ? Buffer_Create(bytes, type, alignment) : -1;
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer) {
        Error_Report("buffer_create_from_vertex_buffer: Error occurred created buffer");
        return;
    }
    // The start is widened to 64 bits before it is multiplied, for the same reason as in RunBytes.
    // With 24-byte vertices, first 90 begins at byte 2160.
    IBuffer_CopyFromMemory(buffer, vertices->data + static_cast<int64_t>(first) * format->byteSize, bytes, 0,
                           bytes, 0, false, false, false);
    SetBuiltinReal(result, id);
}

// Copies a run of vertices into an existing buffer, using the same range rules as the _ext
// creation function. All checks come before the copy, so an error leaves the destination
// unchanged.
void buffer_copy_from_vertex_buffer(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const VertexBuffer* vertices = VertexBuffer_Get(IntArg(args, argc, 0));
    const int first = IntArg(args, argc, 1);
    int count = IntArg(args, argc, 2);
    const int destinationId = IntArg(args, argc, 3);
    const int destinationOffset = IntArg(args, argc, 4);
    if (!vertices) {
        Error_Report("buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index");
        return;
    }
    if (vertices->frozen) {
        Error_Report("buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer.");
        return;
    }
    if (vertices->vertexCount <= 0 || vertices->formatId == -1 || !vertices->data) {
        Error_Report("buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer.");
        return;
    }
    if (count <= 0) {
        Error_Report("buffer_copy_from_vertex_buffer: Specified number of verts invalid.");
        return;
    }
    if (first < 0 || first >= vertices->vertexCount) {
        Error_Report("buffer_copy_from_vertex_buffer: Specified start vertex out of range.");
        return;
    }
    // Cut to the vertices that exist before the byte count is worked out, so the copy cannot read
    // past the vertex data.
    count = std::min(count, vertices->vertexCount - first);
    const VertexFormat* format = VertexFormat_Get(vertices->formatId);
    int bytes = 0;
    if (!format || !RunBytes(format->byteSize, count, &bytes)) {
        Error_Report("buffer_copy_from_vertex_buffer: vertex format is invalid.");
        return;
    }
    IBuffer* destination = Buffer_Get(destinationId);
    if (!destination) {
        Error_Report("buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index");
        return;
    }
    // The flags follow the destination's type: growing for buffer_grow, wrapping for buffer_wrap.
    // An empty wrap buffer has no bytes to wrap around in, so its size is tested too.
    IBuffer_CopyFromMemory(destination, vertices->data + static_cast<int64_t>(first) * format->byteSize,
                           bytes, 0, bytes, destinationOffset, destination->type == buffer_grow,
                           destination->type == buffer_wrap && destination->size > 0, false);
}

void buffer_compress(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetBuiltinReal(result, -1);
    IBuffer* buffer = Buffer_Get(IntArg(args, argc, 0));
    if (!buffer) {
        Error_Report("Error in buffer_compress(): Illegal Buffer Index");
        return;
    }
    const int offset = IntArg(args, argc, 1);
    const int size = IntArg(args, argc, 2);
    int length = 0;
    uint8_t* block = buffer->Compress(offset, size, &length);
    // No block means no new buffer: the script gets -1 and no error is raised.
    if (!block) return;
    // The result is a new buffer with the source's type and alignment. The block is handed on and
    // must not be freed here afterwards.
    SetBuiltinReal(result, Buffer_CreateFromMemory(block, length, true, buffer->type, buffer->alignment));
}

void buffer_decompress(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetBuiltinReal(result, -1);
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (!buffer) return;
    int length = 0;
    uint8_t* block = buffer->Decompress(&length);
    // An output of no bytes counts as a failure too. The block is released on this path because it
    // is not handed to a new buffer.
    if (!block || length <= 0) {
        MemoryManager::Free(block);
        return;
    }
    SetBuiltinReal(result, Buffer_CreateFromMemory(block, length, true, buffer->type, buffer->alignment));
}

void InitBufferFunctions() {
    // The table comes first, as the functions registered below look their buffers up in it.
    Buffer_InitTable();
    // The number in each row is how many arguments the function reads, so it must change along
    // with the function's code. The async functions in these rows are defined in BufferAsync.cpp.
    static const BuiltinRow kEntries[] = {
        {"buffer_create", buffer_create, 3},
        {"buffer_delete", buffer_delete, 1},
        {"buffer_write", buffer_write, 3},
        {"buffer_read", buffer_read, 2},
        {"buffer_poke", buffer_poke, 4},
        {"buffer_peek", buffer_peek, 3},
        {"buffer_seek", buffer_seek, 3},
        {"buffer_save", buffer_save, 2},
        {"buffer_save_ext", buffer_save_ext, 4},
        {"buffer_load", buffer_load, 1},
        {"buffer_load_ext", buffer_load_ext, 3},
        {"buffer_load_partial", buffer_load_partial, 5},
        {"buffer_save_async", buffer_save_async, 4},
        {"buffer_load_async", buffer_load_async, 4},
        {"buffer_async_group_begin", buffer_async_group_begin, 1},
        {"buffer_async_group_end", buffer_async_group_end, 0},
        {"buffer_async_group_option", buffer_async_group_option, 2},
        {"buffer_copy", buffer_copy, 5},
        {"buffer_exists", buffer_exists, 1},
        {"buffer_get_type", buffer_get_type, 1},
        {"buffer_get_alignment", buffer_get_alignment, 1},
        {"buffer_fill", buffer_fill, 5},
        {"buffer_get_size", buffer_get_size, 1},
        {"buffer_tell", buffer_tell, 1},
        {"buffer_resize", buffer_resize, 2},
        {"buffer_md5", buffer_md5, 3},
        {"buffer_sha1", buffer_sha1, 3},
        {"buffer_crc32", buffer_crc32, 3},
        {"buffer_base64_encode", buffer_base64_encode, 3},
        {"buffer_base64_decode", buffer_base64_decode, 1},
        {"buffer_base64_decode_ext", buffer_base64_decode_ext, 3},
        {"buffer_sizeof", buffer_sizeof, 1},
        {"buffer_get_address", buffer_get_address, 1},
        {"buffer_get_surface", buffer_get_surface, 3},
        {"buffer_set_surface", buffer_set_surface, 3},
        {"buffer_create_from_vertex_buffer", buffer_create_from_vertex_buffer, 3},
        {"buffer_create_from_vertex_buffer_ext", buffer_create_from_vertex_buffer_ext, 5},
        {"buffer_copy_from_vertex_buffer", buffer_copy_from_vertex_buffer, 5},
        {"buffer_compress", buffer_compress, 3},
        {"buffer_decompress", buffer_decompress, 1},
    };
    Builtin_Register(kEntries);
}
