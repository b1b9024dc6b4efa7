// obj_Player's draw and GUI draw events.

#include "core/code/VariableAccess.h"
#include "core/code/VariableSlot.h"
#include "core/value/MathEpsilon.h"
#include "core/value/ValueConversion.h"
#include "core/value/ValueOperators.h"
#include "module/GameFunctions.h"
#include "objects/SharedBehaviours.h"
#include "objects/PlayerScore.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"

#include <array>
#include <initializer_list>

namespace {

// Draws the player with the held item in the world, then the whole screen layer: speech box,
// health bar, death screen, five item slots, score and a black fade. Small helpers fetch an
// instance variable, compare or print it, and free the temporary. The two events share nothing
// directly but read the same select and inventory variables, so the item in hand matches the
// highlighted slot. Colour, alpha, font and alignment are global drawing state, so the order of
// the setter calls decides how each later shape looks. The screen layer also advances the death
// and fade counters once per draw.
constexpr int kPlayerDrawCaptainObject = 11;
constexpr double kPlayerDrawWhite = 16777215;
constexpr double kPlayerDrawGrey = 8421504;
// GameMaker colours keep red in the low byte, so 255 is full red with no green or blue.
constexpr double kPlayerDrawRed = 255;

// The held-item switch: its case strings are made once, on the first draw
// that reaches it, and given back at exit, last entry first.
class PlayerDraw_ItemCases {
public:
    // The order is a contract: Find returns an index into this list, and the draw event uses that
    // index for kHeldSprites and for its test of items 1 to 3. Insert or move a name only together
    // with those.
    static constexpr std::array<const char*, 6> kNames = {"coconut", "spear", "plank", "katana", "fullheal", "book"};

    PlayerDraw_ItemCases() {
        for (size_t i = 0; i < kNames.size(); ++i) {
            RValue_MakeUndefined(&m_cases[i]);
            RValue_MakeString(&m_cases[i], kNames[i]);
        }
    }
    ~PlayerDraw_ItemCases() {
        // The test runs before the decrement, so the unsigned index goes 5 down to 0 and the loop
        // ends without using a wrapped value.
        for (size_t i = m_cases.size(); i-- > 0;)
            m_cases[i].Free();
    }
    // The destructor frees the entries, so copying is barred to leave one object responsible for
    // releasing them.
    PlayerDraw_ItemCases(const PlayerDraw_ItemCases&) = delete;
    PlayerDraw_ItemCases& operator=(const PlayerDraw_ItemCases&) = delete;

    // The case number of the first entry equal to value, -1 for none.
    int Find(const RValue& value) const {
        for (size_t i = 0; i < m_cases.size(); ++i)
            if (RValue_Compare(&value, &m_cases[i], g_MathEpsilon, false) == 0) return int(i);
        return -1;
    }

private:
    std::array<RValue, 6> m_cases{};
};

const PlayerDraw_ItemCases& PlayerDraw_Cases() {
    static const PlayerDraw_ItemCases cases; // the initialisation is guarded
    return cases;
}

// Sets out to undefined before the lookup, so it holds a definite value when GetSelf receives it.
// The caller frees the result.
void PlayerDraw_Get(KXObjectBase* self, int v, RValue* out) {
    RValue_MakeUndefined(out);
    game::GetSelf(self, v, out);
}

// The three-way comparison as compiled code's "greater than" uses it.
bool PlayerDraw_SelfAbove(KXObjectBase* self, int v, double number) {
    RValue value;
    PlayerDraw_Get(self, v, &value);
    const RValue against = game::Num(number);
    // Only a strictly positive result counts, so a health of exactly 0 is not above 0.
    const bool above = RValue_Compare(&value, &against, g_MathEpsilon, true) > 0;
    value.Free();
    return above;
}

bool PlayerDraw_SelfEquals(KXObjectBase* self, int v, double number) {
    RValue value;
    PlayerDraw_Get(self, v, &value);
    const RValue against = game::Num(number);
    const bool equal = RValue_Compare(&value, &against, g_MathEpsilon, false) == 0;
    value.Free();
    return equal;
}

bool PlayerDraw_Truth(const RValue& value) {
    return RValue_ToBool(&value);
}

bool PlayerDraw_SelfTrue(KXObjectBase* self, int v) {
    RValue value;
    PlayerDraw_Get(self, v, &value);
    const bool on = PlayerDraw_Truth(value);
    value.Free();
    return on;
}

// Element index of the array instance variable v, as compiled code indexes
// it: a value that holds no array or an index outside it reports.
void PlayerDraw_Element(KXObjectBase* self, int v, int index, RValue* out) {
    RValue array;
    PlayerDraw_Get(self, v, &array);
    RValue_MakeUndefined(out);
    RValue* element = array.ArrayElement(index);
    // With no element, or when the lookup hands back the value itself instead of an entry, out
    // stays undefined. The copy must come before the array is freed, because element was obtained
    // from it.
    if (element && element != &array) out->CopyFrom(element);
    array.Free();
}

void PlayerDraw_Text(KXObjectBase* self, double x, double y, RValue text) {
    RValue r = game::Invoke(self, self, game::kFn_draw_text, {game::Num(x), game::Num(y), text});
    r.Free();
}

// Wraps a C string for the overload above; the death screen's messages come through here, while
// the speech, slot numbers and score pass an RValue directly.
void PlayerDraw_Text(KXObjectBase* self, double x, double y, const char* text) {
    PlayerDraw_Text(self, x, y, game::Str(text));
}

} // namespace

