/*
 * Shows the game's input, question, message and login boxes, either modally inside the built-in's
 * call or through a queue whose answers come back as asynchronous events, and puts the runtime
 * error box behind the error reporter. A queued request sits in both the dialog queue and the
 * async request list. Dialog_ShowNext runs the box of the oldest one and posts the answer to its
 * record under the request lock. The record's process callback then builds the event map and marks
 * it answered, and its cleanup callback unlinks it and opens the next box.
 */
#include "shell/dialog/Dialogs.h"

#include "assets/header/GameHeader.h"
#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/base/Support.h"
#include "core/base/Timing.h"
#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "core/services/DebuggerServices.h"
#include "core/services/ShellServices.h"
#include "core/value/RValue.h"
#include "core/value/ValueText.h"
#include "data/containers/DsNative.h"
#include "data/misc/MiscServices.h"
#include "data/misc/TextSupport.h"
#include "platform/DialogHost.h"
#include "platform/Environment.h"
#include "shell/WindowGeometry.h"
#include "shell/dialog/FileDialogs.h"
#include "shell/services/DebuggerThread.h"
#include "shell/services/ShellHooks.h"

#include <cstdlib>
#include <cstring>

namespace {

DIALOG_REQ_CONTEXT* g_dialogQueue = nullptr; // newest first; the tail is on screen
ErrorForm g_errorForm;

// Copies into a malloc block, since a request's texts and its data are released with std::free.
// Null stays null, and a failed allocation gives null too, which the posting functions store as an
// answer of size 0.
char* Dialogs_Copy(const char* text) {
    if (!text) return nullptr;
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

// A text buffer's contents: at most 8193 bytes, never ending inside a
// character.
std::string Dialogs_Buffer(const char* text) {
    std::string buffer = text ? text : "";
    if (buffer.size() < kDialogTextBuffer) return buffer;
    // The cut starts at byte 8193 and moves back while it would fall on a UTF-8 continuation byte.
    // 9000 plain ASCII bytes are cut to 8193; if a two-byte character begins at index 8192, the
    // cut moves to 8192 and the whole character is dropped.
    size_t end = kDialogTextBuffer - 1;
    while (end > 0 && (static_cast<unsigned char>(buffer[end]) & 0xC0) == 0x80) --end;
    buffer.resize(end);
    return buffer;
}

// Gates the debugger messages alone; the polling thread depends only on whether a debugger is
// connected.
bool Dialogs_DebuggerMessagesOn() {
    const GameHeader& header = Game_Header();
    return header.newMode && header.debugByte == 0;
}

// Runs the debugger's polling thread while a modal dialog is open.
class DialogDebuggerScope {
public:
    // The connection is asked about once and kept in m_on, so the destructor stops the thread
    // exactly when this constructor started it, even if the debugger connects or drops while the
    // box is open. A null message starts the thread without announcing anything.
    explicit DialogDebuggerScope(const char* message) : m_on(Debug_IsConnected()) {
        if (!m_on) return;
        if (message && Dialogs_DebuggerMessagesOn()) Debug_AddMessage(1, "%s", message);
        Debug_StartThread();
    }
    ~DialogDebuggerScope() {
        if (m_on) Debug_StopThread();
    }
    // A copy would stop the same thread a second time when destroyed.
    DialogDebuggerScope(const DialogDebuggerScope&) = delete;
    DialogDebuggerScope& operator=(const DialogDebuggerScope&) = delete;

private:
    bool m_on;
};

// New requests are linked in at the head, so the oldest is the last node: after A, B and C are
// queued the list runs C, B, A and this returns A. An empty queue gives null.
DIALOG_REQ_CONTEXT* Dialogs_Tail() {
    DIALOG_REQ_CONTEXT* tail = g_dialogQueue;
    while (tail && tail->nextDialog) tail = tail->nextDialog;
    return tail;
}

// Walks the links rather than the nodes, so removing the head needs no case of its own. The
// request is unlinked but not freed, as the request list owns it. An id that is not queued, for
// instance after Dialog_ClearQueue, changes nothing.
void Dialogs_Unqueue(int requestId) {
    for (DIALOG_REQ_CONTEXT** link = &g_dialogQueue; *link; link = &(*link)->nextDialog) {
        if ((*link)->requestId == requestId) {
            *link = (*link)->nextDialog;
            return;
        }
    }
}

// The posting functions hold the request lock across both this search and their writes to the
// record it returns.
HTTP_REQ_CONTEXT* Dialogs_FindRequest(int requestId) {
    for (HTTP_REQ_CONTEXT* record = AsyncRequests_Head(); record; record = record->next)
        if (record->requestId == requestId) return record;
    return nullptr;
}

// Gives an empty string for missing data, so the process callbacks can pass the result to atof or
// std::string without a null check.
const char* Dialogs_Data(HTTP_REQ_CONTEXT* record) {
    return record->data && record->capacity > 0 ? reinterpret_cast<const char*>(record->data) : "";
}

// Serves input queries and questions alike. The answer goes out both as text and as a number:
// "12.5" gives the value 12.5, and the empty answer of a cancelled box gives 0. A confirmed
// question was posted as "1", so its value is 1.
int Dialogs_ProcessInput(HTTP_REQ_CONTEXT* record, void*, int* mapId) {
    const char* answer = Dialogs_Data(record);
    const DsMapPair pairs[] = {
        {"id", double(record->requestId), nullptr},
        {"result", 0, answer},
        {"value", std::atof(answer), nullptr},
        {"status", double(record->httpStatus), nullptr},
    };
    *mapId = DS_CreateMapFromPairs(4, pairs);
    // Dialogs_Cleanup reads this flag to decide whether the next dialog may open, so a process
    // callback that left it unset would stall the queue.
    static_cast<DIALOG_REQ_CONTEXT*>(record)->answered = true;
    return kAsyncEventDialog;
}

// A message has no answer to report, so the "OK" posted for it is left out of the map.
int Dialogs_ProcessMessage(HTTP_REQ_CONTEXT* record, void*, int* mapId) {
    const DsMapPair pairs[] = {
        {"id", double(record->requestId), nullptr},
        {"status", double(record->httpStatus), nullptr},
    };
    *mapId = DS_CreateMapFromPairs(2, pairs);
    static_cast<DIALOG_REQ_CONTEXT*>(record)->answered = true;
    return kAsyncEventDialog;
}

int Dialogs_ProcessLogin(HTTP_REQ_CONTEXT* record, void*, int* mapId) {
    // The data holds the user name, a separator and the password.
    const char* data = Dialogs_Data(record);
    const size_t capacity = record->capacity > 0 ? size_t(record->capacity) : 0;
    // For a login, bytesRead is the user name's length and not the size of the data. With "bob"
    // and "secret" the block is bob, a zero byte, secret and a zero byte: length 3, capacity 11,
    // so the password starts at index 4. A cancelled login holds a lone terminator, capacity 1,
    // and the bounds checks leave both strings empty.
    const size_t length = size_t(record->bytesRead.load());
    std::string user;
    std::string password;
    if (length < capacity) {
        user.assign(data, length);
        if (length + 1 < capacity) password = data + length + 1;
    }
    // The pairs point into user and password, so both strings must live until the map has been
    // built.
    const DsMapPair pairs[] = {
        {"id", double(record->requestId), nullptr},
        {"username", 0, user.c_str()},
        {"password", 0, password.c_str()},
        {"status", double(record->httpStatus), nullptr},
    };
    *mapId = DS_CreateMapFromPairs(4, pairs);
    static_cast<DIALOG_REQ_CONTEXT*>(record)->answered = true;
    return kAsyncEventDialog;
}

// After the answer's event (or when the request goes unanswered at
// shutdown): the request leaves the queue, and only an answer the game has
// received lets the next dialog open.
void Dialogs_Cleanup(HTTP_REQ_CONTEXT* record) {
    Dialogs_Unqueue(record->requestId);
    if (static_cast<DIALOG_REQ_CONTEXT*>(record)->answered) Dialog_ShowNext();
}

// Called while the base class is being initialized, when the request's own kind member is not yet
// set; that is why it takes the kind as a parameter.
HttpProcessCallback Dialogs_ProcessFor(DialogRequestKind kind) {
    switch (kind) {
    case DialogRequestKind::Message:
        return Dialogs_ProcessMessage;
    case DialogRequestKind::Login:
        return Dialogs_ProcessLogin;
    default:
        return Dialogs_ProcessInput;
    }
}

// With nothing queued, the box opens inside this call and its answer is posted before the id is
// returned. Otherwise the request waits until the cleanup of an earlier, answered one calls
// Dialog_ShowNext.
int Dialogs_Queue(DialogRequestKind kind, const char* caption, const char* text, const char* defaultText) {
    Display_BeforeDialog();
    auto* request = new DIALOG_REQ_CONTEXT(kind, caption, text, defaultText);
    const int id = request->requestId;
    // Must be read before the request is linked in, as the queue is not empty after that.
    const bool wasEmpty = g_dialogQueue == nullptr;
    request->nextDialog = g_dialogQueue;
    g_dialogQueue = request;
    if (wasEmpty) Dialog_ShowNext();
    return id;
}

std::string Dialogs_Caption() {
    return Window_GetCaption();
}

} // namespace

// The texts are copied because the built-ins pass pointers into strings that end with their call,
// while the request may wait in the queue much longer.
DIALOG_REQ_CONTEXT::DIALOG_REQ_CONTEXT(DialogRequestKind requestKind, const char* captionText, const char* textText,
                                       const char* defaultValue)
    : HTTP_REQ_CONTEXT(nullptr, 0, Dialogs_ProcessFor(requestKind), Dialogs_Cleanup, nullptr, false),
      caption(Dialogs_Copy(captionText)),
      text(Dialogs_Copy(textText)),
      defaultText(Dialogs_Copy(defaultValue)),
      kind(requestKind) {}

DIALOG_REQ_CONTEXT::~DIALOG_REQ_CONTEXT() {
    std::free(caption);
    std::free(text);
    std::free(defaultText);
}

// *outText must be null or a MemoryManager block on entry, as it is freed before the new answer
// goes in. Cancel leaves it as it was.
bool Dialog_InputQuery(const char* caption, const char* prompt, const char* defaultText, char** outText) {
    Display_BeforeDialog();
    const std::string buffer = Dialogs_Buffer(defaultText);
    std::string answer;
    const platform::DialogOutcome outcome =
        platform::DialogHost_Get().InputQuery(caption, prompt, buffer.c_str(), answer);
    if (outcome == platform::DialogOutcome::Cancelled) return false;
    // A dialog that cannot be shown counts as confirmed with its default.
    if (outcome == platform::DialogOutcome::Failed) answer = buffer;
    if (outText) {
        MemoryManager::Free(*outText);
        *outText = static_cast<char*>(MM_ALLOC(answer.size() + 1, false));
        if (*outText) std::memcpy(*outText, answer.c_str(), answer.size() + 1);
    }
    return true;
}

// Differs from the queued form when the box cannot be shown: here that counts as yes and writes
// nothing to the console, while Dialog_ShowNext posts status 0 for it.
bool Dialog_Question(const char* caption, const char* text) {
    Display_BeforeDialog();
    const platform::DialogOutcome outcome = platform::DialogHost_Get().Question(caption, text);
    const bool yes = outcome != platform::DialogOutcome::Cancelled;
    if (outcome != platform::DialogOutcome::Failed)
        g_DebugConsole->Output(yes ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
    return yes;
}

int Dialog_QueueInputQuery(const char* caption, const char* prompt, const char* defaultText) {
    return Dialogs_Queue(DialogRequestKind::InputQuery, caption, prompt, defaultText);
}
int Dialog_QueueQuestion(const char* caption, const char* text) {
    return Dialogs_Queue(DialogRequestKind::Question, caption, text, nullptr);
}
int Dialog_QueueMessage(const char* caption, const char* text) {
    return Dialogs_Queue(DialogRequestKind::Message, caption, text, nullptr);
}
int Dialog_QueueLogin(const char* userName, const char* password) {
    return Dialogs_Queue(DialogRequestKind::Login, userName, password, nullptr);
}

// The request stays at the tail while its box is open and until its cleanup, so requests queued
// meanwhile find the queue occupied and wait their turn.
void Dialog_ShowNext() {
    DIALOG_REQ_CONTEXT* request = Dialogs_Tail();
    if (!request) return;
    platform::DialogHost& host = platform::DialogHost_Get();
    // The answer is posted by id and not through the pointer, so if the request has left the list
    // by the time the box closes, the answer is dropped instead of written to it.
    const int id = request->requestId;
    // Every dialog is answered here; one that cannot be shown answers as
    // cancelled so that its event is still delivered.
    switch (request->kind) {
    case DialogRequestKind::InputQuery: {
        const std::string buffer = Dialogs_Buffer(request->defaultText);
        std::string answer;
        if (host.InputQuery(request->caption, request->text, buffer.c_str(), answer) ==
            platform::DialogOutcome::Confirmed)
            Dialog_PostResult(id, 1, Dialogs_Copy(answer.c_str()));
        else
            Dialog_PostResult(id, 0, Dialogs_Copy(""));
        break;
    }
    case DialogRequestKind::Question: {
        Platform_ProcessMessages();
        const platform::DialogOutcome outcome = host.Question(request->caption, request->text);
        if (outcome == platform::DialogOutcome::Confirmed) {
            Dialog_PostResult(id, 1, Dialogs_Copy("1"));
            g_DebugConsole->Output("Finished dialog - IDOK\n");
        } else {
            Dialog_PostResult(id, 0, Dialogs_Copy(""));
            if (outcome == platform::DialogOutcome::Cancelled)
                g_DebugConsole->Output("Finished dialog - IDCANCEL\n");
        }
        break;
    }
    case DialogRequestKind::Message:
        host.Message(request->caption, request->text);
        Dialog_PostResult(id, 1, Dialogs_Copy("OK"));
        break;
    case DialogRequestKind::Login: {
        // The request keeps the default user name and password in its first
        // two texts.
        const std::string user = Dialogs_Buffer(request->caption);
        const std::string password = Dialogs_Buffer(request->text);
        std::string userAnswer;
        std::string passwordAnswer;
        if (host.Login(user.c_str(), password.c_str(), userAnswer, passwordAnswer) ==
            platform::DialogOutcome::Confirmed) {
            // The separator is found again by the user name's length, not by searching, so a '#'
            // inside the name or password does no harm: "a#b" and "c" join to "a#b#c" with length
            // 3.
            const std::string joined = userAnswer + "#" + passwordAnswer;
            Dialog_PostLoginResult(id, int(userAnswer.size()), Dialogs_Copy(joined.c_str()));
        } else {
            Dialog_PostLoginResult(id, 0, Dialogs_Copy(""));
        }
        break;
    }
    }
}

void Dialog_PostResult(int requestId, int status, char* text) {
    HttpLockScope lock;
    HTTP_REQ_CONTEXT* record = Dialogs_FindRequest(requestId);
    if (!record) {
        std::free(text);
        return;
    }
    // The size counts the terminator: "OK" gives 3, an empty answer 1 and null text 0.
    const int32_t size = text ? int32_t(std::strlen(text)) + 1 : 0;
    std::free(record->data);
    record->data = reinterpret_cast<uint8_t*>(text);
    record->capacity = size;
    record->httpStatus = status;
    record->bytesRead.store(size);
    // Stored last, so a record that reads as finished already has its data, size and status in
    // place.
    record->state.store(kHttpStateFinished);
}

void Dialog_PostLoginResult(int requestId, int length, char* text) {
    HttpLockScope lock;
    HTTP_REQ_CONTEXT* record = Dialogs_FindRequest(requestId);
    if (!record) {
        std::free(text);
        return;
    }
    const int32_t size = text ? int32_t(std::strlen(text)) + 1 : 0;
    // A length outside the text becomes 0, which also covers null text with its size of 0. Without
    // this the next line could write outside the block.
    if (length < 0 || length >= size) length = 0;
    if (length != 0) text[length] = '\0';
    std::free(record->data);
    record->data = reinterpret_cast<uint8_t*>(text);
    record->capacity = size;
    record->bytesRead.store(length);
    // Length 0, as on cancel, gives status 0; otherwise the status is one more than the length, so
    // "bob" gives 4.
    record->httpStatus = length == 0 ? 0 : length + 1;
    record->state.store(kHttpStateFinished);
}

int Dialog_QueueLength() {
    int count = 0;
    for (DIALOG_REQ_CONTEXT* request = g_dialogQueue; request; request = request->nextDialog) ++count;
    return count;
}

// The next request queued finds the queue empty and opens at once, and the later cleanup of a
// forgotten request finds nothing to unlink.
void Dialog_ClearQueue() {
    g_dialogQueue = nullptr;
}

ErrorForm& ErrorForm_Get() {
    return g_errorForm;
}

void ErrorForm_Init() {
    g_errorForm = ErrorForm{};
}

namespace {
bool (*g_breakSignal)() = platform::SignalDebuggerBreak;
}

void ErrorDialog_SetBreakSignal(bool (*signal)()) {
    g_breakSignal = signal ? signal : platform::SignalDebuggerBreak;
}

int ErrorDialog_Show() {
    // A game that asked to break on errors stops in an attached debugger
    // before the box shows, while the failing state is still on the stack.
    if (Shell_BreakOnErrorFlag()) g_breakSignal();
    // Let the window catch up before the box takes over the main thread; a
    // host nobody watches needs no pause.
    platform::DialogHost& host = platform::DialogHost_Get();
    for (int i = 0; i < 2; ++i) {
        if (host.Interactive()) Timing_Sleep(100000, false);
        Platform_ProcessMessages();
    }
    return platform::RunErrorDialog(host, g_errorForm.text, g_errorForm.canIgnore);
}

// RValue_AppendText builds the text in a buffer it tracks through base, position and capacity, so
// these start out empty. The block is freed here once it has been copied, and a base that is still
// null means there was no text.
std::string Dialog_ValueText(const RValue* value) {
    char* base = nullptr;
    char* position = nullptr;
    size_t capacity = 0;
    RValue_AppendText(base, position, capacity, value);
    if (!base) return {};
    Support_ConvertHashNewlines(base);
    std::string text = base;
    MemoryManager::Free(base);
    return text;
}

namespace {

// The form borrows the reporter's text while the box is open; the pointer is cleared afterwards so
// that the form does not keep it beyond this call.
int Dialogs_ErrorHook(const char* text, bool mayContinue) {
    g_errorForm.text = text;
    g_errorForm.canIgnore = mayContinue;
    const int result = ErrorDialog_Show();
    g_errorForm.text = nullptr;
    return result;
}

// Takes the value's text form instead of requiring a string, so a number can serve as a default or
// a message. An argument that was not passed gives an empty text.
std::string Dialogs_ArgText(RValue* args, int argc, int index) {
    if (index >= argc) return {};
    return Dialog_ValueText(&args[index]);
}

// The answer goes through atof, so "12abc" gives 12 and text without a leading number gives 0. On
// cancel, result is not written here.
void F_GetInteger(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string defaultText = Dialogs_ArgText(args, argc, 1);
    const std::string prompt = Arg_GetString(args, argc, 0);
    char* answer = nullptr;
    bool confirmed;
    {
        // The inner block ends the polling thread as soon as the box closes, before the answer is
        // converted.
        DialogDebuggerScope debugger(nullptr);
        // The caption is a temporary string that lives until this statement ends, which is long
        // enough as the call returns only after the box has closed.
        confirmed = Dialog_InputQuery(Dialogs_Caption().c_str(), prompt.c_str(), defaultText.c_str(), &answer);
    }
    if (confirmed) RValue_MakeReal(result, std::atof(answer ? answer : ""));
    MemoryManager::Free(answer);
    IO_Clear();
}

void F_GetString(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string defaultText = Dialogs_ArgText(args, argc, 1);
    const std::string prompt = Arg_GetString(args, argc, 0);
    char* answer = nullptr;
    bool confirmed;
    {
        DialogDebuggerScope debugger(nullptr);
        confirmed = Dialog_InputQuery(Dialogs_Caption().c_str(), prompt.c_str(), defaultText.c_str(), &answer);
    }
    // Cancel gives an empty string, the same as confirming an empty box.
    result->AssignCString(confirmed && answer ? answer : "");
    MemoryManager::Free(answer);
    IO_Clear();
}

void F_ShowMessage(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string text = Dialogs_ArgText(args, argc, 0);
    {
        DialogDebuggerScope debugger("Show modal dialog");
        Support_ShowMessage(text.c_str());
    }
    IO_Clear();
}

void F_ShowQuestion(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string text = Dialogs_ArgText(args, argc, 0);
    bool yes;
    {
        DialogDebuggerScope debugger("Show modal dialog");
        yes = Dialog_Question(Dialogs_Caption().c_str(), text.c_str());
    }
    RValue_MakeReal(result, yes ? 1.0 : 0.0);
    IO_Clear();
}

// Registered for both get_integer_async and get_string_async: the event map carries the answer as
// text and as a number, and the game reads the one it wants. The returned id matches the "id"
// entry of that map.
void F_GetIntegerAsync(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string defaultText = Dialogs_ArgText(args, argc, 1);
    const std::string prompt = Arg_GetString(args, argc, 0);
    RValue_MakeReal(result, Dialog_QueueInputQuery(Dialogs_Caption().c_str(), prompt.c_str(), defaultText.c_str()));
}

void F_ShowMessageAsync(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string text = Dialogs_ArgText(args, argc, 0);
    RValue_MakeReal(result, Dialog_QueueMessage(Dialogs_Caption().c_str(), text.c_str()));
    IO_Clear();
}

void F_ShowQuestionAsync(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string text = Dialogs_ArgText(args, argc, 0);
    RValue_MakeReal(result, Dialog_QueueQuestion(Dialogs_Caption().c_str(), text.c_str()));
    IO_Clear();
}

void F_GetLoginAsync(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string user = Arg_GetString(args, argc, 0);
    const std::string password = Arg_GetString(args, argc, 1);
    RValue_MakeReal(result, Dialog_QueueLogin(user.c_str(), password.c_str()));
}

void F_ShowError(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string text = Arg_GetString(args, argc, 0);
    (void)Arg_GetBool(args, argc, 1);
    // The text is passed as an argument to "%s", so a percent sign in the game's message is
    // printed and not read as a format.
    Error_Report("%s", text.c_str());
    if (Dialogs_DebuggerMessagesOn()) Debug_AddMessage(1, "Show error");
}

} // namespace

void Dialogs_RegisterFunctions() {
    static const BuiltinRow kRows[] = {
        {"get_integer", F_GetInteger, 2},
        {"get_string", F_GetString, 2},
        {"show_message", F_ShowMessage, 1},
        {"show_question", F_ShowQuestion, 1},
        {"get_integer_async", F_GetIntegerAsync, 2},
        {"get_string_async", F_GetIntegerAsync, 2},
        {"show_message_async", F_ShowMessageAsync, 1},
        {"show_question_async", F_ShowQuestionAsync, 1},
        {"get_login_async", F_GetLoginAsync, 2},
        {"show_error", F_ShowError, 2},
    };
    Builtin_Register(kRows);
    FileDialogs_RegisterFunctions();
}

void Dialogs_Install() {
    // A run under the test controls never waits on a person: every dialog
    // answers its default at once.
    const char* frames = platform::ReadEnvironmentVariable("RUNNER_FRAMES");
    const char* fakeClock = platform::ReadEnvironmentVariable("RUNNER_FAKE_CLOCK");
    // A variable that is set but empty does not count. The queued, file and error dialogs fetch
    // the host when they open a box, so the swap reaches them too.
    if ((frames && *frames) || (fakeClock && *fakeClock)) platform::DialogHost_Set(&platform::DialogHost_Headless());
    // The current hooks are read, changed and stored back, because Window_Install has already set
    // its own by now and a fresh ShellHooks would wipe them.
    ShellHooks hooks = Shell_Hooks();
    hooks.createErrorForm = ErrorForm_Init;
    Shell_SetHooks(hooks);
    Platform_SetErrorDialog(Dialogs_ErrorHook);
}
