// The events of obj_titlescreen: the scrolling title, its three-row menu and
// the experience flags in "playerexperience.ini".

#include "core/code/VariableAccess.h"
#include "core/code/VariableSlot.h"
#include "core/value/ValueOperators.h"
#include "module/GameFunctions.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"
#include "world/events/EventDispatch.h"

#include <string>

namespace {

// Runs a title screen in two phases: the view slides down until vsp reaches kTitleMenuY, and from
// then on the mouse picks one of three rows. Create reads the saved flags, sets the labels and
// starts the music. Step moves the view and handles the choice, and the draw event shows what Step
// left in fadein, vsp, finalflash, optsel and timer. Step and draw test vsp against the same
// constant, so the menu cannot be clicked in a phase where it is not drawn.
constexpr double kTitleMenuY = 2160;
constexpr int kTitleGirlObject = 3;

void TitleScreen_CallTexts(KXObjectBase* self, int f, std::initializer_list<const char*> texts) {
    // Sized in full before the loop because pointers holds addresses of its elements; growing the
    // vector later would leave those addresses dangling.
    std::vector<RValue> values(texts.size());
    std::vector<RValue*> pointers;
    size_t i = 0;
    for (const char* t : texts) {
        RValue_MakeUndefined(&values[i]);
        game::String(&values[i], t);
        pointers.push_back(&values[i++]);
    }
    RValue result;
    RValue_MakeUndefined(&result);
    game::CallList(self, self, &result, f, pointers);
    result.Free();
    // The arguments are released only after the call, which reads them through the pointers.
    for (RValue& v : values)
        v.Free();
}

// ini_read_real / ini_write_real: section and key, then a real.
double TitleScreen_Ini(KXObjectBase* self, int f, const char* key, double value) {
    // One argument list serves both functions: value is the default returned for a missing key
    // when reading, and the number stored when writing. The section is "a" in both cases, so a
    // flag written here is found again by the same key.
    RValue section, name, number, result;
    RValue_MakeUndefined(&section);
    RValue_MakeUndefined(&name);
    RValue_MakeUndefined(&result);
    game::String(&section, "a");
    game::String(&name, key);
    RValue_MakeReal(&number, value);
    game::Call(self, self, &result, f, {&section, &name, &number});
    // ini_write_real gives nothing to read.
    const double d = result.Kind() == RValueKind::Undefined ? 0 : game::ToReal(result);
    result.Free();
    section.Free();
    name.Free();
    return d;
}

// Writes one element of self's text array; index is the menu row, the same number that optsel
// holds and the draw loop counts through.
void TitleScreen_SetText(KXObjectBase* self, int index, const char* text) {
    RValue value;
    RValue_MakeUndefined(&value);
    game::String(&value, text);
    Variable_SetValueOnObject(self, game::VariableId(game::kVar_text), index, &value);
    value.Free();
}

} // namespace

