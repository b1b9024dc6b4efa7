/*
 * Holds the parts of the scripted window that need SDL's event type or set several fields at once.
 * Each change lands in public fields, some also leave a word in calls, and events pass through a
 * first-in, first-out queue.
 */
#include "platform/WindowScripted.h"

#include <SDL2/SDL_events.h>

#include <deque>

namespace platform {

// The header spells this count as a plain number to stay free of SDL; a mismatch stops the build.
static_assert(kWindowScancodeCount == SDL_NUM_SCANCODES);

struct WindowScripted::EventQueue {
    std::deque<SDL_Event> events;
};

WindowScripted::WindowScripted() : m_events(std::make_unique<EventQueue>()) {}

// Defaulted here because unique_ptr needs the complete EventQueue to delete it.
WindowScripted::~WindowScripted() = default;

bool WindowScripted::Open(const WindowDesc& d) {
    desc = d;
    open = true;
    x = d.x;
    y = d.y;
    clientWidth = d.width;
    clientHeight = d.height;
    fullscreen = d.fullscreen;
    calls.push_back("open");
    return true;
}

void WindowScripted::Close() {
    open = false;
    calls.push_back("close");
}

void WindowScripted::SetCaption(const char* utf8) {
    caption = utf8 ? utf8 : "";
}

void WindowScripted::SetClientSize(int w, int h) {
    clientWidth = w;
    clientHeight = h;
}

void WindowScripted::SetPosition(int px, int py) {
    x = px;
    y = py;
    calls.push_back("move");
}

bool WindowScripted::PollEvent(SDL_Event* event) {
    if (m_events->events.empty()) return false;
    *event = m_events->events.front();
    m_events->events.pop_front();
    return true;
}

bool WindowScripted::PushEvent(const SDL_Event& event) {
    m_events->events.push_back(event);
    return true;
}

} // namespace platform
