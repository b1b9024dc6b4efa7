#pragma once
// The typed messages queued for the remote debugger (room switches,
// surfaces, the game's own debug text). The status reply drains them; at
// most 4096 wait, later ones are dropped and the overflow is flagged.

#include <cstdint>
#include <string>
#include <vector>

constexpr int kDebugMessageLimit = 4096;
// Longest text kept of one message.
constexpr int kDebugMessageTextLimit = 511;

struct DebugMessage {
    uint16_t type;
    std::string text;
};

// Queues a formatted message (cut to 511 characters).
void Debug_AddMessage(int type, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Set when the game's header asks for no debugger messages.
bool Debug_SuppressMessages();
void Debug_SetSuppressMessages(bool suppress);

// The queue, oldest first; taking it empties it and clears the overflow flag.
const std::vector<DebugMessage>& Debug_Messages();
std::vector<DebugMessage> Debug_TakeMessages();
bool Debug_MessagesOverflowed();
// "type:text" of every queued message, oldest first.
std::vector<std::string> Debug_MessageTexts();
