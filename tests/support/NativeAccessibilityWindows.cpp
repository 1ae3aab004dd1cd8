// The tests' accessibility client on Windows: UI Automation's flat C API (UiaNodeFromHandle,
// UiaNavigate, UiaGetPropertyValue), which a screen reader's own client goes through as well.
// It is taken from uiautomationcore.dll at run time, as JUCE takes the provider side, so the
// test programs import nothing new; Wine implements this API, not the COM client interfaces.
//
// Where the client runs is what makes it work under Wine 8. JUCE's elements ask UI Automation
// to reach them through COM, in the apartment of the thread that answers WM_GETOBJECT. With the
// message thread in a single-threaded apartment (JUCE's own OleInitialize), Wine 8 deadlocks: a
// client thread reads the window's element, then the message thread stops answering inside the
// call that brings the first child over (a client in another process stalls at the same step);
// a client on the message thread itself stops at UiaNodeFromHandle. With the message thread in
// the multithreaded apartment, which a program that links this file enters before JUCE starts
// (JUCE's OleInitialize then fails and JUCE carries on without OLE, which no test here needs),
// Wine's nodes call JUCE's elements directly and the walk finishes in seconds.
//
// The client walks on a thread of its own. JUCE's elements then run on that thread, so the
// message thread meanwhile answers only the messages sent to it (WM_GETOBJECT, while the client
// waits for the answer) and runs nothing else: one thread at a time touches the editor, as JUCE
// expects. A client that stops getting answers ends the reading with the question it asked; if
// the message thread itself stops inside an answer, a watchdog ends the process, naming it.
#include "NativeAccessibility.h"

#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

namespace
{
//==============================================================================
// The declarations of the flat API, from Microsoft's documentation of UIAutomationCoreApi.h
// (MinGW-w64's header lacks the client half).
using UiaNode = void*;

enum NavigateDirection { navigateParent, navigateNextSibling, navigatePreviousSibling, navigateFirstChild, navigateLastChild };

struct UiaCondition { int conditionType; };                 // ConditionType_True is 0
constexpr int treeScopeElement = 1, elementModeFull = 1;

struct UiaCacheRequest
{
    UiaCondition* viewCondition;
    int scope;
    int* properties;
    int propertyCount;
    int* patterns;
    int patternCount;
    int elementMode;
};

struct UiAutomationApi
{
    using NodeFromHandle = HRESULT (WINAPI*) (HWND, UiaNode*);
    using Navigate = HRESULT (WINAPI*) (UiaNode, NavigateDirection, UiaCondition*, UiaCacheRequest*, SAFEARRAY**, BSTR*);
    using GetPropertyValue = HRESULT (WINAPI*) (UiaNode, int, VARIANT*);
    using NodeFromVariant = HRESULT (WINAPI*) (VARIANT*, UiaNode*);
    using NodeRelease = BOOL (WINAPI*) (UiaNode);
    using GetReservedNotSupportedValue = HRESULT (WINAPI*) (IUnknown**);

    NodeFromHandle nodeFromHandle = nullptr;
    Navigate navigate = nullptr;
    GetPropertyValue getPropertyValue = nullptr;
    NodeFromVariant nodeFromVariant = nullptr;
    NodeRelease nodeRelease = nullptr;
    GetReservedNotSupportedValue getReservedNotSupportedValue = nullptr;

