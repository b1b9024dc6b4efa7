#pragma once
// Residency log lines that rendering asks for when a texture's GPU copy is
// released or set up; they print only while texture_debug_messages has set
// a level other than 0 (group textures from 1, every texture from 2).

void Texture_LogFlushed(int id, int width, int height);
void Texture_LogUnpacked(int id, int width, int height);
