/*
 * Keeps the fixed table of virtual buttons and moves it to and from the saved-game stream. A
 * record is free when its flags are zero, and g_count limits the search for free records and how
 * many are written. Loading takes two steps: VirtualButton_Parse fills a separate list, and
 * VirtualButton_Apply copies that list into the table, so a section that fails to parse leaves the
 * running buttons alone.
 */
#include "world/save/VirtualButtons.h"

#include "world/save/SaveStream.h"

namespace {

VirtualButton g_buttons[kVirtualButtonCapacity];
int g_count = 0;
uint32_t g_previousHits = 0;

// Two s16 and ten s32.
constexpr size_t kRecordBytes = 2 * 2 + 10 * 4;

} // namespace

VirtualButton* VirtualButton_Table() {
    return g_buttons;
}

int& VirtualButton_Count() {
    return g_count;
}

// The hit bits are cleared along with the records, since they refer to entries by index.
void VirtualButton_CreateTable() {
    for (int i = 0; i < kVirtualButtonCapacity; ++i) {
        g_buttons[i] = VirtualButton{};
        g_buttons[i].second = int16_t(i);
    }
    g_count = kVirtualButtonCapacity;
    g_previousHits = 0;
}

void VirtualButton_FreeTable() {
    for (VirtualButton& b : g_buttons) b = VirtualButton{};
    g_count = 0;
    g_previousHits = 0;
}

// The whole flags word must be zero: a record with only the visible bit (2) set counts as taken.
// The count is capped because callers can change it through VirtualButton_Count.
int IO_FindFreeVirtualButton() {
    const int count = g_count < kVirtualButtonCapacity ? g_count : kVirtualButtonCapacity;
    for (int i = 0; i < count; ++i)
        if (g_buttons[i].flags == 0) return i;
    return -1;
}

// Only the flags change; the other fields, the count and each record's index stay.
void IO_ClearVirtualButtons() {
    for (VirtualButton& b : g_buttons) b.flags = 0;
}

uint32_t& VirtualButton_PreviousHits() {
    return g_previousHits;
}

void VirtualButton_WriteAll(SaveStreamWriter& out) {
    const int count = g_count < 0 ? 0 : (g_count > kVirtualButtonCapacity ? kVirtualButtonCapacity : g_count);
    out.S32(kSaveFormatWord);
    out.S32(count);
    for (int k = 0; k < count; ++k) {
        const VirtualButton& b = g_buttons[k];
        out.S16(b.flags);
        out.S16(b.second);
        // This field order is the stream format and must match the list in VirtualButton_Parse.
        for (int32_t v : {b.x, b.y, b.right, b.bottom, b.width, b.height, b.u, b.v, b.key, b.mouseButton})
            out.S32(v);
    }
}

bool VirtualButton_Parse(SaveStreamReader& in, std::vector<VirtualButton>* out) {
    int32_t word, count;
    if (!in.ReadS32(&word) || word != kSaveFormatWord) return false;
    // A record takes at least 44 bytes, more if the reader's alignment pads the s16 values, so the
    // check is a lower bound and each field read still checks itself.
    if (!in.ReadCount(&count, kRecordBytes) || count > kVirtualButtonCapacity) return false;
    out->assign(size_t(count), VirtualButton{});
    for (VirtualButton& b : *out) {
        int32_t flags, second;
        if (!in.ReadS16(&flags) || !in.ReadS16(&second)) return false;
        b.flags = int16_t(flags);
        b.second = int16_t(second);
        for (int32_t* field :
             {&b.x, &b.y, &b.right, &b.bottom, &b.width, &b.height, &b.u, &b.v, &b.key, &b.mouseButton})
            if (!in.ReadS32(field)) return false;
    }
    return true;
}

void VirtualButton_Apply(const std::vector<VirtualButton>& buttons) {
    g_count = int(buttons.size());
    for (size_t k = 0; k < buttons.size() && k < size_t(kVirtualButtonCapacity); ++k)
        g_buttons[k] = buttons[k];
}