RValue* qvl_Object_obj_titlescreen_Create_0(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                            RValue**) {
    CompiledFrame frame("qvl_Object_obj_titlescreen_Create_0", self, result);
    frame.SetLine(1);
    TitleScreen_CallTexts(self, game::kFn_ini_open, {"playerexperience.ini"});
    frame.SetLine(2);
    // With no file or no such key the default 0 comes back, so a first run starts with both flags
    // at 0.
    game::SetGlobalReal(game::kVar_title, TitleScreen_Ini(self, game::kFn_ini_read_real, "title", 0));
    frame.SetLine(3);
    game::SetGlobalReal(game::kVar_start, TitleScreen_Ini(self, game::kFn_ini_read_real, "start", 0));
    frame.SetLine(4);
    game::CallDrop(self, self, game::kFn_ini_close, {});
    frame.SetLine(5);
    game::SetSelfReal(self, game::kVar_fadein, 1);
    game::SetSelfReal(self, game::kVar_vsp, 0);
    frame.SetLine(6);
    // Only the file is changed, not the global: during the first run start stays 0, and the next
    // Create reads 1. The file was closed after reading, so it has to be opened again for the
    // write, and ini_close is what saves it.
    if (game::Equal(game::GlobalReal(game::kVar_start), 0)) {
        TitleScreen_CallTexts(self, game::kFn_ini_open, {"playerexperience.ini"});
        TitleScreen_Ini(self, game::kFn_ini_write_real, "start", 1);
        game::CallDrop(self, self, game::kFn_ini_close, {});
    }
    frame.SetLine(7);
    game::SetSelfReal(self, game::kVar_optsel, 0);
    frame.SetLine(8);
    TitleScreen_SetText(self, 0, "Play");
    TitleScreen_SetText(self, 1, "QV48 Login");
    TitleScreen_SetText(self, 2, "Music: ON");
    frame.SetLine(9);
    game::SetSelfReal(self, game::kVar_timer, 0);
    // -1 marks a flash that has not been started; Step replaces it on reaching the menu.
    game::SetSelfReal(self, game::kVar_finalflash, -1);
    frame.SetLine(10);
    // Kept as the call gives it: without audio that is undefined, not a number.
    RValue music = game::Invoke(self, self, game::kFn_audio_play_sound, {game::Num(0), game::Num(1), game::Num(1)});
    // Step needs this value later to stop the sound or change its gain.
    game::SetSelf(self, game::kVar_music, &music);
    music.Free();
    frame.SetLine(11);
    // Must agree with the "Music: ON" label set above, since Step toggles the volume and the label
    // separately, each from its own current state.
    game::SetGlobalReal(game::kVar_music_volume, 1);
    game::SetGlobalReal(game::kVar_Deaths, 0);
    return result;
}

