#pragma once
// Maps and lists to JSON and back: json_encode and json_decode build on
// these, and so do the machine-bound map files and the HTTP response maps.
// Nested maps and lists travel as values carrying the nested-container
// marks; every operation here holds DsMutex.

#include "script/json/JsonConversion.h"

class CDS_Map;
class CDS_List;

// Installs the conversion of marked values into the script layer's walk;
// every entry point below does it, so callers need not.
void JSON_InstallContainerHook();

// The map's entries in its own order: string keys as member names, other
// keys by their text form; values through the walk. The map itself is not
// stamped. nullptr when status is not Ok.
JsonValue* JSON_FromMap(CDS_Map* map, JsonConvertStatus* status = nullptr);
// The same inside a walk that is already under way, and a list's items in
// index order (only ever inside a walk).
JsonValue* JSON_FromMap(JsonConversion& walk, CDS_Map* map);
JsonValue* JSON_FromList(JsonConversion& walk, CDS_List* list);

// A new map / list filled from a JSON object / array (nested containers get
// their ids first), stored under a new id, which is returned (-1 when no id
// can be had).
int JSON_ToNewMap(JsonValue* object);
int JSON_ToNewList(JsonValue* array);
// Adds each member (an existing key keeps its value).
void JSON_FillMap(JsonValue* object, CDS_Map* map);
// Appends each element of value, or of its member key when key is given.
void JSON_FillList(JsonValue* value, const char* key, CDS_List* list);

// The map's JSON text replaces *text (a memory-manager block, freed and
// replaced; null accepted). False, *text unchanged, when the map does not
// exist or cannot be written; status (optional) is then Ok only when there
// is no such map.
bool DS_MapToJsonText(int id, char** text, JsonConvertStatus* status = nullptr);
// Reports a value the JSON text form cannot carry through Error_Report:
// "<name>: the value nests containers more than N levels deep" or
// "<name>: the value's JSON text would be too long".
void JSON_ReportUnwritable(const char* name, JsonConvertStatus status);
// Parses text: -1 on a parse error; with a negative id a new map whose id is
// returned; else the existing map id is filled and -1 returned.
int DS_MapFromJsonText(const char* text, int id);
