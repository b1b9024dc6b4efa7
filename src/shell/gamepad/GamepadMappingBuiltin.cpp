// The mappings compiled into the runner: raw controllers that have a full
// row are presented in the common layout; the others are listed by GUID and
// name only and so stay raw until a "gamecontrollerdb.txt" or the
// environment gives them elements.
#include "shell/gamepad/GamepadMapping.h"

namespace {

// Adjacent literals join into one string, so each row needs its own "\n". Without it the next
// row's GUID would be read as an item of the row before, and having no ':' it would end that line,
// losing the second mapping. Each row must also stay within kGamepadMappingLineMax. In the first
// full row, "x:b2" sets element 2 to button 2 and "dpleft:h0.8" sets element 14 to hat 0 with mask
// 8. Some GUIDs occur twice; the lower row is added later and is the one found.
constexpr const char kBuiltinMappings[] =
    "# Windows - DINPUT\n"
    "8f0e1200000000000000504944564944,Acme,platform:Windows,x:b2,a:b0,b:b1,y:b3,back:b8,start:b9,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,dpup:h0.1,leftshoulder:b4,lefttrigger:b5,rightshoulder:b6,righttrigger:b7,leftstick:b10,rightstick:b11,leftx:a0,lefty:a1,rightx:a3,righty:a2,\n"
    "341a3608000000000000504944564944,Afterglow PS3 Controller,platform:Windows,\n"
    "ffff0000000000000000504944564944,GameStop Gamepad,platform:Windows,\n"
    "6d0416c2000000000000504944564944,Generic DirectInput Controller,platform:Windows,\n"
    "0d0f6e00000000000000504944564944,HORIPAD 4,platform:Windows,\n"
    "6d0419c2000000000000504944564944,Logitech F710 Gamepad,platform:Windows,\n"
    "88880803000000000000504944564944,PS3 Controller,platform:Windows,\n"
    "4c056802000000000000504944564944,PS3 Controller,platform:Windows,\n"
    "25090500000000000000504944564944,PS3 DualShock,platform:Windows,\n"
    "4c05c405000000000000504944564944,Sony DualShock 4,a:b1,b:b2,y:b3,x:b0,start:b9,guide:b12,back:b13,leftstick:b10,rightstick:b11,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a5,lefttrigger:a3,righttrigger:a4,platform:Windows,\n"
    "4c05cc09000000000000504944564944,Sony DualShock 4,platform:Windows,\n"
    "4c05a00b000000000000504944564944,Sony DualShock 4 Wireless Adaptor,platform:Windows,\n"
    "6d0418c2000000000000504944564944,Logitech RumblePad 2 USB,platform:Windows,\n"
    "36280100000000000000504944564944,OUYA Controller,platform:Windows,\n"
    "4f0400b3000000000000504944564944,Thrustmaster Firestorm Dual Power,platform:Windows,\n"
    "00f00300000000000000504944564944,Retro controller RetroPad,platform:Windows,\n"
    "00f0f100000000000000504944564944,Retro controller Super RetroPort,platform:Windows,\n"
    "28040140000000000000504944564944,GamePad Pro USB,platform:Windows,\n"
    "ff113133000000000000504944564944,SVEN X-PAD,platform:Windows,\n"
    "8f0e0300000000000000504944564944,Piranha xtreme,platform:Windows,\n"
    "8f0e0d31000000000000504944564944,Multilaser JS071 USB,platform:Windows,\n"
    "10080300000000000000504944564944,PS2 USB,platform:Windows,\n"
    "79000600000000000000504944564944,G-Shark GS-GP702,platform:Windows,\n"
    "4b12014d000000000000504944564944,NYKO AIRFLO,platform:Windows,\n"
    "d6206dca000000000000504944564944,PowerA Pro Ex,platform:Windows,\n"
    "a3060cff000000000000504944564944,Saitek P2500,platform:Windows,\n"
    "4f0415b3000000000000504944564944,Thrustmaster Dual Analog 3.2,platform:Windows,\n"
    "6f0e1e01000000000000504944564944,Rock Candy Gamepad for PS3,platform:Windows,\n"
    "83056020000000000000504944564944,iBuffalo USB 2-axis 8-button Gamepad,platform:Windows,\n"
    "10080100000000000000504944564944,PS1 USB,platform:Windows,\n"
    "49190204000000000000504944564944,Ipega PG-9023,platform:Windows,\n"
    "4f0423b3000000000000504944564944,Dual Trigger 3-in-1,platform:Windows,\n"
    "0d0f4900000000000000504944564944,Hatsune Miku Sho Controller,platform:Windows,\n"
    "79004318000000000000504944564944,Mayflash GameCube Controller Adapter,platform:Windows,\n"
    "79000018000000000000504944564944,Mayflash WiiU Pro Game Controller Adapter (DInput),platform:Windows,\n"
    "2509e803000000000000504944564944,Mayflash Wii Classic Controller,a:b1,b:b0,x:b3,y:b2,back:b8,guide:b10,start:b9,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,dpup:b11,dpdown:b13,dpleft:b12,dpright:b14,leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:b6,righttrigger:b7,platform:Windows,\n"
    "300f1001000000000000504944564944,Saitek P480 Rumble Pad,platform:Windows,\n"
    "10280900000000000000504944564944,8Bitdo SFC30 GamePad,platform:Windows,\n"
    "63252305000000000000504944564944,USB Vibration Joystick (BM),platform:Windows,\n"
    "20380900000000000000504944564944,8Bitdo NES30 PRO Wireless,platform:Windows,\n"
    "02200090000000000000504944564944,8Bitdo NES30 PRO USB,platform:Windows,\n"
    "ff113133000000000000504944564944,Gembird JPD-DualForce,platform:Windows,\n"
    "341a0108000000000000504944564944,EXEQ RF USB Gamepad 8206,platform:Windows,\n"
    "c0111352000000000000504944564944,Battalife Joystick,platform:Windows,\n"
    "100801e5000000000000504944564944,NEXT Classic USB Game Controller,platform:Windows,\n"
    "79000600000000000000504944564944,NGS Phantom,platform:Windows,\n"
    "7e050920000000000000504944564944,Nintendo Switch Pro Controller,platform:Windows,\n";

} // namespace

// GamepadMapping_LoadStartup parses this text before the file and the environment variable, so a
// mapping from either with the same GUID and platform hides the row here. Hiding is total: a
// lookup returns one mapping and does not merge elements, so a replacement row has to list every
// control it wants. The "#" line is skipped and the other 47 are added. Rows with just a platform
// item still become mappings, for which HasElements returns false.
const char* GamepadMapping_BuiltinText() {
    // The array is constant and lives for the whole run, so callers must not free it, unlike the
    // text GamepadMapping_LoadFile gets from its readers. It is zero-terminated, which the strlen
    // in GamepadMapping_LoadStartup relies on.
    return kBuiltinMappings;
}