RValue* qvl_Object_obj_titlescreen_Step_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_titlescreen_Step_0", self, result);
    frame.SetLine(1);
    game::SetSelfReal(self, game::kVar_fadein, game::SelfReal(self, game::kVar_fadein) - 0.01);
    frame.SetLine(2);
    const double vsp = game::SelfReal(self, game::kVar_vsp);
    // The scroll speeds up as it goes: from 0 the first step gives 0.5, the second 1.00125, and
    // the end is reached after about 989 steps. The clamp makes vsp land on exactly kTitleMenuY,
    // which the equality tests here and in the draw event depend on.
    game::SetSelfReal(self, game::kVar_vsp,
                      game::CallReals(self, self, game::kFn_clamp, {vsp + (vsp / 400 + 0.5), 0, kTitleMenuY}));
    frame.SetLine(3);
    RValue camera;
    RValue_MakeUndefined(&camera);
    Variable_GetValueFromObject(self, game::VariableId(game::kVar_view_camera), 0, &camera, false, false);
    game::CallDrop(self, self, game::kFn_camera_set_view_pos,
                    {game::ToReal(camera), 0, game::SelfReal(self, game::kVar_vsp)});
    camera.Free();
    frame.SetLine(4);
    if (game::Equal(game::SelfReal(self, game::kVar_vsp), kTitleMenuY)) {
        // Starts the flash once. The value goes from -1 to 1, drops to 0.98 in the same step and
        // fades to about 0 over 50 steps. It stops there, well away from -1, so it does not start
        // again.
        if (game::Equal(game::SelfReal(self, game::kVar_finalflash), -1))
            game::SetSelfReal(self, game::kVar_finalflash, 1);
        if (game::Above(game::SelfReal(self, game::kVar_finalflash), 0))
            game::SetSelfReal(self, game::kVar_finalflash, game::SelfReal(self, game::kVar_finalflash) - 0.02);
        frame.SetLine(5);
        RValue one;
        RValue_MakeReal(&one, 1);
        Variable_SetValueOnId(kTitleGirlObject, game::VariableId(game::kVar_image_alpha), kVariableNoIndex, &one);
        frame.SetLine(6);
        // Rows are 100 high and the first begins 200 below kTitleMenuY, matching the 200 + 100 * i
        // of the draw event. A mouse_y of 2480 gives floor(3.2) = 3, minus 2 is row 1. The clamp
        // sends heights above or below the menu to the nearest row, and the horizontal position is
        // not tested, so one row is selected at all times.
        const double row = game::CallReals(
            self, self, game::kFn_floor, {(game::SelfReal(self, game::kVar_mouse_y) - kTitleMenuY) / 100});
        game::SetSelfReal(self, game::kVar_optsel, game::CallReals(self, self, game::kFn_clamp, {row - 2, 0, 2}));
        frame.SetLine(7);
        // The button is asked only in the branch whose row matches.
        if (game::Equal(game::SelfReal(self, game::kVar_optsel), 0) &&
            game::CallReals(self, self, game::kFn_mouse_check_button_pressed, {1}) > 0.5) {
            // The room changes only after the running event has ended, so the music is still
            // stopped by the lines below.
            game::CallDrop(self, self, game::kFn_room_goto, {1});
            RValue music = game::Undefined();
            game::GetSelf(self, game::kVar_music, &music);
            RValue stopped = game::Invoke(self, self, game::kFn_audio_stop_sound, {music});
            stopped.Free();
        }
        frame.SetLine(8);
        if (game::Equal(game::SelfReal(self, game::kVar_optsel), 1) &&
            game::CallReals(self, self, game::kFn_mouse_check_button_pressed, {1}) > 0.5) {
            RValue callback, scope, ignored;
            // The callback is handed over as a function's id in a real, and the scope is left
            // undefined.
            RValue_MakeReal(&callback, game::FunctionId(game::kFn_authorized));
            RValue_MakeUndefined(&scope);
            RValue_MakeUndefined(&ignored);
            game::Call(self, self, &ignored, game::kFn_qv48_oauth2_authorize, {&callback, &scope});
            ignored.Free();
        }
        frame.SetLine(9);
        if (game::Equal(game::SelfReal(self, game::kVar_optsel), 2) &&
            game::CallReals(self, self, game::kFn_mouse_check_button_pressed, {1}) > 0.5) {
            // Anything above 0.5 counts as on, so the volume switches between exactly 0 and 1. The
            // gain call below spreads the change over 100 milliseconds.
            const double volume = game::GlobalReal(game::kVar_music_volume) > 0.5 ? 0 : 1;
            game::SetGlobalReal(game::kVar_music_volume, volume);
            RValue music = game::Undefined();
            game::GetSelf(self, game::kVar_music, &music);
            RValue gained = game::Invoke(self, self, game::kFn_audio_sound_gain,
                                         {music, game::Num(volume), game::Num(100)});
            gained.Free();
            bool on = false;
            // The callback only compares the label; the new text is written after it returns, when
            // no pointer into the array is in use.
            game::WithSelfElement(self, game::kVar_text, 2, [&](RValue* label) {
                RValue musicOn = game::Str("Music: ON");
                on = RValue_Compare(label, &musicOn, g_MathEpsilon, false) == 0;
                musicOn.Free();
            });
            TitleScreen_SetText(self, 2, on ? "Music: OFF" : "Music: ON");
        }
    }
    frame.SetLine(10);
    // Adds pi/60, one full turn in 120 steps. It runs during the scroll too, so the menu's motion
    // starts at whatever phase the timer has by then.
    game::SetSelfReal(self, game::kVar_timer, game::SelfReal(self, game::kVar_timer) + 0.0523598775598299);
    return result;
}

// Runs while the space key is held and skips the scroll. Step's clamp keeps vsp at this end value,
// so the flash and the menu follow as they do after a full scroll.
RValue* qvl_Object_obj_titlescreen_Keyboard_32(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                               RValue**) {
    CompiledFrame frame("qvl_Object_obj_titlescreen_Keyboard_32", self, result);
    frame.SetLine(1);
    game::SetSelfReal(self, game::kVar_vsp, kTitleMenuY);
    return result;
}

