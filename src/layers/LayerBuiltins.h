#pragma once
// The layer, element and tilemap built-ins, registered as one group.

void LayerBuiltins_Register();