    /** Empty when every function was found, else what is missing. */
    std::string load()
    {
        auto* module = LoadLibraryW (L"uiautomationcore.dll");

        if (module == nullptr)
            return "uiautomationcore.dll does not load";

        std::string missing;
        const auto find = [&] (auto& function, const char* name)
        {
            function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (reinterpret_cast<void*> (GetProcAddress (module, name)));

            if (function == nullptr)
                missing += std::string (missing.empty() ? "" : ", ") + name;
        };

        find (nodeFromHandle, "UiaNodeFromHandle");
        find (navigate, "UiaNavigate");
        find (getPropertyValue, "UiaGetPropertyValue");
        find (nodeFromVariant, "UiaHUiaNodeFromVariant");
        find (nodeRelease, "UiaNodeRelease");
        find (getReservedNotSupportedValue, "UiaGetReservedNotSupportedValue");
        return missing.empty() ? std::string() : "uiautomationcore.dll lacks " + missing;
    }
};

// Property and control type identifiers, as UIAutomationClient.h numbers them.
constexpr int nameProperty = 30005, controlTypeProperty = 30003, keyboardFocusableProperty = 30009;

struct NamedId { int id; const char* name; };

// Asked of every element besides its name, type and focusability, to record what the system
// answers: the texts, the state, and the patterns through which values are read and set.
constexpr NamedId otherProperties[] = {
    { 30013, "HelpText" },
    { 30010, "IsEnabled" },
    { 30008, "HasKeyboardFocus" },
    { 30031, "IsInvokePatternAvailable" },
    { 30041, "IsTogglePatternAvailable" },
    { 30086, "ToggleState" },
    { 30043, "IsValuePatternAvailable" },
    { 30045, "Value" },
    { 30033, "IsRangeValuePatternAvailable" },
    { 30047, "RangeValue" },
    { 30036, "IsSelectionItemPatternAvailable" },
    { 30079, "IsSelected" },
};

constexpr NamedId controlTypes[] = {
    { 50000, "Button" },      { 50001, "Calendar" },    { 50002, "CheckBox" },    { 50003, "ComboBox" },
    { 50004, "Edit" },        { 50005, "Hyperlink" },   { 50006, "Image" },       { 50007, "ListItem" },
    { 50008, "List" },        { 50009, "Menu" },        { 50010, "MenuBar" },     { 50011, "MenuItem" },
    { 50012, "ProgressBar" }, { 50013, "RadioButton" }, { 50014, "ScrollBar" },   { 50015, "Slider" },
    { 50016, "Spinner" },     { 50017, "StatusBar" },   { 50018, "Tab" },         { 50019, "TabItem" },
    { 50020, "Text" },        { 50021, "ToolBar" },     { 50022, "ToolTip" },     { 50023, "Tree" },
    { 50024, "TreeItem" },    { 50025, "Custom" },      { 50026, "Group" },       { 50027, "Thumb" },
    { 50028, "DataGrid" },    { 50029, "DataItem" },    { 50030, "Document" },    { 50031, "SplitButton" },
    { 50032, "Window" },      { 50033, "Pane" },        { 50034, "Header" },      { 50035, "HeaderItem" },
    { 50036, "Table" },       { 50037, "TitleBar" },    { 50038, "Separator" },
};

// A tree larger than this is a navigation that loops back on itself.
constexpr int maximumElements = 500;

std::string hex (HRESULT result)
{
    char text[16];
    std::snprintf (text, sizeof (text), "0x%08lx", (unsigned long) result);
    return text;
}

std::string utf8 (const wchar_t* text, int length)
{
    if (text == nullptr || length == 0)
        return {};

    std::string result ((size_t) WideCharToMultiByte (CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte (CP_UTF8, 0, text, length, result.data(), (int) result.size(), nullptr, nullptr);
    return result;
}

//==============================================================================
/** What the client thread is doing, for the thread that waits on it: each question it is about
    to ask, and in the end its reading. */
class ClientProgress
{
public:
    void asking (std::string question)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        currentQuestion = std::move (question);
        ++questionsAsked;
    }

    int questionCount() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return questionsAsked;
    }

    std::string question() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return currentQuestion;
    }

    void finish (NativeAccessibilityReading reading)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        result = std::move (reading);
    }

    NativeAccessibilityReading reading() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return result;
    }

private:
    mutable std::mutex mutex;
    std::string currentQuestion;
    int questionsAsked = 0;
    NativeAccessibilityReading result;
};

/** Walks the tree below a window through the flat API, on the client thread. */
class TreeWalker
{
public:
    TreeWalker (const UiAutomationApi& apiToUse, ClientProgress& progressToReport)
        : api (apiToUse), progress (progressToReport)
    {
        api.getReservedNotSupportedValue (notSupported.put());
    }

