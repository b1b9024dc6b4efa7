#pragma once
// The room change's listener lists as a test found them, put back when the
// scope ends: what the test (or an install it made) added goes, what it
// took out returns, in the order it had.

#include "world/room/RoomRun.h"

#include <vector>

class SavedRoomRunListeners {
public:
    SavedRoomRunListeners() {
        for (int e = 0; e < kRoomRunEventCount; ++e)
            m_saved[e] = RoomRun_Listeners(RoomRunEvent(e));
    }
    ~SavedRoomRunListeners() {
        for (int e = 0; e < kRoomRunEventCount; ++e) {
            const std::vector<RoomRunListener> now = RoomRun_Listeners(RoomRunEvent(e));
            for (RoomRunListener listener : now)
                RoomRun_RemoveListener(RoomRunEvent(e), listener);
            for (RoomRunListener listener : m_saved[e])
                RoomRun_AddListener(RoomRunEvent(e), listener);
        }
    }
    SavedRoomRunListeners(const SavedRoomRunListeners&) = delete;
    SavedRoomRunListeners& operator=(const SavedRoomRunListeners&) = delete;

private:
    std::vector<RoomRunListener> m_saved[kRoomRunEventCount];
};
