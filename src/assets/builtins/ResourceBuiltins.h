/*
 * Declares the routines behind the rows of the built-in table, all with one signature so that one
 * function-pointer type can hold them. A routine takes its arguments from args and argc and
 * answers by writing to result; the font and path bodies read them by position, starting at 0,
 * through the Arg_ readers. Assets are named by integer index there, and a missing one is met with
 * a fallback number, an error or silence, depending on the row. Rows for edits such as
 * F_PathSetKind do not write result, so it keeps what it held before the call.
 */
#pragma once
// The resource built-ins whose assets this area holds: sprites, fonts,
// textures, scripts, paths, timelines, tags, sequences and animation curves.
// Object and room built-ins live with the world (world/resources), which
// also registers every resource built-in (InitResourceFunctions).

class CInstance;
// Both types appear below only as pointers, so a forward declaration is enough; a body that reads
// or writes a value needs the full definition of RValue.
struct RValue;

// Sprites (SpriteBuiltins.cpp)
void F_SpriteGetName(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteExists(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteGetNumber(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteGetWidth(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteGetHeight(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteGetXoffset(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteGetYoffset(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteGetBboxMode(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteGetBboxLeft(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteGetBboxRight(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteGetBboxTop(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteGetBboxBottom(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteCollisionMask(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteSetCacheSize(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteSetCacheSizeExt(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Fonts (FontBuiltins.cpp; the registry side waits for rendering)
void F_FontSetCacheSize(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Sprites (SpriteBuiltins.cpp)
void F_SpriteGetTpe(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteSetOffset(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteSetBboxMode(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteSetBbox(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteSetAlphaFromSprite(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteAdd(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteCreateFromSurface(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteAddFromSurface(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteReplace(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteSaveStrip(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteDelete(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteDuplicate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteAssign(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteMerge(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteSave(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpritePrefetch(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpritePrefetchMulti(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteFlush(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteFlushMulti(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteSetSpeed(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteGetSpeedType(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteGetSpeed(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteGetNineslice(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteSetNineslice(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteNinesliceCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Textures and texture groups (TextureBuiltins.cpp)
void F_TextureIsReady(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TexturePrefetch(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TextureFlush(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TexturegroupGetTextures(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TexturegroupGetSprites(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TexturegroupGetFonts(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TexturegroupGetTilesets(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TextureDebugMessages(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Fonts (FontBuiltins.cpp; the registry side waits for rendering)
void F_FontGetName(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Answers 1 when argument 0 is the index of a font and 0 when it is not, with no error.
void F_FontExists(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Answers the faceName field of FontInfo, where F_FontGetName answers the name the registry holds
// for the index.
void F_FontGetFontname(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Answers 0 for a missing font, with no error; the float size is widened to a real.
void F_FontGetSize(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// 0 stands both for a font that is not bold and for an index without a font; F_FontExists tells
// the two apart.
void F_FontGetBold(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Works as F_FontGetBold does, the 0 for a missing font included.
void F_FontGetItalic(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Answers the first field of FontInfo, or -1 without a font, so 0 still counts as a real answer.
void F_FontGetFirst(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Falls back to -1 in the same way as F_FontGetFirst.
void F_FontGetLast(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Argument 0 sets one choice shared by later calls, which is on at the start. It must be set
// before F_FontAdd, since that call takes the value as it stands then.
void F_FontAddEnableAa(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Reads back what F_FontAddEnableAa last set, as 1 or 0, and answers 1 when nothing has set it.
void F_FontAddGetEnableAa(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Arguments: file name, size, bold, italic, first and last. Anti-aliasing is not among them; it
// comes from F_FontAddEnableAa. Answers the new index or -1.
void F_FontAdd(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Arguments: sprite, first character, proportional, separation. Frames go to consecutive
// characters: with first 65, frame 0 is character 65 and frame 2 is character 67.
void F_FontAddSprite(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes a string in place of the first character: with "AB0", frame 0 is A, frame 1 is B and frame
// 2 is 0.
void F_FontAddSpriteExt(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes the font index, then the arguments of F_FontAddSprite. Answers 1 when the font was rebuilt
// and 0 when the sprite is missing or the rebuild failed.
void F_FontReplaceSprite(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes the font index, then the arguments of F_FontAddSpriteExt; the outcomes are those of
// F_FontReplaceSprite.
void F_FontReplaceSpriteExt(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Raises an error for a missing font, so test with F_FontExists when the index may be gone.
void F_FontDelete(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Scripts and asset look-up (ScriptBuiltins.cpp)
void F_ScriptExists(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ScriptGetName(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ScriptExecute(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ScriptExecuteExt(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Paths (PathBuiltins.cpp)
void F_PathGetName(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Answers 1 or 0 and raises no error, which makes it the test to run before F_PathDuplicate or
// F_PathDelete.
void F_PathExists(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Answers -1 for a missing path, as do the other numeric queries on a path except F_PathGetClosed.
void F_PathGetLength(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathGetKind(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Answers 0 for an open path and for a missing one alike.
void F_PathGetClosed(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathGetPrecision(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Answers the point count, or -1 without a path; 0 is therefore an existing path with no points.
void F_PathGetNumber(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Arguments: path, point number. The -1 for a missing path may also be a real coordinate, so ask
// F_PathExists when the difference matters.
void F_PathGetPointX(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathGetPointY(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes the same two arguments as F_PathGetPointX and answers the speed field of that point.
void F_PathGetPointSpeed(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Argument 1 is a position read as a float, where F_PathGetPointX takes a whole point number.
void F_PathGetX(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathGetY(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes the float position of F_PathGetX, not a point number as F_PathGetPointSpeed does.
void F_PathGetSpeed(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Writes no result and raises no error: a missing path makes the call do nothing. The two setters
// after it and the edits from F_PathAddPoint to F_PathShift act alike.
void F_PathSetKind(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathSetClosed(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathSetPrecision(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Ignores its arguments; the answer is the index from Path_Add.
void F_PathAdd(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Answers the index of the copy. A missing source raises an error and leaves result alone.
void F_PathDuplicate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// The target comes before the source; swapping them overwrites the wrong path. Failure shows as an
// error only, since result is not written.
void F_PathAssign(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Target first, then source. Unlike the point edits below it raises an error for a missing path,
// with a separate message for each of the two.
void F_PathAppend(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathDelete(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Arguments: path, x, y, speed.
void F_PathAddPoint(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Arguments: path, point number, x, y, speed. F_PathChangePoint takes the same five, so a call
// mistaken for the other is not caught by its arguments.
void F_PathInsertPoint(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathChangePoint(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathDeletePoint(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathClearPoints(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathReverse(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathMirror(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathFlip(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathRotate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Arguments 1 and 2 are separate factors for x and y, so 2 and 1 stretch the path in x only.
void F_PathRescale(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Arguments 1 and 2 are the amounts for x and y: 10 and 0 move the path along x only.
void F_PathShift(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Timelines (TimelineBuiltins.cpp)
void F_TimelineGetName(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TimelineExists(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TimelineAdd(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TimelineDelete(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TimelineMomentClear(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TimelineClear(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TimelineMomentAdd(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TimelineMomentAddScript(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TimelineSize(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TimelineMaxMoment(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Scripts and asset look-up (ScriptBuiltins.cpp)
void F_AssetGetIndex(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_AssetGetType(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Sequences (SequenceBuiltins.cpp, worked by the sequence area)
void F_SequenceLength(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SequenceFps(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SequenceLoopmode(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SequenceName(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SequenceGetLength(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SequenceGetFps(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SequenceGetLoopmode(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SequenceGetName(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SequenceGetTracks(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SequenceTrackGetName(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SequenceTrackGetType(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SequenceTrackGetAnimcurves(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SequenceTrackGetNumkeyframes(RValue* result, CInstance* self, CInstance* other, int argc,
                                    RValue* args);
void F_SequenceTrackGetKeyframe(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SequenceTrackGetTracks(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Animation curves (AnimCurveBuiltins.cpp, worked by the sequence area)
void F_AnimcurveGet(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// The default answer is -1, as for the other curve look-ups, while F_AnimcurveExists and
// F_AnimcurveChannelEvaluate default to 0.
void F_AnimcurveGetChannel(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_AnimcurveGetChannelIndex(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_AnimcurveChannelEvaluate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Sequences (SequenceBuiltins.cpp, worked by the sequence area)
void F_SequenceCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SequenceDestroy(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SequenceGet(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SequenceExists(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Animation curves (AnimCurveBuiltins.cpp, worked by the sequence area)
void F_AnimcurveCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_AnimcurveDestroy(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// The default body has no answer but 0, so each curve counts as missing until another body takes
// the row.
void F_AnimcurveExists(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Until other bodies are put in the rows, this one and F_AnimcurvePointNew make nothing and answer
// -1.
void F_AnimcurveChannelNew(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_AnimcurvePointNew(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Sequences (SequenceBuiltins.cpp, worked by the sequence area)
void F_SequenceKeyframeNew(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SequenceKeyframedataNew(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SequenceTrackNew(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SequenceGetObjects(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SequenceInstanceOverrideObject(RValue* result, CInstance* self, CInstance* other, int argc,
                                      RValue* args);

// Tags (TagBuiltins.cpp)
void F_TagGetAssetIds(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TagGetAssets(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_AssetGetTags(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_AssetAddTags(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_AssetRemoveTags(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_AssetHasTags(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_AssetHasAnyTag(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_AssetClearTags(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