    NativeAccessibilityReading read (HWND window)
    {
        NativeAccessibilityReading reading;
        UiaNode root = nullptr;
        progress.asking ("UiaNodeFromHandle for the window");

        if (const auto result = api.nodeFromHandle (window, &root); FAILED (result) || root == nullptr)
        {
            reading.problem = "UiaNodeFromHandle failed: " + hex (result);
            return reading;
        }

        auto element = readElement (root);
        api.nodeRelease (root);

        if (problem.empty())
            reading.root = std::move (element);
        else
            reading.problem = problem + "; the tree so far:\n" + describeNativeAccessibilityTree (element);

        return reading;
    }

private:
    /** A node that UiaNavigate handed over in its array. Windows puts the node's object there,
        whose reference the array's destruction drops; Wine puts the node's address there, with a
        reference for the caller. UiaHUiaNodeFromVariant takes a reference of its own from an
        object and hands an address's over: so the node is released once, and the VARIANT kept
        and cleared, which balances both. */
    struct HeldNode
    {
        explicit HeldNode (const UiAutomationApi& apiToUse) : api (apiToUse) { VariantInit (&holder); }

        ~HeldNode()
        {
            if (node != nullptr)
                api.nodeRelease (node);

            VariantClear (&holder);
        }

        HeldNode (const HeldNode&) = delete;
        HeldNode& operator= (const HeldNode&) = delete;

        const UiAutomationApi& api;
        VARIANT holder {};
        UiaNode node = nullptr;
    };

    struct ComReference
    {
        IUnknown* pointer = nullptr;
        ~ComReference() { if (pointer != nullptr) pointer->Release(); }
        IUnknown** put() { return &pointer; }
    };

    NativeAccessibleElement readElement (UiaNode node)
    {
        NativeAccessibleElement element;
        ++elementsRead;

        progress.asking ("UiaGetPropertyValue (Name) of element " + std::to_string (elementsRead));
        element.name = answer (node, nameProperty);
        const auto described = "\"" + element.name + "\"";

        progress.asking ("UiaGetPropertyValue (ControlType) of " + described);
        element.controlType = controlTypeOf (node);

        progress.asking ("UiaGetPropertyValue (IsKeyboardFocusable) of " + described);
        element.keyboardFocusable = focusabilityOf (node);

        for (const auto& property : otherProperties)
        {
            progress.asking (std::string ("UiaGetPropertyValue (") + property.name + ") of " + described);
            element.otherAnswers.emplace_back (property.name, answer (node, property.id));
        }

        progress.asking ("UiaNavigate to the first child of " + described);
        auto child = navigate (node, navigateFirstChild, described);

        while (child != nullptr && problem.empty())
        {
            if (elementsRead >= maximumElements)
            {
                problem = "more than " + std::to_string (maximumElements) + " elements: the navigation loops";
                break;
            }

            element.children.push_back (readElement (child->node));
            const auto childDescribed = "\"" + element.children.back().name + "\"";

            if (problem.empty())
            {
                progress.asking ("UiaNavigate to the next sibling of " + childDescribed);
                child = navigate (child->node, navigateNextSibling, childDescribed);
            }
        }

        return element;
    }

    std::unique_ptr<HeldNode> navigate (UiaNode from, NavigateDirection direction, const std::string& described)
    {
        UiaCondition everything { 0 };
        UiaCacheRequest request { &everything, treeScopeElement, nullptr, 0, nullptr, 0, elementModeFull };
        SAFEARRAY* found = nullptr;
        BSTR structure = nullptr;

        const auto result = api.navigate (from, direction, &everything, &request, &found, &structure);
        SysFreeString (structure);

        if (FAILED (result))
        {
            problem = "UiaNavigate from " + described + " failed: " + hex (result);
            return nullptr;
        }

        if (found == nullptr)
            return nullptr;   // no element that way

        auto held = std::make_unique<HeldNode> (api);
        LONG first[2] = { 0, 0 };
        VARIANT element;
        VariantInit (&element);

        if (SUCCEEDED (SafeArrayGetElement (found, first, &element)))
        {
            VariantCopy (&held->holder, &element);
            VariantClear (&element);
        }

        SafeArrayDestroy (found);

        if (FAILED (api.nodeFromVariant (&held->holder, &held->node)) || held->node == nullptr)
        {
            problem = "UiaNavigate from " + described + " gave something that is not an element";
            return nullptr;
        }

        return held;
    }

