#include "data/containers/DsSecureMap.h"
#include "core/value/RValue.h"

#include "core/base/Base64.h"
#include "core/base/Sha1.h"
#include "core/code/ArgumentReaders.h"
#include "core/memory/MemoryManager.h"
#include "core/value/HeldValue.h"
#include "data/buffer/BufferTable.h"
#include "data/buffer/BufferValues.h"
#include "data/containers/DsCore.h"
#include "data/file/LoadSave.h"
#include "data/json/JsonContainers.h"
#include "data/services/MachineId.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string g_SecureMapKey = kSecureMapKeyDefault;

namespace {

void Sha1Of(const std::string& text, Sha1Context* context) {
    Sha1_Init(context);
    Sha1_Update(context, text.data(), text.size());
    Sha1_Final(context);
}

// The identifier the header is built from: the keyed digest of the machine
// id, never the machine id itself.
std::string Identifier() {
    char* machine = Platform_GetMachineId();
    Sha1Context context;
    Sha1Of(g_SecureMapKey + '\n' + (machine ? machine : "NOT SUPPORTED"), &context);
    std::free(machine);
    uint8_t digest[20];
    Sha1_GetDigestBytes(&context, digest);
    std::string hex;
    char pair[3];
    for (uint8_t byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

bool IsBase64Character(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The decoded length of well-formed padded base64, or -1.
int64_t DecodedLength(const uint8_t* text, size_t count) {
    if (count == 0 || count % 4 != 0) return -1;
    size_t padding = 0;
    if (text[count - 1] == '=') ++padding;
    if (padding && text[count - 2] == '=') ++padding;
    for (size_t i = 0; i < count - padding; ++i)
        if (!IsBase64Character(text[i])) return -1;
    return static_cast<int64_t>(count / 4 * 3 - padding);
}

} // namespace

std::string SecureMap_MachineHeader() {
    const std::string id = Identifier();
    // The inserted code and its place come from the identifier itself.
    uint32_t mix = 0;
    for (size_t i = 0; i < id.size(); ++i)
        mix = mix * 31u + static_cast<uint8_t>(id[i]) * static_cast<uint32_t>(i + 1);
    const std::string code = std::to_string(1000 + mix % 9000);
    const size_t place = (mix >> 16) % (id.size() + 1);
    Sha1Context a, b;
    Sha1Of(id.substr(0, place) + code + id.substr(place), &a);
    Sha1Of(code, &b);
    std::string header;
    char words[17];
    for (int i = 0; i < 5; ++i) {
        std::snprintf(words, sizeof words, "%08x%08x", a.intermediateHash[i], b.intermediateHash[i]);
        header += words;
    }
    return header;
}

bool SecureMap_Encode(int mapId, std::string* stored, JsonConvertStatus* status) {
    char* json = nullptr;
    // A map that cannot be written is no empty map: "{ }" in its place would
    // lose it without a word.
    if (!DS_MapToJsonText(mapId, &json, status) && *status != JsonConvertStatus::Ok) return false;
    const std::string text = json ? json : "{ }";
    MemoryManager::Free(json);
    std::string encoded((text.size() + 1 + 2) / 3 * 4 + 1, '\0');
    Base64_Encode(text.c_str(), text.size() + 1, encoded.data());
    encoded.resize(encoded.size() - 1);
    *stored = SecureMap_MachineHeader() + encoded;
    return true;
}

int SecureMap_Decode(const uint8_t* bytes, size_t count) {
    if (!bytes || count < kSecureMapHeaderLength) return -1;
    const std::string header = SecureMap_MachineHeader();
    if (std::memcmp(bytes, header.data(), kSecureMapHeaderLength) != 0) return -1;
    const uint8_t* body = bytes + kSecureMapHeaderLength;
    // The base64 text ends at the end of the bytes or at a zero byte (a
    // buffer larger than what was written into it).
    const void* zero = std::memchr(body, 0, count - kSecureMapHeaderLength);
    const size_t bodyLength =
        zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - body) : count - kSecureMapHeaderLength;
    const int64_t length = DecodedLength(body, bodyLength);
    if (length < 1) return -1;
    // Base64_Decode reads up to a terminator, which the body lacks.
    std::string text(reinterpret_cast<const char*>(body), bodyLength);
    std::string decoded(static_cast<size_t>(length), '\0');
    Base64_Decode(text.c_str(), decoded.data(), decoded.size(), false);
    // The saved text ends with its zero byte and holds no other.
    if (decoded.back() != '\0' || decoded.find('\0') != decoded.size() - 1) return -1;
    // Only a saved map is loaded: the text must be one JSON object.
    const size_t first = decoded.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || decoded[first] != '{') return -1;
    return DS_MapFromJsonText(decoded.c_str(), -1);
}

namespace {} // namespace

void F_DsMapSecureSave(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(result, 0);
    const int mapId = Arg_GetInt32(args, argc, 0);
    const char* name = Arg_GetString(args, argc, 1);
    std::string stored;
    JsonConvertStatus status = JsonConvertStatus::Ok;
    // Refused before the file is opened: what it held stays.
    if (!SecureMap_Encode(mapId, &stored, &status)) {
        JSON_ReportUnwritable("ds_map_secure_save", status);
        return;
    }
    if (!LoadSave_WriteSaveFile(name, stored.data(), stored.size()))
        LoadSave_ReportFailedSave("ds_map_secure_save", name);
}

void F_DsMapSecureSaveBuffer(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int mapId = Arg_GetInt32(args, argc, 0);
    const int bufferId = Arg_GetInt32(args, argc, 1);
    std::string stored;
    JsonConvertStatus encoded = JsonConvertStatus::Ok;
    if (!SecureMap_Encode(mapId, &stored, &encoded)) {
        JSON_ReportUnwritable("ds_map_secure_save_buffer", encoded);
        return;
    }
    // Held: an unknown buffer raises its error out of the write.
    HeldValue text;
    RValue_MakeString(&text.value, stored.c_str());
    RValue_AssignReal(result, Buffer_WriteValue(bufferId, buffer_text, &text.value));
}

void F_DsMapSecureLoad(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(result, -1);
    const std::string path = LoadSave_SavePath(Arg_GetString(args, argc, 0));
    if (path.empty()) return;
    size_t size = 0;
    char* bytes = LoadSave_ReadResolvedFile(path, &size);
    if (!bytes) return;
    const int id = SecureMap_Decode(reinterpret_cast<const uint8_t*>(bytes), size);
    MemoryManager::Free(bytes);
    RValue_AssignReal(result, id);
}

void F_DsMapSecureLoadBuffer(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(result, -1);
    IBuffer* buffer = Buffer_Get(Arg_GetInt32(args, argc, 0));
    if (!buffer || !buffer->data) return;
    const int64_t from = buffer->seekPosition;
    if (from < 0 || from >= buffer->size) return;
    RValue_AssignReal(result,
                      SecureMap_Decode(buffer->data + from, static_cast<size_t>(buffer->size - from)));
}

void DS_InstallSecureMapBuiltins() {
    static const BuiltinRow kEntries[] = {
        {"ds_map_secure_save", F_DsMapSecureSave, 2},
        {"ds_map_secure_load", F_DsMapSecureLoad, 1},
        {"ds_map_secure_save_buffer", F_DsMapSecureSaveBuffer, 2},
        {"ds_map_secure_load_buffer", F_DsMapSecureLoadBuffer, 1},
    };
    DS_SetSecureMapBuiltins(kEntries, 4);
}
