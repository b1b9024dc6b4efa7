/*
 * Keeps one routine table and one panel set for the whole program.
 */
#include "shell/services/DebugOverlayServices.h"

namespace {
const DebugOverlayServices* g_debugOverlayServices = nullptr;
DebugOverlayPanels g_debugOverlayPanels;
} // namespace

const DebugOverlayServices* DebugOverlay_Services() {
    return g_debugOverlayServices;
}
void DebugOverlay_SetServices(const DebugOverlayServices* services) {
    // Kept by pointer, so the table must outlive its use.
    g_debugOverlayServices = services;
}
const DebugOverlayPanels& DebugOverlay_Panels() {
    return g_debugOverlayPanels;
}
void DebugOverlay_SetPanels(const DebugOverlayPanels& panels) {
    // Replaces both entries; one left unset becomes null.
    g_debugOverlayPanels = panels;
}