    std::string controlTypeOf (UiaNode node)
    {
        VARIANT value;
        VariantInit (&value);
        std::string type;

        if (SUCCEEDED (api.getPropertyValue (node, controlTypeProperty, &value)) && value.vt == VT_I4)
        {
            type = "control type " + std::to_string (value.lVal);

            for (const auto& known : controlTypes)
                if (known.id == value.lVal)
                    type = known.name;
        }
        else
        {
            type = describe (value);
        }

        VariantClear (&value);
        return type;
    }

    std::optional<bool> focusabilityOf (UiaNode node)
    {
        VARIANT value;
        VariantInit (&value);
        std::optional<bool> focusable;

        if (SUCCEEDED (api.getPropertyValue (node, keyboardFocusableProperty, &value)) && value.vt == VT_BOOL)
            focusable = value.boolVal != VARIANT_FALSE;

        VariantClear (&value);
        return focusable;
    }

    /** A property's value as text: a string as it is, anything else described. */
    std::string answer (UiaNode node, int property)
    {
        VARIANT value;
        VariantInit (&value);
        const auto result = api.getPropertyValue (node, property, &value);
        std::string text;

        if (FAILED (result))
            text = "error " + hex (result);
        else if (property != nameProperty)
            text = describe (value);
        else if (value.vt == VT_BSTR)
            text = utf8 (value.bstrVal, (int) SysStringLen (value.bstrVal));
        else if (value.vt != VT_EMPTY)
            text = "<" + describe (value) + ">";   // a name that is no text

        VariantClear (&value);
        return text;
    }

    std::string describe (const VARIANT& value) const
    {
        switch (value.vt)
        {
            case VT_EMPTY:   return "empty";
            case VT_BSTR:    return "\"" + utf8 (value.bstrVal, (int) SysStringLen (value.bstrVal)) + "\"";
            case VT_I4:      return std::to_string (value.lVal);
            case VT_R8:      return std::to_string (value.dblVal);
            case VT_BOOL:    return value.boolVal != VARIANT_FALSE ? "true" : "false";
            case VT_UNKNOWN: return value.punkVal != nullptr && value.punkVal == notSupported.pointer ? "not supported" : "an object";
            default:         return "a value of variant type " + std::to_string (value.vt);
        }
    }

    const UiAutomationApi& api;
    ClientProgress& progress;
    ComReference notSupported;
    int elementsRead = 0;
    std::string problem;
};

struct ClientThreadArguments
{
    HWND window;
    UiAutomationApi api;
    std::shared_ptr<ClientProgress> progress;
};

DWORD WINAPI runClient (void* parameter)
{
    const std::unique_ptr<ClientThreadArguments> arguments (static_cast<ClientThreadArguments*> (parameter));
    const auto initialised = CoInitializeEx (nullptr, COINIT_MULTITHREADED);

    {
        TreeWalker walker (arguments->api, *arguments->progress);
        arguments->progress->finish (walker.read (arguments->window));
    }

    if (SUCCEEDED (initialised))
        CoUninitialize();

    return 0;
}

/** Puts the program's main thread, which becomes JUCE's message thread, in the multithreaded
    apartment before main() runs (see the top of this file). */
struct MultithreadedMessageThread
{
    MultithreadedMessageThread() { CoInitializeEx (nullptr, COINIT_MULTITHREADED); }
};

const MultithreadedMessageThread multithreadedMessageThread;

/** Ends the process with a message when the reading has made no progress for twice the
    timeout: what the message thread does when the client sends it WM_GETOBJECT cannot be
    abandoned if it hangs, only reported. */
