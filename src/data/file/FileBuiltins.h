#pragma once
// Registration of the file family's built-ins; the start-up registration of
// every built-in group calls it.

// Clears the text and binary file slots and registers the 64 built-ins of
// files, folders, ini files, HTTP, JSON, zip and CSV in their fixed order.
void InitFileFunctions();
