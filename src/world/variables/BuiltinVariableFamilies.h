#pragma once
// The accessors of the built-in variable families: a getter GV_ and, for a
// writable variable, a setter SV_ per variable. Instance-group accessors act
// on self as an instance (a getter of another self reads nothing, a setter
// reports the read-only error); the others ignore self.

#include "core/value/RValue.h"

#include <cstdint>

class KXObjectBase;

#define RUNNER_BUILTIN_GETTER(Name) bool GV_##Name(KXObjectBase* self, int arrayIndex, RValue* out);
#define RUNNER_BUILTIN_SETTER(Name) bool SV_##Name(KXObjectBase* self, int arrayIndex, RValue* value);
#define RUNNER_BUILTIN_PAIR(Name) RUNNER_BUILTIN_GETTER(Name) RUNNER_BUILTIN_SETTER(Name)

// Position and motion.
RUNNER_BUILTIN_PAIR(X)
RUNNER_BUILTIN_PAIR(Y)
RUNNER_BUILTIN_PAIR(Xprevious)
RUNNER_BUILTIN_PAIR(Yprevious)
RUNNER_BUILTIN_PAIR(Xstart)
RUNNER_BUILTIN_PAIR(Ystart)
RUNNER_BUILTIN_PAIR(Hspeed)
RUNNER_BUILTIN_PAIR(Vspeed)
RUNNER_BUILTIN_PAIR(Direction)
RUNNER_BUILTIN_PAIR(Speed)
RUNNER_BUILTIN_PAIR(Friction)
RUNNER_BUILTIN_PAIR(Gravity)
RUNNER_BUILTIN_PAIR(GravityDirection)

// Identity, flags, depth, layer and alarms (id, object_index and alarm are
// in EventVariables.h).
RUNNER_BUILTIN_GETTER(InCollisionTree)
RUNNER_BUILTIN_PAIR(Solid)
RUNNER_BUILTIN_PAIR(Visible)
RUNNER_BUILTIN_PAIR(Persistent)
RUNNER_BUILTIN_PAIR(Depth)
RUNNER_BUILTIN_PAIR(Layer)
RUNNER_BUILTIN_GETTER(InSequence)
RUNNER_BUILTIN_GETTER(SequenceInstance)
RUNNER_BUILTIN_GETTER(BboxLeft)
RUNNER_BUILTIN_GETTER(BboxRight)
RUNNER_BUILTIN_GETTER(BboxTop)
RUNNER_BUILTIN_GETTER(BboxBottom)

// Sprite and image.
RUNNER_BUILTIN_PAIR(SpriteIndex)
RUNNER_BUILTIN_PAIR(ImageIndex)
RUNNER_BUILTIN_PAIR(ImageSingle)
RUNNER_BUILTIN_GETTER(ImageNumber)
RUNNER_BUILTIN_GETTER(SpriteWidth)
RUNNER_BUILTIN_GETTER(SpriteHeight)
RUNNER_BUILTIN_GETTER(SpriteXoffset)
RUNNER_BUILTIN_GETTER(SpriteYoffset)
RUNNER_BUILTIN_PAIR(ImageXscale)
RUNNER_BUILTIN_PAIR(ImageYscale)
RUNNER_BUILTIN_PAIR(ImageAngle)
RUNNER_BUILTIN_PAIR(ImageAlpha)
RUNNER_BUILTIN_PAIR(ImageBlend)
RUNNER_BUILTIN_PAIR(ImageSpeed)
RUNNER_BUILTIN_PAIR(MaskIndex)

// Path and timeline.
RUNNER_BUILTIN_GETTER(PathIndex)
RUNNER_BUILTIN_PAIR(PathPosition)
RUNNER_BUILTIN_PAIR(PathPositionprevious)
RUNNER_BUILTIN_PAIR(PathSpeed)
RUNNER_BUILTIN_PAIR(PathScale)
RUNNER_BUILTIN_PAIR(PathOrientation)
RUNNER_BUILTIN_PAIR(PathEndaction)
RUNNER_BUILTIN_PAIR(TimelineIndex)
RUNNER_BUILTIN_PAIR(TimelinePosition)
RUNNER_BUILTIN_PAIR(TimelineSpeed)
RUNNER_BUILTIN_PAIR(TimelineRunning)
RUNNER_BUILTIN_PAIR(TimelineLoop)

