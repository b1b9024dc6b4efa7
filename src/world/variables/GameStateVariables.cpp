// Score, lives and health with their switches and captions, the cursor, the
// mouse and keyboard state, frame timing and the wall clock.
#include "core/base/Timing.h"
#include "core/services/EventContext.h"
#include "data/misc/DateBuiltins.h"
#include "script/text/UTF8.h"
#include "world/events/EventDispatch.h"
#include "world/input/InputState.h"
#include "world/run/RunState.h"
#include "world/variables/BuiltinVariableFamilies.h"
#include "world/variables/FamilySupport.h"

#include <string>

namespace {

// Connects script variables to the run state, the input layer and the clocks. A getter fetches the
// live value and writes it to out; a setter converts the script value with one of the
// Variable_Rule functions, or takes its text, and stores the result. Nothing is cached here: the
// state lives in Run_State() or behind the IO, window, timing and date calls. Setters return true
// even when they ignore a value. Writing lives or health can also run event handlers before the
// setter returns, so the state may have changed again by then.
constexpr int kEventNoMoreLives = 6;
constexpr int kEventNoMoreHealth = 9;

bool ReadCaption(RValue* out, const std::string& caption) {
    RValue_MakeString(out, caption.c_str());
    return true;
}

// A string's text becomes the caption; another kind empties it.
bool WriteCaption(RValue* value, std::string& caption) {
    // A string value without text counts as no caption and takes the clearing branch too.
    if (value->Kind() == RValueKind::String && value->str)
        caption = value->str->Text();
    else
        caption.clear();
    return true;
}

// The UTF-8 form of one code point (invalid ones as U+FFFD).
std::string EncodeUtf8(int code) {
    // The range tests run on the signed value, before the cast, so -1 and 0xD800 both become
    // 0xFFFD while 0x10FFFF passes unchanged.
    const uint32_t c =
        code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ? 0xFFFD : uint32_t(code);
    // Four bytes hold the longest UTF-8 form of a code point up to 0x10FFFF, which the check above
    // guarantees. UTF8_PutChar moves end past what it wrote, so no terminator is needed: 0xE9
    // gives the two bytes C3 A9.
    char bytes[4];
    char* end = bytes;
    UTF8_PutChar(&end, c);
    return std::string(bytes, end);
}

} // namespace

bool GV_Score(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, Run_State().score);
}

bool SV_Score(KXObjectBase*, int, RValue* value) {
    // A plain store: unlike lives and health, no score value raises an event.
    Run_State().score = Variable_RuleNearest(value);
    return true;
}

bool GV_Lives(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, Run_State().lives);
}

bool SV_Lives(KXObjectBase*, int, RValue* value) {
    const int lives = Variable_RuleNearest(value);
    RunState& state = Run_State();
    // The old count has to be taken before the store, because the event depends on the crossing
    // and not on the new value alone.
    const int old = state.lives;
    // Stored first, so the handlers read the new value.
    state.lives = lives;
    // Fires only when the count drops from above 0 to below 1: 1 to 0 and 3 to -2 do, 0 to -1 does
    // not. A handler that writes lives re-enters this setter with the stored value as its old one,
    // so setting 0 again inside the handler does not fire a second time.
    if (old > 0 && lives < 1) PerformEventAll(kEventOther, kEventNoMoreLives);
    return true;
}

bool GV_Health(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, Run_State().health);
}

bool SV_Health(KXObjectBase*, int, RValue* value) {
    const double health = Variable_RuleReal(value);
    RunState& state = Run_State();
    const double old = state.health;
    // Stored ahead of the event for the same reason as lives: a handler must see the new health,
    // and a nested write must compare against it.
    state.health = health;
    // Health is kept as a real, so the limit is 0 and not 1: going from 100 to 0.5 raises nothing,
    // going from 0.5 to 0 raises the event.
    if (old > 0.0 && health <= 0.0) PerformEventAll(kEventOther, kEventNoMoreHealth);
    return true;
}

bool GV_ShowScore(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, Run_State().showScore ? 1 : 0);
}

bool SV_ShowScore(KXObjectBase*, int, RValue* value) {
    Run_State().showScore = Variable_RuleFlagAtLeast1(value);
    // Set on each write, whichever value is written, so a script that chose to hide the score can
    // be told from one that never touched the switch.
    Run_State().showScoreSet = true;
    return true;
}

bool GV_ShowLives(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, Run_State().showLives ? 1 : 0);
}

bool SV_ShowLives(KXObjectBase*, int, RValue* value) {
    Run_State().showLives = Variable_RuleFlagAtLeast1(value);
    return true;
}

bool GV_ShowHealth(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, Run_State().showHealth ? 1 : 0);
}

bool SV_ShowHealth(KXObjectBase*, int, RValue* value) {
    Run_State().showHealth = Variable_RuleFlagAtLeast1(value);
    return true;
}

bool GV_CaptionScore(KXObjectBase*, int, RValue* out) {
    return ReadCaption(out, Run_State().captionScore);
}

bool SV_CaptionScore(KXObjectBase*, int, RValue* value) {
    return WriteCaption(value, Run_State().captionScore);
}

bool GV_CaptionLives(KXObjectBase*, int, RValue* out) {
    return ReadCaption(out, Run_State().captionLives);
}

