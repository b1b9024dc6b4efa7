#pragma once
// The name of an asset by index and asset type (0 object, 1 sprite, 2 sound,
// 3 room, 4 background, 5 path, 6 script, 7 font, 8 timeline, 10 shader,
// 11 sequence, 12 animation curve), or none when the asset does not exist.
// The resource built-ins own the full lookup; AssetNames_StandIn.cpp answers
// for the registries the assets area has until then.

const char* Asset_GetName(int index, int type);