// Physics.
RUNNER_BUILTIN_PAIR(PhyRotation)
RUNNER_BUILTIN_PAIR(PhyPositionX)
RUNNER_BUILTIN_PAIR(PhyPositionY)
RUNNER_BUILTIN_PAIR(PhyAngularVelocity)
RUNNER_BUILTIN_PAIR(PhyLinearVelocityX)
RUNNER_BUILTIN_PAIR(PhyLinearVelocityY)
RUNNER_BUILTIN_PAIR(PhySpeedX)
RUNNER_BUILTIN_PAIR(PhySpeedY)
RUNNER_BUILTIN_PAIR(PhyAngularDamping)
RUNNER_BUILTIN_PAIR(PhyLinearDamping)
RUNNER_BUILTIN_PAIR(PhyBullet)
RUNNER_BUILTIN_PAIR(PhyFixedRotation)
RUNNER_BUILTIN_PAIR(PhyActive)
RUNNER_BUILTIN_GETTER(PhyMass)
RUNNER_BUILTIN_GETTER(PhyInertia)
RUNNER_BUILTIN_GETTER(PhyComX)
RUNNER_BUILTIN_GETTER(PhyComY)
RUNNER_BUILTIN_GETTER(PhySpeed)
RUNNER_BUILTIN_GETTER(PhyDynamic)
RUNNER_BUILTIN_GETTER(PhyKinematic)
RUNNER_BUILTIN_GETTER(PhySleeping)
RUNNER_BUILTIN_GETTER(PhyPositionXprevious)
RUNNER_BUILTIN_GETTER(PhyPositionYprevious)
RUNNER_BUILTIN_GETTER(PhyCollisionPoints)
RUNNER_BUILTIN_GETTER(PhyCollisionX)
RUNNER_BUILTIN_GETTER(PhyCollisionY)
RUNNER_BUILTIN_GETTER(PhyColNormalX)
RUNNER_BUILTIN_GETTER(PhyColNormalY)

// Room and backgrounds (background_colour and background_showcolour share
// the accessors of the "color" names).
RUNNER_BUILTIN_PAIR(Room)
RUNNER_BUILTIN_GETTER(RoomFirst)
RUNNER_BUILTIN_GETTER(RoomLast)
RUNNER_BUILTIN_PAIR(TransitionKind)
RUNNER_BUILTIN_PAIR(TransitionSteps)
RUNNER_BUILTIN_PAIR(RoomWidth)
RUNNER_BUILTIN_PAIR(RoomHeight)
RUNNER_BUILTIN_PAIR(RoomCaption)
RUNNER_BUILTIN_PAIR(RoomSpeed)
RUNNER_BUILTIN_PAIR(RoomPersistent)
RUNNER_BUILTIN_GETTER(InstanceCount)
RUNNER_BUILTIN_GETTER(InstanceId)
RUNNER_BUILTIN_PAIR(BackgroundColor)
RUNNER_BUILTIN_PAIR(BackgroundShowcolor)
RUNNER_BUILTIN_PAIR(BackgroundVisible)
RUNNER_BUILTIN_PAIR(BackgroundForeground)
RUNNER_BUILTIN_PAIR(BackgroundIndex)
RUNNER_BUILTIN_PAIR(BackgroundX)
RUNNER_BUILTIN_PAIR(BackgroundY)
RUNNER_BUILTIN_GETTER(BackgroundWidth)
RUNNER_BUILTIN_GETTER(BackgroundHeight)
RUNNER_BUILTIN_PAIR(BackgroundHtiled)
RUNNER_BUILTIN_PAIR(BackgroundVtiled)
RUNNER_BUILTIN_PAIR(BackgroundXscale)
RUNNER_BUILTIN_PAIR(BackgroundYscale)
RUNNER_BUILTIN_PAIR(BackgroundHspeed)
RUNNER_BUILTIN_PAIR(BackgroundVspeed)
RUNNER_BUILTIN_PAIR(BackgroundBlend)
RUNNER_BUILTIN_PAIR(BackgroundAlpha)

