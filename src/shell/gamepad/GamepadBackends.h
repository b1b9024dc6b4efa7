#pragma once
#include <cstdint>

// The two pad layers that fill the gamepad slots: the Xbox-type pads
// (slots 0..3) and the raw controllers (slots 4..11).

// Pads: the layer is started while the built-ins register.
void XInput_Load();
bool XInput_IsLoaded();
// The once-per-run notice of a missing pad layer.
void XInput_WarnMissing();
// Slot table of 4 + n, the pads in 0..3, the raw controllers' pool after.
void Gamepad_CreateSlots(int rawSlots);
void XInput_Rescan();
void XInput_Poll();
void XInput_Release();

// Raw controllers.
void DInput_CreateDevicePool();
// Pool devices into the raw controllers, then pool device k into slot 4 + k.
void DInput_AssignSlots(int n);
void DInput_Init();
void DInput_Rescan();
void DInput_Poll();
void DInput_Release();
// Hat bits of a point-of-view angle (hundredths of a degree clockwise from
// up; low 16 bits 0xFFFF centred).
int DInput_HatBits(uint32_t pov);
