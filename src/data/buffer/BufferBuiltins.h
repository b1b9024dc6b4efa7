#pragma once
// The buffer built-ins: scripts' view of the buffer table and the buffer
// operations. Each checks its id and arguments, reports misuse through
// Error_Report and calls the buffer.

#include "core/code/BuiltinFunction.h"

// Creates the "Buffer_Alloc" lock and registers the buffer built-ins. The
// asynchronous save and load group (buffer_save_async, buffer_load_async,
// buffer_async_group_begin, buffer_async_group_end,
// buffer_async_group_option) sits between buffer_load_partial and
// buffer_copy in the registration order (BufferAsync.h).
void InitBufferFunctions();

#define BUFFER_BUILTIN(name)                                                                                 \
    void name(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
BUFFER_BUILTIN(buffer_create);
BUFFER_BUILTIN(buffer_delete);
BUFFER_BUILTIN(buffer_write);
BUFFER_BUILTIN(buffer_read);
BUFFER_BUILTIN(buffer_poke);
BUFFER_BUILTIN(buffer_peek);
BUFFER_BUILTIN(buffer_seek);
BUFFER_BUILTIN(buffer_save);
BUFFER_BUILTIN(buffer_save_ext);
BUFFER_BUILTIN(buffer_load);
BUFFER_BUILTIN(buffer_load_ext);
BUFFER_BUILTIN(buffer_load_partial);
BUFFER_BUILTIN(buffer_copy);
BUFFER_BUILTIN(buffer_exists);
BUFFER_BUILTIN(buffer_get_type);
BUFFER_BUILTIN(buffer_get_alignment);
BUFFER_BUILTIN(buffer_fill);
BUFFER_BUILTIN(buffer_get_size);
BUFFER_BUILTIN(buffer_tell);
BUFFER_BUILTIN(buffer_resize);
BUFFER_BUILTIN(buffer_md5);
BUFFER_BUILTIN(buffer_sha1);
BUFFER_BUILTIN(buffer_crc32);
BUFFER_BUILTIN(buffer_base64_encode);
BUFFER_BUILTIN(buffer_base64_decode);
BUFFER_BUILTIN(buffer_base64_decode_ext);
BUFFER_BUILTIN(buffer_sizeof);
BUFFER_BUILTIN(buffer_get_address);
BUFFER_BUILTIN(buffer_get_surface);
BUFFER_BUILTIN(buffer_set_surface);
BUFFER_BUILTIN(buffer_create_from_vertex_buffer);
BUFFER_BUILTIN(buffer_create_from_vertex_buffer_ext);
BUFFER_BUILTIN(buffer_copy_from_vertex_buffer);
BUFFER_BUILTIN(buffer_compress);
BUFFER_BUILTIN(buffer_decompress);
#undef BUFFER_BUILTIN
