#pragma once
// The constant lookup of asset_get_index: an asset name first, then the
// newest constant of that exact name from the constants table
// (core/code/ConstantTable.h).

struct RValue;

// Writes the asset's index (a script's id) or the constant's value into
// out; false, out untouched, when neither knows the name.
bool Code_Constant_Find(const char* name, RValue* out);

// The newest constant of that exact name (constants table only).
bool ConstantTable_FindNewest(const char* name, RValue* out);