RValue* qvl_Object_obj_titlescreen_Draw_64(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_titlescreen_Draw_64", self, result);
    frame.SetLine(1);
    game::CallDrop(self, self, game::kFn_draw_set_colour, {0});
    // The black cover starts opaque and thins by 0.01 a step, reaching 0 after about 100 steps.
    game::CallDrop(self, self, game::kFn_draw_set_alpha, {game::SelfReal(self, game::kVar_fadein)});
    game::CallDrop(self, self, game::kFn_draw_rectangle, {0, 0, 1280, 720, 0});
    frame.SetLine(2);
    game::CallDrop(self, self, game::kFn_draw_set_colour, {0xffffff});
    game::CallDrop(self, self, game::kFn_draw_set_alpha, {game::SelfReal(self, game::kVar_finalflash)});
    game::CallDrop(self, self, game::kFn_draw_rectangle, {0, 0, 1280, 720, 0});
    frame.SetLine(3);
    // Drawing alpha stays set after the event, so it is restored before the early return below;
    // otherwise later drawing would inherit the flash's alpha.
    game::CallDrop(self, self, game::kFn_draw_set_alpha, {1});
    if (!game::Equal(game::SelfReal(self, game::kVar_vsp), kTitleMenuY)) return result;
    frame.SetLine(4);
    game::CallDrop(self, self, game::kFn_draw_set_halign, {0});
    game::CallDrop(self, self, game::kFn_draw_set_font, {1});
    const double timer = game::SelfReal(self, game::kVar_timer);
    for (int i = 0; i < 3; ++i) {
        frame.SetLine(5);
        game::WithSelfElement(self, game::kVar_text, i, [&](RValue* label) {
            RValue x, y, ignored;
            RValue_MakeUndefined(&ignored);
            // The selected row gets two grey copies circling its label at radius 10, drawn first
            // so that the black text covers them. Swapping sine and cosine sends them round in
            // opposite directions: at timer 0, row 0 has copies at (50, 210) and (60, 200).
            if (game::Equal(i, game::SelfReal(self, game::kVar_optsel))) {
                game::CallDrop(self, self, game::kFn_draw_set_colour, {0x808080});
                const double s = game::CallReals(self, self, game::kFn_sin, {timer});
                const double c = game::CallReals(self, self, game::kFn_cos, {timer});
                RValue_MakeReal(&x, 50 + s * 10);
                RValue_MakeReal(&y, 200 + 100 * i + c * 10);
                game::Call(self, self, &ignored, game::kFn_draw_text, {&x, &y, label});
                RValue_MakeReal(&x, 50 + c * 10);
                RValue_MakeReal(&y, 200 + 100 * i + s * 10);
                game::Call(self, self, &ignored, game::kFn_draw_text, {&x, &y, label});
            }
            frame.SetLine(6);
            // Set again for each row, because the selected one leaves the colour grey.
            game::CallDrop(self, self, game::kFn_draw_set_colour, {0});
            RValue_MakeReal(&x, 50);
            RValue_MakeReal(&y, 200 + 100 * i);
            game::Call(self, self, &ignored, game::kFn_draw_text, {&x, &y, label});
            ignored.Free();
        });
    }
    frame.SetLine(7);
    // Shares the labels' timer, so the sprite moves between y 138 and 162 in the same 120-step
    // cycle.
    game::CallDrop(self, self, game::kFn_draw_sprite,
                    {17, 0, 640, 150 + game::CallReals(self, self, game::kFn_cos, {timer}) * 12});
    return result;
}

RValue* qvl_Object_obj_titlescreen_PreCreate_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int,
                                               RValue**) {
    CompiledFrame frame("qvl_Object_obj_titlescreen_PreCreate_0", self, result);
    Event_PerformInherited(static_cast<CInstance*>(self), static_cast<CInstance*>(other));
    return result;
}
