#pragma once
// What the sprite and texture built-ins need of rendering: texture slots
// and their GPU copies, surface pixels and the pending draw batch. Rendering
// owns them and answers through the installed render back end.

class CBitmap32;

// Whether texture id names a slot holding a texture.
bool Texture_HasSlot(int id);
// Whether the slot's texture has its GPU copy.
bool GR_Texture_IsResident(int id);
// Makes or releases the GPU copy of the slot's texture.
void GR_Texture_Prefetch(int id);
void GR_Texture_Flush(int id);
// Submits the pending draw batch.
void VertexBuilder_Flush();
// The rectangle of a surface's pixels; false when the surface does not
// exist or the rectangle does not lie inside it.
bool Surface_GrabPixels(int surface, int x, int y, int width, int height, CBitmap32* out);
