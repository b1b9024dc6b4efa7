#pragma once
// The eight lights, the ambient colour and the lighting switch as scripts
// defined them; every applied shader receives them.

#include <cstdint>

struct LightTableEntry {
    float enabled = 0.0f;
    int kind = 0; // 0 directional, 1 point
    float direction[4] = {};
    float posRange[4] = {};
    float colour[4] = {}; // red, green, blue, alpha, each 0..1
};

struct LightTable {
    LightTableEntry lights[8];
    uint32_t ambient = 0xFFFFFFFFu;
    bool lighting = false;
};

LightTable& Lights_Table();
// Back to the start values (no light, white ambient, lighting off).
void Lights_Reset();
