#pragma once
// The "Graphic.." group of built-ins. Its rows come in a fixed order of
// families; each family registers its own rows in its own file.

void Graphics_RegisterFunctions();

void GraphicsBuiltins_RegisterSpriteDraw(); // sprites and surfaces drawn
void GraphicsBuiltins_RegisterPrimitives(); // shapes, colours and the draw state
void GraphicsBuiltins_RegisterDisplay();    // display and window
void GraphicsBuiltins_RegisterSurfaces();   // surfaces and textures
void GraphicsBuiltins_RegisterSkeletons();  // skeleton sprites
void GraphicsBuiltins_RegisterText();       // text and fonts