bool SV_CaptionLives(KXObjectBase*, int, RValue* value) {
    return WriteCaption(value, Run_State().captionLives);
}

bool GV_CaptionHealth(KXObjectBase*, int, RValue* out) {
    return ReadCaption(out, Run_State().captionHealth);
}

bool SV_CaptionHealth(KXObjectBase*, int, RValue* value) {
    return WriteCaption(value, Run_State().captionHealth);
}

bool GV_CursorSprite(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, Run_State().cursorSprite);
}

bool SV_CursorSprite(KXObjectBase*, int, RValue* value) {
    Run_State().cursorSprite = Variable_RuleNearest(value);
    return true;
}

bool GV_MouseX(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, Window_GetDeviceMouseX(0));
}

bool GV_MouseY(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, Window_GetDeviceMouseY(0));
}

bool GV_MouseButton(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, IO_GetMouseButton(0));
}

bool SV_MouseButton(KXObjectBase*, int, RValue* value) {
    const int button = Variable_RuleNearest(value);
    // Values outside 1 to 3 are dropped and the present button stays, so writing 0 or -1 does not
    // clear it.
    if (button >= 1 && button <= 3) IO_SetMouseButton(button, 0);
    return true;
}

bool GV_MouseLastbutton(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, IO_GetMouseLastButton(0));
}

bool SV_MouseLastbutton(KXObjectBase*, int, RValue* value) {
    const int button = Variable_RuleNearest(value);
    // Same limits as for the current button: a value outside 1 to 3 leaves the last button as it
    // was.
    if (button >= 1 && button <= 3) IO_SetMouseLastButton(button, 0);
    return true;
}

bool GV_KeyboardKey(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, IO_GetKey());
}

bool SV_KeyboardKey(KXObjectBase*, int, RValue* value) {
    const int key = Variable_RuleNearest(value);
    // The upper bound is exclusive: kInputKeyCount itself is already ignored, and the current key
    // then stays.
    if (key >= 0 && key < kInputKeyCount) IO_SetKey(key);
    return true;
}

bool GV_KeyboardLastkey(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, IO_GetLastKey());
}

bool SV_KeyboardLastkey(KXObjectBase*, int, RValue* value) {
    IO_SetLastKey(Variable_RuleNearest(value));
    return true;
}

bool GV_KeyboardLastchar(KXObjectBase*, int, RValue* out) {
    const int character = IO_GetLastChar();
    // Code 0 means no character and reads as an empty string instead of an encoded zero byte. The
    // temporary string made by EncodeUtf8 lives until the end of this statement, so its pointer is
    // good for this call only.
    RValue_MakeString(out, character == 0 ? "" : EncodeUtf8(character).c_str());
    return true;
}

bool SV_KeyboardLastchar(KXObjectBase*, int, RValue* value) {
    // Another kind leaves the last character alone, whereas a caption would be emptied by it.
    if (value->Kind() != RValueKind::String) return true;
    const char* text = value->str ? value->str->Text() : "";
    // Takes one byte: "Abc" stores 65, and an empty text stores its terminator 0, which the getter
    // gives back as an empty string. The unsigned cast keeps bytes above 127 from becoming
    // negative.
    IO_SetLastChar(static_cast<unsigned char>(text[0]));
    return true;
}

bool GV_KeyboardString(KXObjectBase*, int, RValue* out) {
    const char* text = IO_GetKeyboardString();
    RValue_MakeString(out, text ? text : "");
    return true;
}

bool SV_KeyboardString(KXObjectBase*, int, RValue* value) {
    // A value that is no string, or a string without text, is handed on as null.
    IO_SetKeyboardString(value->Kind() == RValueKind::String && value->str ? value->str->Text() : nullptr);
    return true;
}

bool GV_Fps(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, Run_State().fps);
}

bool GV_FpsReal(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, double(Run_State().fpsReal));
}

bool GV_DeltaTime(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, double(Run_State().deltaTime));
}

bool GV_CurrentTime(KXObjectBase*, int, RValue* out) {
    // The division happens in the clock's own type; only the quotient is turned into a double.
    return Variable_ReadNumber(out, double(Timing_Time() / 1000));
}

bool GV_CurrentYear(KXObjectBase*, int, RValue* out) {
    // The year is stored as an offset from 1900: 124 reads as 2024.
    return Variable_ReadNumber(out, Date_GetNow().year + 1900);
}

bool GV_CurrentMonth(KXObjectBase*, int, RValue* out) {
    // Months are stored from 0, so January, stored as 0, reads as 1. The day below needs no such
    // shift.
    return Variable_ReadNumber(out, Date_GetNow().month + 1);
}

bool GV_CurrentDay(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, Date_GetNow().day);
}

bool GV_CurrentWeekday(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, Date_GetNow().weekday);
}

bool GV_CurrentHour(KXObjectBase*, int, RValue* out) {
    // Each part of the date and time asks Date_GetNow for itself, so parts read one after another
    // can belong to different moments: an hour read at 10:59 and a minute read at 11:00 combine to
    // 10:00.
    return Variable_ReadNumber(out, Date_GetNow().hour);
}

bool GV_CurrentMinute(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, Date_GetNow().minute);
}

bool GV_CurrentSecond(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, Date_GetNow().second);
}
