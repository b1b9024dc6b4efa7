#pragma once
// Start-up of the networking area: installs its services into the areas
// below it.

void Net_Init();