RValue* qvl_Object_obj_Player_Draw_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_Player_Draw_0", self, result);
    frame.SetLine(1);
    game::CallDrop(self, other, game::kFn_draw_set_colour, {kPlayerDrawWhite});
    frame.SetLine(2);
    game::CallDrop(self, other, game::kFn_draw_self, {});
    frame.SetLine(3);
    // At zero health or below the player sprite is still drawn, but no held item.
    if (!PlayerDraw_SelfAbove(self, game::kVar_player_health, 0)) return result;
    frame.SetLine(4);
    RValue select;
    PlayerDraw_Get(self, game::kVar_select, &select);
    // select serves directly as the inventory index. The screen layer shows indices 1 to 5 under
    // those same numbers.
    const int slot = RValue_ToInt32(&select);
    select.Free();
    RValue held;
    PlayerDraw_Element(self, game::kVar_inventory, slot, &held);
    const int item = PlayerDraw_Cases().Find(held);
    held.Free();
    // An unlisted item gives -1, which has to leave here before it could index kHeldSprites.
    if (item < 0) return result;
    const double x = game::SelfReal(self, game::kVar_x);
    const double y = game::SelfReal(self, game::kVar_y);
    // Sprites of coconut, spear, plank, katana, full heal and book.
    static constexpr int kHeldSprites[] = {5, 26, 3, 6, 10, 9};
    const int sprite = kHeldSprites[item];
    // Spear, plank and katana are drawn at full size, pushed out and turned along the aim. The
    // other items sit at the player's position, unrotated and at half size.
    if (item == 1 || item == 2 || item == 3) {
        frame.SetLine(8);
        const double jab = game::SelfReal(self, game::kVar_attack_jab);
        const double aim = game::SelfReal(self, game::kVar_aim_angle);
        // Turns the jab distance and the aim in degrees into an offset. With jab 10 and aim 0 the
        // item moves 10 to the right; with aim 90 it moves 10 up, since y grows downwards.
        const double thrustX = x + game::CallReals(self, other, game::kFn_lengthdir_x, {jab, aim});
        const double thrustY = y + game::CallReals(self, other, game::kFn_lengthdir_y, {jab, aim});
        // The rotation trails the aim by 45 degrees: an aim of 45 draws the sprite unrotated, so
        // art pointing up and right lines up with the aim.
        game::CallDrop(self, other, game::kFn_draw_sprite_ext,
                       {double(sprite), 0, thrustX, thrustY, 1, 1, aim - 45, kPlayerDrawWhite, 1});
    } else {
        frame.SetLine(6);
        game::CallDrop(self, other, game::kFn_draw_sprite_ext,
                       {double(sprite), 0, x, y, 0.5, 0.5, 0, kPlayerDrawWhite, 1});
    }
    return result;
}