class Watchdog
{
public:
    Watchdog (const ClientProgress& progressToWatch, int timeoutMs)
        : progress (progressToWatch), timeout (timeoutMs)
    {
        stopEvent = CreateEventW (nullptr, TRUE, FALSE, nullptr);
        thread = CreateThread (nullptr, 0, watch, this, 0, nullptr);
    }

    ~Watchdog()
    {
        SetEvent (stopEvent);
        WaitForSingleObject (thread, INFINITE);
        CloseHandle (thread);
        CloseHandle (stopEvent);
    }

private:
    static DWORD WINAPI watch (void* self)
    {
        auto& watchdog = *static_cast<Watchdog*> (self);
        auto questionsSeen = watchdog.progress.questionCount();
        auto lastProgress = GetTickCount64();

        while (WaitForSingleObject (watchdog.stopEvent, 50) == WAIT_TIMEOUT)
        {
            if (const auto asked = watchdog.progress.questionCount(); asked != questionsSeen)
            {
                questionsSeen = asked;
                lastProgress = GetTickCount64();
            }
            else if (GetTickCount64() - lastProgress > 2 * (ULONGLONG) watchdog.timeout)
            {
                std::fprintf (stderr, "FAILED: the message thread stopped answering when UI Automation was asked %s "
                                      "(no progress for %d ms); ending the test process\n",
                              watchdog.progress.question().c_str(), 2 * watchdog.timeout);
                std::fflush (stderr);
                std::fflush (stdout);
                TerminateProcess (GetCurrentProcess(), 3);
            }
        }

        return 0;
    }

    const ClientProgress& progress;
    const int timeout;
    HANDLE stopEvent = nullptr, thread = nullptr;
};

BOOL CALLBACK collectWindow (HWND window, LPARAM list)
{
    reinterpret_cast<std::vector<void*>*> (list)->push_back (window);
    return TRUE;
}
} // namespace

//==============================================================================
std::vector<void*> nativeWindowsInside (void* window)
{
    // EnumChildWindows visits every descendant, each before its own children.
    std::vector<void*> windows;
    EnumChildWindows (static_cast<HWND> (window), collectWindow, reinterpret_cast<LPARAM> (&windows));
    return windows;
}

NativeAccessibilityReading readNativeAccessibilityTree (void* window, int answerTimeoutMs)
{
    auto arguments = std::make_unique<ClientThreadArguments>();
    arguments->window = static_cast<HWND> (window);
    arguments->progress = std::make_shared<ClientProgress>();

    if (const auto missing = arguments->api.load(); ! missing.empty())
        return { std::nullopt, missing };

    const auto progress = arguments->progress;   // outlives a client that never returns
    const Watchdog watchdog (*progress, answerTimeoutMs);
    auto* thread = CreateThread (nullptr, 0, runClient, arguments.get(), 0, nullptr);

    if (thread == nullptr)
        return { std::nullopt, "could not start the client thread" };

    arguments.release();   // the client thread owns them now

    // Answer what the client sends this thread (WM_GETOBJECT) until it is done, or until it has
    // asked nothing new for the whole timeout. Posted messages (timers, painting) wait: only the
    // client touches the editor meanwhile.
    auto questionsSeen = progress->questionCount();
    auto lastProgress = GetTickCount64();

    while (MsgWaitForMultipleObjectsEx (1, &thread, 20, QS_SENDMESSAGE, 0) != WAIT_OBJECT_0)
    {
        MSG message;
        PeekMessageW (&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);   // answers sent messages

        if (const auto asked = progress->questionCount(); asked != questionsSeen)
        {
            questionsSeen = asked;
            lastProgress = GetTickCount64();
        }
        else if (GetTickCount64() - lastProgress > (ULONGLONG) answerTimeoutMs)
        {
            // The client stays blocked where it is; the process's end takes it away.
            CloseHandle (thread);
            return { std::nullopt, "no answer within " + std::to_string (answerTimeoutMs) + " ms to "
                                       + progress->question() };
        }
    }

    CloseHandle (thread);
    return progress->reading();
}