// Views.
RUNNER_BUILTIN_PAIR(ViewEnabled)
RUNNER_BUILTIN_GETTER(ViewCurrent)
RUNNER_BUILTIN_PAIR(ViewVisible)
RUNNER_BUILTIN_PAIR(ViewXview)
RUNNER_BUILTIN_PAIR(ViewYview)
RUNNER_BUILTIN_PAIR(ViewWview)
RUNNER_BUILTIN_PAIR(ViewHview)
RUNNER_BUILTIN_PAIR(ViewXport)
RUNNER_BUILTIN_PAIR(ViewYport)
RUNNER_BUILTIN_PAIR(ViewWport)
RUNNER_BUILTIN_PAIR(ViewHport)
RUNNER_BUILTIN_PAIR(ViewAngle)
RUNNER_BUILTIN_PAIR(ViewHborder)
RUNNER_BUILTIN_PAIR(ViewVborder)
RUNNER_BUILTIN_PAIR(ViewHspeed)
RUNNER_BUILTIN_PAIR(ViewVspeed)
RUNNER_BUILTIN_PAIR(ViewObject)
RUNNER_BUILTIN_PAIR(ViewSurfaceId)
RUNNER_BUILTIN_PAIR(ViewCamera)

// Game state, input and clocks.
RUNNER_BUILTIN_PAIR(Score)
RUNNER_BUILTIN_PAIR(Lives)
RUNNER_BUILTIN_PAIR(Health)
RUNNER_BUILTIN_PAIR(ShowScore)
RUNNER_BUILTIN_PAIR(ShowLives)
RUNNER_BUILTIN_PAIR(ShowHealth)
RUNNER_BUILTIN_PAIR(CaptionScore)
RUNNER_BUILTIN_PAIR(CaptionLives)
RUNNER_BUILTIN_PAIR(CaptionHealth)
RUNNER_BUILTIN_PAIR(CursorSprite)
RUNNER_BUILTIN_GETTER(MouseX)
RUNNER_BUILTIN_GETTER(MouseY)
RUNNER_BUILTIN_PAIR(MouseButton)
RUNNER_BUILTIN_PAIR(MouseLastbutton)
RUNNER_BUILTIN_PAIR(KeyboardKey)
RUNNER_BUILTIN_PAIR(KeyboardLastkey)
RUNNER_BUILTIN_PAIR(KeyboardLastchar)
RUNNER_BUILTIN_PAIR(KeyboardString)
RUNNER_BUILTIN_GETTER(Fps)
RUNNER_BUILTIN_GETTER(FpsReal)
RUNNER_BUILTIN_GETTER(DeltaTime)
RUNNER_BUILTIN_GETTER(CurrentTime)
RUNNER_BUILTIN_GETTER(CurrentYear)
RUNNER_BUILTIN_GETTER(CurrentMonth)
RUNNER_BUILTIN_GETTER(CurrentDay)
RUNNER_BUILTIN_GETTER(CurrentWeekday)
RUNNER_BUILTIN_GETTER(CurrentHour)
RUNNER_BUILTIN_GETTER(CurrentMinute)
RUNNER_BUILTIN_GETTER(CurrentSecond)

