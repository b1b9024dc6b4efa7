#include "platform/WindowScripted.h"

namespace platform {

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
    if (events.empty()) return false;
    *event = events.front();
    events.pop_front();
    return true;
}

} // namespace platform
