/*
 * Gathers the script-facing file, ini, HTTP, JSON, zip and CSV functions into one constant table
 * and hands it to the built-in registry. Each row ties a script name to its handler and argument
 * numbers, while the handlers themselves are declared in the included headers. The single entry
 * point prepares the binary and text file slots first and registers the table afterwards.
 */
#include "data/file/FileBuiltins.h"

#include "core/code/BuiltinRegistry.h"
#include "data/file/CrossOriginBuiltins.h"
#include "data/file/FileSlots.h"
#include "data/file/FileSystemBuiltins.h"
#include "data/file/IniBuiltins.h"
#include "data/http/HttpBuiltins.h"
#include "data/json/JsonBuiltins.h"
#include "data/misc/CsvLoad.h"

namespace {

// The order is part of the runtime's interface: compiled code reaches
// built-ins by table index.
const BuiltinRow kFileBuiltins[] = {
    {"file_bin_open", F_FileBinOpen, 2},
    {"file_bin_rewrite", F_FileBinRewrite, 1},
    {"file_bin_close", F_FileBinClose, 1},
    {"file_bin_position", F_FileBinPosition, 1},
    {"file_bin_size", F_FileBinSize, 1},
    {"file_bin_seek", F_FileBinSeek, 2},
    {"file_bin_read_byte", F_FileBinReadByte, 1},
    {"file_bin_write_byte", F_FileBinWriteByte, 2},
    {"file_text_open_from_string", F_FileTextOpenFromString, 1},
    {"file_text_open_read", F_FileTextOpenRead, 1},
    {"file_text_open_write", F_FileTextOpenWrite, 1},
    {"file_text_open_append", F_FileTextOpenAppend, 1},
    {"file_text_close", F_FileTextClose, 1},
    {"file_text_read_string", F_FileTextReadString, 1},
    {"file_text_read_real", F_FileTextReadReal, 1},
    {"file_text_readln", F_FileTextReadln, 1},
    {"file_text_eof", F_FileTextEof, 1},
    {"file_text_eoln", F_FileTextEoln, 1},
    {"file_text_write_string", F_FileTextWriteString, 2},
    {"file_text_write_real", F_FileTextWriteReal, 2},
    {"file_text_writeln", F_FileTextWriteln, 1},
    {"file_exists", F_FileExists, 1},
    {"file_delete", F_FileDelete, 1},
    {"file_rename", F_FileRename, 2},
    {"file_copy", F_FileCopy, 2},
    {"directory_exists", F_DirectoryExists, 1},
    {"directory_create", F_DirectoryCreate, 1},
    {"directory_destroy", F_DirectoryDestroy, 1},
    {"file_find_first", F_FileFindFirst, 2},
    {"file_find_next", F_FileFindNext, 0},
    {"file_find_close", F_FileFindClose, 0},
    {"file_attributes", F_FileAttributes, 2, 1, 2},
    {"filename_name", F_FilenameName, 1},
    {"filename_path", F_FilenamePath, 1},
    {"filename_dir", F_FilenameDir, 1},
    {"filename_drive", F_FilenameDrive, 1},
    {"filename_ext", F_FilenameExt, 1},
    {"filename_change_ext", F_FilenameChangeExt, 2},
    {"parameter_count", F_ParameterCount, 0},
    {"parameter_string", F_ParameterString, 1},
    {"environment_get_variable", F_EnvironmentGetVariable, 1},
    {"ini_open_from_string", F_IniOpenFromString, 1},
    {"ini_open", F_IniOpen, 1},
    {"ini_close", F_IniClose, 0},
    {"ini_read_string", F_IniReadString, 3},
    {"ini_read_real", F_IniReadReal, 3},
    {"ini_write_string", F_IniWriteString, 3},
    {"ini_write_real", F_IniWriteReal, 3},
    {"ini_key_exists", F_IniKeyExists, 2},
    {"ini_section_exists", F_IniSectionExists, 1},
    {"ini_key_delete", F_IniKeyDelete, 2},
    {"ini_section_delete", F_IniSectionDelete, 1},
    {"http_post_string", F_HttpPostString, 2},
    {"http_get", F_HttpGet, 1},
    {"http_get_file", F_HttpGetFile, 2},
    {"http_request", F_HttpRequest, 4},
    {"http_get_request_crossorigin", F_HttpGetRequestCrossorigin, 0},
    {"http_set_request_crossorigin", F_HttpSetRequestCrossorigin, 1},
    {"json_encode", F_JsonEncode, 1},
    {"json_decode", F_JsonDecode, 1},
    {"json_stringify", F_JsonStringify, 1, 0, kAnyArgumentCount},
    {"json_parse", F_JsonParse, 1},
    {"zip_unzip", F_ZipUnzip, 2},
    {"load_csv", F_LoadCsv, 1},
};
// Pins the row count at compile time, because a row added or dropped in the middle shifts the
// index of each row after it. Removing the third row, for example, would make index 2 reach
// file_bin_position instead of file_bin_close. The check sees only the count: swapping two rows
// still compiles, so their order has to be kept by hand.
static_assert(sizeof kFileBuiltins / sizeof kFileBuiltins[0] == 64);

} // namespace

// Both slot tables are set up before the registry learns of the handlers, so no file built-in can
// be looked up while its slots are still unprepared.
void InitFileFunctions() {
    File_InitBinarySlots();
    File_InitTextSlots();
    // Only the array itself is passed, with no separate count and no end marker in the table, so
    // kFileBuiltins has to stay a true array and not become a pointer.
    Builtin_Register(kFileBuiltins);
}