// Script arguments, event data, errors and constants (the event context
// and the constants undefined, NaN and infinity are in EventVariables.h).
RUNNER_BUILTIN_PAIR(Argument)
RUNNER_BUILTIN_PAIR(Argument0)
RUNNER_BUILTIN_PAIR(Argument1)
RUNNER_BUILTIN_PAIR(Argument2)
RUNNER_BUILTIN_PAIR(Argument3)
RUNNER_BUILTIN_PAIR(Argument4)
RUNNER_BUILTIN_PAIR(Argument5)
RUNNER_BUILTIN_PAIR(Argument6)
RUNNER_BUILTIN_PAIR(Argument7)
RUNNER_BUILTIN_PAIR(Argument8)
RUNNER_BUILTIN_PAIR(Argument9)
RUNNER_BUILTIN_PAIR(Argument10)
RUNNER_BUILTIN_PAIR(Argument11)
RUNNER_BUILTIN_PAIR(Argument12)
RUNNER_BUILTIN_PAIR(Argument13)
RUNNER_BUILTIN_PAIR(Argument14)
RUNNER_BUILTIN_PAIR(Argument15)
RUNNER_BUILTIN_GETTER(ArgumentCount)
RUNNER_BUILTIN_GETTER(EventAction)
RUNNER_BUILTIN_GETTER(AsyncLoad)
RUNNER_BUILTIN_GETTER(EventData)
RUNNER_BUILTIN_GETTER(IapData)
RUNNER_BUILTIN_PAIR(ErrorOccurred)
RUNNER_BUILTIN_PAIR(ErrorLast)
RUNNER_BUILTIN_GETTER(DebugMode)
RUNNER_BUILTIN_GETTER(PointerInvalid)
RUNNER_BUILTIN_GETTER(PointerNull)

// Game identity, directories and display.
RUNNER_BUILTIN_GETTER(GameId)
RUNNER_BUILTIN_GETTER(GameDisplayName)
RUNNER_BUILTIN_GETTER(GameProjectName)
RUNNER_BUILTIN_GETTER(GameSaveId)
RUNNER_BUILTIN_GETTER(WorkingDirectory)
RUNNER_BUILTIN_GETTER(TempDirectory)
RUNNER_BUILTIN_GETTER(ProgramDirectory)
RUNNER_BUILTIN_GETTER(ApplicationSurface)
RUNNER_BUILTIN_PAIR(FontTexturePageSize)
RUNNER_BUILTIN_GETTER(DisplayAa)
RUNNER_BUILTIN_GETTER(WebglEnabled)

// Platform services.
RUNNER_BUILTIN_GETTER(OsType)
RUNNER_BUILTIN_GETTER(OsDevice)
RUNNER_BUILTIN_GETTER(OsVersion)
RUNNER_BUILTIN_GETTER(OsBrowser)
RUNNER_BUILTIN_GETTER(BrowserWidth)
RUNNER_BUILTIN_GETTER(BrowserHeight)

#undef RUNNER_BUILTIN_PAIR
#undef RUNNER_BUILTIN_SETTER
#undef RUNNER_BUILTIN_GETTER

// The invalid pointer every place that means "no valid pointer" uses.
inline void* const kPointerInvalid = reinterpret_cast<void*>(~uintptr_t(0));

// Runner-wide values the variables read that the display, the draw pipeline
// and the event dispatchers above the world keep up to date.
struct VariableDisplayState {
    int applicationSurface = -1;
    int fontTexturePageSize = 1024;
    int antiAliasLevels = 0; // sum of 2, 4, 8 for the supported levels
    int eventDataMap = -1; // event_data: the map of the event being dispatched
};
VariableDisplayState& Variable_DisplayState();
// browser_width and browser_height ask the window for its client size at
// each read, so they hold from the window's opening on, before any frame is
// drawn. The window installs the hook; without it both read 0.
void Variable_SetWindowSizeHook(void (*clientSize)(int* width, int* height));
// A view's area, port or angle changed: the renderer's view bounds (what
// culling tests against) are out of date. The renderer installs the hook.
void Variable_InvalidateViewBounds();
void Variable_SetViewBoundsHook(void (*invalidate)());

// The game's working directory from the game file's path (once per run): the
// folder up to and including the last '/', else the last '\'; "" when none.
void Variable_InitWorkingDirectory(const char* gameFilePath);
// A new string of path ending in a separator ('/' added when missing).
void Variable_BuiltIn_SetDirectory(RValue* value, const char* path);
