#pragma once
// Start-up of the networking area: installs its services into the areas
// below it (the HTTP transport; the extension packages and "-ext"; the
// network built-ins under "Networking..", the per-step network pass and the
// sockets' release at shutdown).

void Net_Init();
