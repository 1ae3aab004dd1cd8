// Xlib's macros (None, Status, Bool ...) would clash with other headers, so this file includes
// nothing else.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "TestDisplay.h"

#include <dlfcn.h>

void prepareTestDisplay()
{
    if (juce::XWindowSystem::getInstanceWithoutCreating() != nullptr)
        return;

    // JUCE unloads the X libraries when its window system shuts down, which would unmap the only
    // references to what they still hold and make LeakSanitizer report it; they stay loaded.
    for (auto* library : { "libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1",
                           "libXrender.so.1", "libXrandr.so.2" })
        dlopen (library, RTLD_LAZY | RTLD_NODELETE);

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

    // A test program is no JUCE application, so JUCE leaves Xlib's default handler in place,
    // which ends the process on any protocol error, such as one about a window another client
    // has just destroyed. Applications (JUCE's own included) log and go on; so do the tests.
    x11->xSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });
}

bool hasDisplay()
{
    static const bool opened = []
    {
        auto* x11 = juce::X11Symbols::getInstance();

        if (! x11->loadAllSymbols())
            return false;

        auto* display = x11->xOpenDisplay (nullptr);

        if (display == nullptr)
            return false;

        x11->xCloseDisplay (display);
        return true;
    }();

    return opened;
}

juce::Image captureScreenArea (juce::Rectangle<int> area)
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();

    if (system == nullptr || system->getDisplay() == nullptr || area.isEmpty())
        return {};

    auto* x11 = juce::X11Symbols::getInstance();
    auto* display = system->getDisplay();
    const auto root = x11->xRootWindow (display, x11->xDefaultScreen (display));
    x11->xSync (display, False);

    auto* captured = x11->xGetImage (display, root, area.getX(), area.getY(), (unsigned int) area.getWidth(),
                                     (unsigned int) area.getHeight(), AllPlanes, ZPixmap);

    if (captured == nullptr)
        return {};

    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);

    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto pixel = captured->f.get_pixel (captured, x, y);   // 24-bit TrueColor: 0xRRGGBB
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (pixel >> 16), (juce::uint8) (pixel >> 8), (juce::uint8) pixel));
        }

    x11->xDestroyImage (captured);
    return image;
}
