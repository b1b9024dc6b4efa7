#pragma once
// Start-up of the object library: its bodies replace the core's stand-ins
// behind the core's entry points (property hooks, lookups, calls,
// conversions). The runner calls this once before anything runs; the
// standard objects are built later, when the global object exists
// (JS_InitPrototypes), and the support built-ins are registered with the
// other built-ins (JS_RegisterSupportFunctions).
void ObjectLibrary_Install();
// Puts the core's stand-in bodies back (tests).
void ObjectLibrary_Uninstall();
// At the collector's shutdown, after every object was freed: the library's
// pointers to its standard objects and its exception state are forgotten.
void ObjectLibrary_Shutdown();
