#pragma once
// Where the game is shown in the main window and how window pixels map to
// room coordinates: one record per view drawn this frame, the letterbox of
// the game image, the window operations behind the window built-ins
// (position, size, caption, cursor, colour, limits, full screen).

#include <cstdint>
#include <string>
#include <vector>

struct ViewPortRecord {
    bool active = false;
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
    float portX = 0, portY = 0, portWidth = 0, portHeight = 0;
    float angle = 0;
    int surface = -1;
    int camera = -1;
};
constexpr int kViewPortRecords = 32;

// The sizes the mappings read of the display; the renderer fills them each
// frame. Zero sizes mean "the window's client size".
struct DisplayGeometry {
    int backBufferWidth = 0, backBufferHeight = 0;
    int displayWidth = 0, displayHeight = 0;
    int surfaceWidth = 0, surfaceHeight = 0;
    bool surfaceInUse = false;
    bool keepAspect = false;
    float portScaleX = 1.0f, portScaleY = 1.0f;
    // Game data of major version 2 and later maps through cameras.
    bool cameras = false;
    // Window to GUI coordinates (row vectors, 4 x 4); identity until the GUI
    // transform sets it.
    float windowToGui[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
DisplayGeometry& Display_Geometry();

void Window_InitViewPorts();
void Window_SetViewPort(int index, float portX, float portY, float portWidth, float portHeight, float viewX,
                        float viewY, float viewWidth, float viewHeight, float angle, int surface, int camera);
void Window_ClearViewPort(int index);

void Display_GetLetterboxRect(int* left, int* top, int* right, int* bottom);
void Window_ViewPointToRoom(int index, int x, int y, int* roomX, int* roomY);
void Window_RoomToViewPoint(int index, float roomX, float roomY, int* x, int* y);
void Window_PointToRoom(int x, int y, int* roomX, int* roomY);
int Window_FindViewAt(int x, int y);
void Window_GetDeviceMousePos(int* x, int* y, int device);
int Window_GetMouseX();
int Window_GetMouseY();
int Window_ViewMouseGetX(int view);
int Window_ViewMouseGetY(int view);
void GUI_TransformPoint(float x, float y, float* guiX, float* guiY);

bool Window_IsFullscreen();
void Window_SetFullscreen(bool on);
int Window_GetClientWidth();
int Window_GetClientHeight();
int Window_GetX();
int Window_GetY();
int Window_GetCurrentWidth();
int Window_GetCurrentHeight();
void Window_SetCurrentSize(int width, int height);
void Window_SetPosition(int x, int y);
void Window_SetSize(int width, int height);
void Window_SetRectangle(int x, int y, int width, int height);
void Window_Center();
void Window_SetMousePosition(int x, int y);
void Window_SetMinWidth(int value);
void Window_SetMinHeight(int value);
void Window_SetMaxWidth(int value);
void Window_SetMaxHeight(int value);
void Window_SetColour(uint32_t colour);
uint32_t Window_GetColour();
void Window_SetCaption(const char* text);
const char* Window_GetCaption();
void Window_SetCursor(int value);
int Window_GetCursor();
// The cursor table entry a cursor value selects; -1 for none.
int Window_CursorEntry(int value);
// Per display output 8 doubles: the overlap of the rectangle (x1, y1) to
// (x2, y2) with the output (0s when none), then the output's rectangle;
// the result is the output count.
int Window_GetVisibleRects(int x1, int y1, int x2, int y2, std::vector<double>* out);
void Window_GetRequestedSize(int* width, int* height);

// Asks the platform services for their pause event: the window lost the
// activation to another program. They install the receiver at start-up.
void PlatformServices_RequestPause();
void PlatformServices_SetPauseReceiver(void (*receiver)());
