#pragma once
// This machine's identifier: the systemd machine id (/etc/machine-id, else
// /var/lib/dbus/machine-id), or "NOT SUPPORTED" when neither can be read.

#include <string>

// A new malloc'd text the caller frees.
char* Platform_GetMachineId();

// Where the identifier is read from; tests point it elsewhere (an empty list
// restores the system files).
void MachineId_SetSources(const char* const* paths, int count);
