#pragma once

#include "ValueText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace kx3
{
/** What a key press asks of a focused control. */
enum class KeyCommand
{
    none,   // not a key KX-3 uses: it goes on to the host
    press,
    stepUp, stepDown, fineUp, fineDown, coarseUp, coarseDown,
    toMinimum, toMaximum, toDefault
};

/** The few keys KX-3 answers. The space bar (the host's transport), Escape and every key held
    with Ctrl, Alt or the Windows (command) key are never KX-3's, so the host keeps them. */
KeyCommand keyCommandFor (const juce::KeyPress&) noexcept;

/** A key that belongs to the host whatever has the focus: Ctrl, Alt or the Windows key held. */
bool isHostShortcut (const juce::KeyPress&) noexcept;

//==============================================================================
/** An invisible stand-in for one control that a component paints itself: it carries the
    control's accessibility (role, title, value, actions) and its keyboard focus, and lies over
    the control's area so that a screen reader knows where it is. It paints nothing and takes no
    mouse press: the painted component keeps all of its mouse behaviour and every pixel. A mouse
    press never moves the keyboard focus here; only the keyboard or a screen reader does. */
class ControlProxy : public juce::Component
{
public:
    ControlProxy (const juce::String& title, const juce::String& help);

    /** Called when the control takes the keyboard focus, e.g. to show what it belongs to. */
    std::function<void()> onFocus;

    /** How the focus ring follows the control's outline. */
    enum class Outline { roundedRectangle, circle };
    Outline outline = Outline::roundedRectangle;

    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    bool keyPressed (const juce::KeyPress&) override;

    /** Whether its focus ring is shown: only while it has the focus and the keyboard is in use
        (the focus came with Tab, or a key was pressed since). The focus a window hands on when
        the system focuses it, or that a screen reader moves, shows no ring by itself. */
    bool showsFocusRing() const noexcept { return ringShown; }

    /** The keyboard is in use: a focused control shows its ring. */
    void keyboardUsed();

    /** How far beyond the control's bounds a focus ring may reach, in its own units. */
    static constexpr float focusRingReach = 6.0f;

protected:
    /** Does what the key asks; false when this control has no use for it. */
    virtual bool perform (KeyCommand) = 0;

    /** What a button-like control does with a key: Return runs `action`, nothing else is used. */
    static bool pressWith (KeyCommand, const std::function<void()>& action);

private:
    void showRing (bool);
    bool ringShown = false;
};

//==============================================================================
/** A push button: pressing it runs `onPress`. An optional read-only value says what the
    button's state is (the LEARN button's "Noise profile learned"). */
class ButtonProxy : public ControlProxy
{
public:
    using ControlProxy::ControlProxy;

    std::function<void()> onPress;
    std::function<juce::String()> stateText;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

protected:
    bool perform (KeyCommand) override;
};

/** An on/off button: pressing or toggling it runs `toggle`; `isOn` says where it stands. */
class SwitchProxy : public ControlProxy
{
public:
    using ControlProxy::ControlProxy;

    std::function<bool()> isOn;
    std::function<void()> toggle;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

protected:
    bool perform (KeyCommand) override;
};

/** One of a set of exclusive choices (a filter type): pressing it runs `select`. */
class ChoiceProxy : public ControlProxy
{
public:
    using ControlProxy::ControlProxy;

    std::function<bool()> isSelected;
    std::function<void()> select;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

protected:
    bool perform (KeyCommand) override;
};

/** A continuous parameter: read and set as the text the editor shows for it, stepped by the
    keys. Every change made here, by a key or by a screen reader, is one complete host gesture. */
class ParameterSliderProxy : public ControlProxy
{
public:
    ParameterSliderProxy (const juce::String& title, const juce::String& help, ValueKind kind);

    /** The parameter; without one the control reads as empty and changes nothing. */
    void setParameter (juce::RangedAudioParameter*) noexcept;

    /** Run before each change, inside its gesture (the knob switches its section on, as a drag
        on it does). */
    std::function<void()> beforeChange;

    /** Adds to the value text, e.g. that a high-pass does not use its gain. */
    std::function<juce::String (const juce::String&)> describeValue;

    float getPlainValue() const;
    juce::String getValueText() const;

    /** Sets a plain value, limited to the range and on its step, in one gesture. */
    void setPlainValue (float);

    /** Reads typed text as the editor's own form; false, changing nothing, when it does not
        parse. */
    bool setValueFromText (const juce::String&);

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    const ValueKind kind;

protected:
    bool perform (KeyCommand) override;

private:
    void setNormalised (float);

    juce::RangedAudioParameter* parameter = nullptr;
};

//==============================================================================
/** A named group of controls for a screen reader (a band of the equaliser). It holds its
    controls as children, takes no focus or press itself and paints nothing. */
class ControlGroup : public juce::Component
{
public:
    explicit ControlGroup (const juce::String& title);

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};

/** Makes `component` a named group whose controls a screen reader finds inside it. Call from
    the component's constructor; its createAccessibilityHandler returns `groupHandler (*this)`. */
void makeControlGroup (juce::Component&, const juce::String& title);
std::unique_ptr<juce::AccessibilityHandler> groupHandler (juce::Component&);

/** Says something to the user through the screen reader: the end of a learning pass. Tests put
    their own in its place. */
using Announcer = std::function<void (const juce::String&)>;

/** The system's announcement (a screen reader speaks it; elsewhere nothing happens). */
Announcer systemAnnouncer();

} // namespace kx3
