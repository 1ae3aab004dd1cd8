// Xlib's macros (None, Status, Bool ...) would clash with other headers, so this file includes
// nothing else.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "BareXServer.h"

void prepareBareXServer()
{
    if (juce::XWindowSystem::getInstanceWithoutCreating() != nullptr)
        return;

    auto* x11 = juce::X11Symbols::getInstance();

    if (! x11->loadAllSymbols())
        return;

    // Kept open: a bare server forgets its atoms when its last client leaves.
    static ::Display* const connection = x11->xOpenDisplay (nullptr);

    if (connection == nullptr)
        return;

    for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                        "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        x11->xInternAtom (connection, name, False);

    x11->xSync (connection, False);
}