RValue* qvl_Object_obj_Player_Draw_64(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_Player_Draw_64", self, result);
    frame.SetLine(1);
    RValue playing = game::Invoke(self, self, game::kFn_audio_is_playing, {game::Num(10)});
    const bool opening = PlayerDraw_Truth(playing);
    playing.Free();
    // The speech box is left out while sound 10 plays or while lore equals 7. lore is read only
    // once the sound is found not to be playing.
    if (!opening && !PlayerDraw_SelfEquals(self, game::kVar_lore, 7)) {
        frame.SetLine(2);
        game::CallDrop(self, self, game::kFn_draw_set_colour, {kPlayerDrawGrey});
        game::CallDrop(self, self, game::kFn_draw_set_alpha, {1});
        frame.SetLine(3);
        // Added to every y of the box and its text, so they move up and down as one; of the
        // pointer, only the captain's end ignores it.
        const double bob = game::SelfReal(self, game::kVar_textsin);
        const double camx = game::SelfReal(self, game::kVar_camx);
        const double camy = game::SelfReal(self, game::kVar_camy);
        const double captainX = game::Objects_FirstReal(kPlayerDrawCaptainObject, game::kVar_x);
        const double captainY = game::Objects_FirstReal(kPlayerDrawCaptainObject, game::kVar_y);
        frame.SetLine(4);
        // The speech pointer: two corners lie on the box, the third on the captain. Subtracting
        // the camera turns room positions into screen positions, so a captain at x 1000 with camx
        // 400 is pointed to at 600. Pointer and box share one opaque colour and merge into a
        // single shape.
        game::CallDrop(self, self, game::kFn_draw_triangle,
                       {640, 128 + bob, 890, bob + 10, captainX - camx, captainY - camy, 0});
        frame.SetLine(5);
        game::CallDrop(self, self, game::kFn_draw_roundrect_ext, {384, bob, 896, bob + 128, 50, 50, 0});
        frame.SetLine(6);
        game::CallDrop(self, self, game::kFn_draw_set_font, {3});
        game::CallDrop(self, self, game::kFn_draw_set_colour, {0});
        // Half-transparent black text goes down first as a shadow; the white copy then lands 2
        // pixels up and to the left, over it.
        game::CallDrop(self, self, game::kFn_draw_set_alpha, {0.5});
        RValue typed;
        PlayerDraw_Get(self, game::kVar_text_current, &typed);
        PlayerDraw_Text(self, 402, bob + 22, typed);
        frame.SetLine(7);
        game::CallDrop(self, self, game::kFn_draw_set_colour, {kPlayerDrawWhite});
        game::CallDrop(self, self, game::kFn_draw_set_alpha, {1});
        PlayerDraw_Get(self, game::kVar_text_current, &typed);
        PlayerDraw_Text(self, 400, bob + 20, typed);
        frame.SetLine(8);
        game::CallDrop(self, self, game::kFn_draw_set_alpha, {1});
    }

    frame.SetLine(9);
    game::CallDrop(self, self, game::kFn_draw_set_alpha, {0.5});
    game::CallDrop(self, self, game::kFn_draw_set_colour, {0});
    game::CallDrop(self, self, game::kFn_draw_roundrect_ext, {440, 560, 840, 600, 20, 20, 0});
    frame.SetLine(10);
    game::CallDrop(self, self, game::kFn_draw_set_colour, {kPlayerDrawRed});
    game::CallDrop(self, self, game::kFn_draw_set_alpha, {1});
    frame.SetLine(11);
    // The test uses player_health but the width uses lerp_health, so the bar disappears at zero
    // health even if lerp_health is still above 0.
    if (PlayerDraw_SelfAbove(self, game::kVar_player_health, 0)) {
        // Not clamped: a ratio above 1 runs past the track.
        const double ratio =
            game::SelfReal(self, game::kVar_lerp_health) / game::SelfReal(self, game::kVar_player_max_health);
        // The full bar is 400 wide: lerp_health 75 of 100 gives 0.75 and a right edge at 740.
        game::CallDrop(self, self, game::kFn_draw_roundrect_ext, {440, 560, 440 + 400 * ratio, 600, 20, 20, 0});
    }

    frame.SetLine(12);
    if (PlayerDraw_SelfTrue(self, game::kVar_die)) {
        frame.SetLine(13);
        game::CallDrop(self, self, game::kFn_draw_set_colour, {kPlayerDrawRed});
        // The red cover's alpha is the sum of a falling and a rising counter. From death 1 and
        // death_timer 0 it drops to about 0.1 over 100 draws, then climbs by 0.001 per draw.
        game::CallDrop(self, self, game::kFn_draw_set_alpha,
                       {game::SelfReal(self, game::kVar_death) + game::SelfReal(self, game::kVar_death_timer)});
        game::CallDrop(self, self, game::kFn_draw_rectangle, {0, 0, 1280, 720, 0});
        frame.SetLine(14);
        // The lower bound of 0 matters: below it, death would go on cancelling the rise of
        // death_timer.
        game::SetSelfReal(self, game::kVar_death,
                          game::CallReals(self, self, game::kFn_clamp,
                                          {game::SelfReal(self, game::kVar_death) - 0.01, 0, 1}));
        frame.SetLine(15);
        game::SetSelfReal(self, game::kVar_death_timer, game::SelfReal(self, game::kVar_death_timer) + 0.001);
        frame.SetLine(16);
        game::CallDrop(self, self, game::kFn_draw_set_halign, {1});
        game::CallDrop(self, self, game::kFn_draw_set_font, {2});
        // Read after the increment, so a timer starting at 0 gives the text alpha 0.1 on the first
        // draw and full strength by about the tenth.
        game::CallDrop(self, self, game::kFn_draw_set_alpha, {game::SelfReal(self, game::kVar_death_timer) * 100});
        PlayerDraw_Text(self, 640, 250, "YOU'VE DIED");
        frame.SetLine(17);
        game::CallDrop(self, self, game::kFn_draw_set_font, {1});
        game::CallDrop(self, self, game::kFn_draw_set_colour, {kPlayerDrawWhite});
        frame.SetLine(18);
        // A null line means there is no message for this death, and the row stays blank.
        if (const char* line = game::PlayerScore_DeathLine(self)) PlayerDraw_Text(self, 640, 400, line);
        frame.SetLine(19);
        PlayerDraw_Text(self, 640, 500, "Press R to restart. Press ESC to exit");
        frame.SetLine(20);
        game::CallDrop(self, self, game::kFn_draw_set_alpha, {1});
    }

    frame.SetLine(21);
    game::CallDrop(self, self, game::kFn_draw_set_font, {1});
    // Icons of the slot's item, tested in this order.
    static constexpr struct {
        // These names must match the strings stored in inventory, as must kNames, so a new item
        // needs an entry in both lists. The sprites agree with the held ones except for coconut,
        // which uses 40 here and 5 in hand.
        const char* name;
        double sprite;
    } kSlotIcons[] = {{"coconut", 40}, {"spear", 26}, {"plank", 3}, {"fullheal", 10}, {"book", 9}, {"katana", 6}};
    // k = -2 gives slot 1 at x 440 and k = 2 gives slot 5 at x 840, centred under the health bar.
    // Inventory index 0 is not shown.
    for (int k = -2; k <= 2; ++k) {
        const double n = k + 3;
        const double cx = 640 + 100 * k;
        frame.SetLine(22);
        game::CallDrop(self, self, game::kFn_draw_set_alpha, {0.5});
        game::CallDrop(self, self, game::kFn_draw_set_colour, {kPlayerDrawGrey});
        game::CallDrop(self, self, game::kFn_draw_circle, {cx, 650, 40, 0});
        frame.SetLine(23);
        game::CallDrop(self, self, game::kFn_draw_set_colour, {0});
        game::CallDrop(self, self, game::kFn_draw_circle, {cx, 650, 40, 0});
        frame.SetLine(24);
        game::CallDrop(self, self, game::kFn_draw_set_halign, {1});
        game::CallDrop(self, self, game::kFn_draw_set_valign, {1});
        PlayerDraw_Text(self, cx, 650, game::Num(n));
        frame.SetLine(25);
        game::CallDrop(self, self, game::kFn_draw_set_colour, {kPlayerDrawWhite});
        game::CallDrop(self, self, game::kFn_draw_set_alpha, {1});
        frame.SetLine(26);
        // An opaque white disc marks the selected slot and covers its number. It has to precede
        // the icon, which it would otherwise hide.
        if (PlayerDraw_SelfEquals(self, game::kVar_select, n))
            game::CallDrop(self, self, game::kFn_draw_circle, {cx, 650, 40, 0});
        frame.SetLine(27);
        // -1 marks a slot with no known item; such a slot shows no icon.
        double icon = -1;
        RValue slot;
        PlayerDraw_Element(self, game::kVar_inventory, int(n), &slot);
        for (const auto& entry : kSlotIcons) {
            RValue name = game::Str(entry.name);
            // The loop runs on after a match, which is harmless to the result because the names
            // are all different.
            if (RValue_Compare(&slot, &name, g_MathEpsilon, false) == 0) icon = entry.sprite;
            name.Free();
        }
        slot.Free();
        frame.SetLine(28);
        if (!game::Equal(icon, -1)) game::CallDrop(self, self, game::kFn_draw_sprite, {icon, 0, cx, 650});
    }

    frame.SetLine(30);
    // The slots left both alignments centred. The next speech text sets none of its own and relies
    // on these being back at 0.
    game::CallDrop(self, self, game::kFn_draw_set_valign, {0});
    game::CallDrop(self, self, game::kFn_draw_set_halign, {0});
    game::CallDrop(self, self, game::kFn_draw_sprite, {20, 0, 1250, 33});
    frame.SetLine(31);
    // Right alignment makes a longer score grow to the left, away from the icon at x 1250.
    game::CallDrop(self, self, game::kFn_draw_set_halign, {2});
    game::CallDrop(self, self, game::kFn_draw_set_font, {1});
    game::CallDrop(self, self, game::kFn_draw_set_colour, {kPlayerDrawGrey});
    RValue score;
    PlayerDraw_Get(self, game::kVar_game_score, &score);
    PlayerDraw_Text(self, 1225, -10, score);
    frame.SetLine(32);
    game::CallDrop(self, self, game::kFn_draw_set_colour, {0});
    PlayerDraw_Get(self, game::kVar_game_score, &score);
    // The black copy goes over the grey one, 5 pixels right and down, so the grey shows as an edge
    // at the upper left.
    PlayerDraw_Text(self, 1230, -5, score);
    frame.SetLine(33);
    game::CallDrop(self, self, game::kFn_draw_set_halign, {0});

    frame.SetLine(34);
    // Falls by 0.002 per draw with no lower limit here: from 1 it reaches 0 after about 500 draws
    // and then turns negative.
    game::SetSelfReal(self, game::kVar_stranded_alpha, game::SelfReal(self, game::kVar_stranded_alpha) - 0.002);
    frame.SetLine(35);
    game::CallDrop(self, self, game::kFn_draw_set_alpha, {game::SelfReal(self, game::kVar_stranded_alpha)});
    frame.SetLine(36);
    game::CallDrop(self, self, game::kFn_draw_set_colour, {0});
    // Drawn every frame, faded out too: the alpha setter clamps the falling value.
    game::CallDrop(self, self, game::kFn_draw_rectangle, {0, 0, 1280, 720, 0});
    frame.SetLine(37);
    // Alpha outlasts the event, so it is put back to 1; otherwise later drawing would inherit the
    // fade.
    game::CallDrop(self, self, game::kFn_draw_set_alpha, {1});
    return result;
}
