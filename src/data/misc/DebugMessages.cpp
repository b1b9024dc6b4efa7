/*
 * Keeps one global queue of formatted messages that grows until the limit, then drops newcomers
 * and raises the overflow flag until the queue is taken.
 */
#include "data/misc/DebugMessages.h"

#include <cstdarg>
#include <cstdio>

namespace {

constexpr size_t kFirstCapacity = 64;

std::vector<DebugMessage> g_messages;
bool g_overflow = false;
bool g_suppress = false;

} // namespace

void Debug_AddMessage(int type, const char* format, ...) {
    // Checked before formatting, so a dropped message costs little and the oldest ones survive.
    if (g_messages.size() >= size_t(kDebugMessageLimit)) {
        g_overflow = true;
        return;
    }
    // Room for 64 first, then doubled as it fills.
    if (g_messages.capacity() < kFirstCapacity) g_messages.reserve(kFirstCapacity);
    else if (g_messages.size() + 1 >= g_messages.capacity()) g_messages.reserve(g_messages.capacity() * 2);
    char text[kDebugMessageTextLimit + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_messages.push_back({uint16_t(type), text});
}

bool Debug_SuppressMessages() {
    return g_suppress;
}

// Only stores the flag; Debug_AddMessage does not consult it.
void Debug_SetSuppressMessages(bool suppress) {
    g_suppress = suppress;
}

// The reference is to the live queue, so a later add can invalidate its elements.
const std::vector<DebugMessage>& Debug_Messages() {
    return g_messages;
}

std::vector<DebugMessage> Debug_TakeMessages() {
    std::vector<DebugMessage> taken;
    // Swapping hands over the storage without copying texts.
    taken.swap(g_messages);
    g_overflow = false;
    return taken;
}

bool Debug_MessagesOverflowed() {
    return g_overflow;
}

std::vector<std::string> Debug_MessageTexts() {
    std::vector<std::string> texts;
    for (const DebugMessage& m : g_messages) texts.push_back(std::to_string(m.type) + ":" + m.text);
    return texts;
}
