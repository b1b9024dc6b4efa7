#pragma once
// Asynchronous events: results that arrive outside the step (network data,
// dialogs, audio, device changes) queued as records of the request list and
// raised by the step's pump as ev_other events with async_load naming their
// map. Async_QueueEvent may be called from any thread; the events run on the
// main thread.

#include "data/services/AsyncRequests.h"

// The user data of an event-only record.
struct ASYNC_EVENT_DATA {
    int mapId;
    int subtype;
    int bufferId; // deleted after the event; -1 for none
};

// Queues a finished record (appended, so events arrive in the order queued)
// that delivers (7, subtype) with async_load = mapId. Answers the record.
HTTP_REQ_CONTEXT* Async_QueueEvent(int mapId, int subtype);
// As Async_QueueEvent; the buffer is deleted after the event, unless the
// game deleted it during the event.
HTTP_REQ_CONTEXT* Async_QueueEventWithBuffer(int mapId, int bufferId, int subtype);
// The process callback of event-only records: the map and the subtype; the
// buffer goes to the pump (Buffer_HoldForEvent).
int Async_EventProcess(HTTP_REQ_CONTEXT* record, void* userData, int* mapId);
// Their cleanup: the map (normally already gone) and the buffer.
void Async_EventCleanup(HTTP_REQ_CONTEXT* record);

// Raises (7, subtype) on the instances that answer it; only subtypes 60 to
// 64 and 66 to 75. Handlers run without the room-change gate, and a script
// exception leaves through the pump to the frame's handler.
void Async_PerformEvent(int subtype);
// What runs before the instances get a system event (75): the sequences'
// method; null for nothing.
void Async_SetSystemEventHook(void (*hook)());
// Makes Async_PerformEvent the pump's event runner.
void Async_Install();
