#pragma once
// The player dialogs: modal input, question and message boxes, their
// asynchronous forms (answered as asynchronous dialog events, ev_other 63,
// through the request list) and the runtime error dialog. The dialogs
// themselves are the platform's dialog host's; an asynchronous dialog is
// shown when it reaches the tail of the dialog queue and always completes
// (one that cannot be shown answers as cancelled).

#include "data/services/AsyncRequests.h"

#include <string>

constexpr int kAsyncEventDialog = 63;
// The UTF-8 text buffers of a dialog: 8193 bytes and a terminator.
constexpr size_t kDialogTextBuffer = 8194;

enum class DialogRequestKind { InputQuery = 0, Question = 1, Message = 2, Login = 3 };

struct DIALOG_REQ_CONTEXT : HTTP_REQ_CONTEXT {
    DIALOG_REQ_CONTEXT(DialogRequestKind kind, const char* caption, const char* text, const char* defaultText);
    ~DIALOG_REQ_CONTEXT() override;

    DIALOG_REQ_CONTEXT* nextDialog = nullptr;
    char* caption = nullptr;
    char* text = nullptr;
    char* defaultText = nullptr;
    DialogRequestKind kind;
    // Its answer's event map was built: the next dialog opens after it.
    bool answered = false;
};

// Modal dialogs; the caption is the window caption the built-ins pass.
// On OK (or a dialog that cannot be shown) *outText becomes a new copy of
// the answer (MemoryManager block; the old one freed) and true is returned.
bool Dialog_InputQuery(const char* caption, const char* prompt, const char* defaultText, char** outText);
// True for Yes (or a dialog that cannot be shown).
bool Dialog_Question(const char* caption, const char* text);

// Asynchronous dialogs: a request id each.
int Dialog_QueueInputQuery(const char* caption, const char* prompt, const char* defaultText);
int Dialog_QueueQuestion(const char* caption, const char* text);
int Dialog_QueueMessage(const char* caption, const char* text);
int Dialog_QueueLogin(const char* userName, const char* password);
// Opens the dialog of the oldest queued request, if any.
void Dialog_ShowNext();
// Marks the request done with the answer (the request takes text, a malloc
// block); an id no longer in the request list is ignored and text freed.
void Dialog_PostResult(int requestId, int status, char* text);
// text holds user name, '#', password; length is the user name's bytes.
void Dialog_PostLoginResult(int requestId, int length, char* text);
// Requests waiting in the dialog queue (the one on screen included).
int Dialog_QueueLength();
// Forgets the queue (its requests stay in the request list's ownership).
void Dialog_ClearQueue();

// The error form: what the error reporter fills before the error dialog.
struct ErrorForm {
    const char* text = nullptr;
    bool canIgnore = false;
};
ErrorForm& ErrorForm_Get();
void ErrorForm_Init();
// The runtime error dialog for the error form: 1 Abort, 0 Ignore.
int ErrorDialog_Show();
// What signals a break to a debugger when the game asked to break on
// errors; null restores the platform's own.
void ErrorDialog_SetBreakSignal(bool (*signal)());

// get_integer, get_string, show_message, show_question, their asynchronous
// forms, get_login_async and show_error, then the file-name built-ins.
void Dialogs_RegisterFunctions();
// The error dialog takes its place behind the error reporter. Under the
// test controls (RUNNER_FRAMES, RUNNER_FAKE_CLOCK) dialogs answer their
// defaults at once.
void Dialogs_Install();

// The text form of a value as the dialogs show it: its written-out text
// with '#' turned into line breaks unless the game's string mode is set.
std::string Dialog_ValueText(const struct RValue* value);
