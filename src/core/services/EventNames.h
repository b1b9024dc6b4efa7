#pragma once
// Display names of events for error reports: the event text for any (type,
// subtype) and the key, mouse, other and asynchronous subtype names. Each
// call returns its own text.

#include <cstddef>
#include <string>

std::string Event_GetName(int type, int subtype);
std::string Event_KeyName(int code);
std::string Event_MouseName(int subtype);
std::string Event_OtherName(int subtype);
std::string Event_AsyncName(int subtype);

// Event_FormatName (core/services/EventContext.h) writes Event_GetName's
// text into a caller's buffer for the error reports.
