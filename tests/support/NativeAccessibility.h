#pragma once

// What a screen reader is told about a window of this process, read through the operating
// system's own accessibility client rather than through JUCE: on Windows, UI Automation
// (NativeAccessibilityWindows.cpp; cmake/Platform.cmake chooses it). JUCE 7.0.5 has no such
// bridge on Linux, where the editor's tests drive JUCE's accessibility handlers directly.

#include <optional>
#include <string>
#include <utility>
#include <vector>

/** One element of the tree as the system's client reads it. */
struct NativeAccessibleElement
{
    std::string name;                        // what a screen reader says first (UIA's Name)
    std::string controlType;                 // the system's name for its kind, e.g. "CheckBox"
    std::optional<bool> keyboardFocusable;   // empty when the system gives no answer
    /** Every other property asked for, with the system's answer as text ("not supported", an
        error code, or the value), in the order asked: what the system does and does not answer. */
    std::vector<std::pair<std::string, std::string>> otherAnswers;
    std::vector<NativeAccessibleElement> children;
};

struct NativeAccessibilityReading
{
    std::optional<NativeAccessibleElement> root;
    std::string problem;   // why there is no tree: what failed, or what got no answer in time
};

/** The native windows inside `window` (an HWND on Windows), outermost first: a host's window for
    a plug-in's editor holds the window the plug-in opened inside it. */
std::vector<void*> nativeWindowsInside (void* window);

/** Reads the whole tree the system's accessibility client sees for `window`, a window of this
    process, from a client thread of its own while the calling thread (the window's, the
    message thread) answers what is sent to it and runs nothing else. When the client makes no
    progress for `answerTimeoutMs` (a call that hangs), the reading ends with a problem that
    names the call; it never blocks longer. On Windows, a program that links this runs its main
    thread in COM's multithreaded apartment, the one arrangement in which Wine 8 walks a JUCE
    window's tree (NativeAccessibilityWindows.cpp says why). */
NativeAccessibilityReading readNativeAccessibilityTree (void* window, int answerTimeoutMs);

/** The tree as indented lines, one element a line: name, type, focusability and the other
    answers. */
inline std::string describeNativeAccessibilityTree (const NativeAccessibleElement& element, int depth = 0)
{
    std::string line (2 * (size_t) depth, ' ');
    line += "\"" + element.name + "\" " + element.controlType + ", keyboard focusable: "
          + (element.keyboardFocusable.has_value() ? (*element.keyboardFocusable ? "yes" : "no") : "no answer");

    for (const auto& [property, answer] : element.otherAnswers)
        line += ", " + property + ": " + answer;

    line += "\n";

    for (const auto& child : element.children)
        line += describeNativeAccessibilityTree (child, depth + 1);

    return line;
}
