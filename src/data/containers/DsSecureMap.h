#pragma once
// Maps saved in a form that loads back only on the machine that wrote it:
// an 80-character header derived from the machine's identifier, then the
// base64 of the map's JSON text with its terminating zero byte.

#include "core/code/BuiltinFunction.h"
#include "script/json/JsonConversion.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kSecureMapHeaderLength = 80;

// The application-specific key mixed with the machine identifier, so the
// header never exposes a hash of the raw machine id and differs from any
// other program's. A setting; the default below.
extern std::string g_SecureMapKey;
constexpr const char* kSecureMapKeyDefault = "Ostrand machine-bound map 1";

// This machine's 80 lower-case hexadecimal characters (no terminator).
std::string SecureMap_MachineHeader();
// The stored form of a map into *stored (an id naming no map stores "{ }").
// False, nothing stored, when the map's JSON text cannot be written: it
// nests too deeply or would be too long (status says which).
bool SecureMap_Encode(int mapId, std::string* stored, JsonConvertStatus* status);
// The new map of a stored form, or -1 when the header differs, a length does
// not agree with the bytes or the text is not a JSON object.
int SecureMap_Decode(const uint8_t* bytes, size_t count);

// Hands the four built-ins to the containers; call before InitDSFunctions.
void DS_InstallSecureMapBuiltins();

void F_DsMapSecureSave(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DsMapSecureLoad(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DsMapSecureSaveBuffer(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DsMapSecureLoadBuffer(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
