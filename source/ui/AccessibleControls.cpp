/*
 * Gives the editor's drawn controls keyboard focus and screen-reader roles through invisible proxy
 * components, and maps keys to the commands they act on. A key reaches a proxy's keyPressed,
 * keyCommandFor turns it into a KeyCommand, and each proxy kind's perform decides what that
 * command does. Buttons, switches and choices answer only Return. The parameter slider steps its
 * parameter, jumps it to an end or resets it, each change in one host gesture. Accessibility
 * handlers read their state, text and checked flag through callbacks each time they are asked, so
 * no proxy has to push changes to a screen reader.
 */
#include "AccessibleControls.h"

#include <cmath>

namespace kx3
{
// A key with Ctrl, Alt or Command belongs to the host or the system, so the proxies leave it
// alone; Shift on its own does not count.
bool isHostShortcut (const juce::KeyPress& key) noexcept
{
    const auto mods = key.getModifiers();
    return mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown();
}

// The arrows work in pairs: Up and Right raise, Down and Left lower, and Shift makes the step
// fine. For example, Shift+Left gives fineDown, while Ctrl+Up gives none because it is a host
// shortcut.
KeyCommand keyCommandFor (const juce::KeyPress& key) noexcept
{
    if (isHostShortcut (key))
        return KeyCommand::none;

    const auto code = key.getKeyCode();
    const auto shift = key.getModifiers().isShiftDown();

    if (code == juce::KeyPress::returnKey)
        return KeyCommand::press;

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        return shift ? KeyCommand::fineUp : KeyCommand::stepUp;

    if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        return shift ? KeyCommand::fineDown : KeyCommand::stepDown;

    if (code == juce::KeyPress::pageUpKey)
        return KeyCommand::coarseUp;

    if (code == juce::KeyPress::pageDownKey)
        return KeyCommand::coarseDown;

    if (code == juce::KeyPress::homeKey)
        return KeyCommand::toMinimum;

    if (code == juce::KeyPress::endKey)
        return KeyCommand::toMaximum;

    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
        return KeyCommand::toDefault;

    return KeyCommand::none;
}

namespace
{
/** A handler whose state a proxy works out when asked: checked, or not. */
class ProxyHandler : public juce::AccessibilityHandler
{
public:
    // checkedNow may be null; the state is then not marked checkable at all, as for buttons and
    // sliders.
    ProxyHandler (juce::Component& c, juce::AccessibilityRole role, juce::AccessibilityActions actions,
                  std::unique_ptr<juce::AccessibilityValueInterface> value, std::function<bool()> checkedNow)
        : juce::AccessibilityHandler (c, role, std::move (actions), Interfaces { std::move (value) }),
          checked (std::move (checkedNow))
    {
    }

    // Worked out afresh on every query, so the checked flag follows the control without any
    // notification.
    juce::AccessibleState getCurrentState() const override
    {
        auto state = juce::AccessibilityHandler::getCurrentState();

        if (checked != nullptr)
        {
            state = state.withCheckable();

            if (checked())
                state = state.withChecked();
        }

        return state;
    }

private:
    std::function<bool()> checked;
};

/** A value a screen reader may read but not set. */
class ReadOnlyText : public juce::AccessibilityTextValueInterface
{
public:
    explicit ReadOnlyText (std::function<juce::String()> textNow) : text (std::move (textNow)) {}

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return text != nullptr ? text() : juce::String(); }
    // A set is dropped; isReadOnly tells the screen reader not to offer one.
    void setValueAsString (const juce::String&) override {}

private:
    std::function<juce::String()> text;
};

// A callback that is not set reads as off.
juce::String onOffText (const std::function<bool()>& isOn)
{
    return isOn != nullptr && isOn() ? "on" : "off";
}

// Runs f only when it is set, so a proxy whose callbacks are not wired does nothing instead of
// throwing.
void run (const std::function<void()>& f)
{
    if (f != nullptr)
        f();
}
} // namespace

//==============================================================================
ControlProxy::ControlProxy (const juce::String& title, const juce::String& help)
{
    setTitle (title);
    setHelpText (help);
    // Clicks go through to the drawn control underneath; the proxy gets focus only from the
    // keyboard or from a screen reader.
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
}

void ControlProxy::focusGained (FocusChangeType cause)
{
    // Only focus that arrives by Tab shows the ring at once; other focus stays ringless until a
    // key meant for KX-3 is used.
    showRing (cause == focusChangedByTabKey);
    run (onFocus);
}

void ControlProxy::focusLost (FocusChangeType)
{
    showRing (false);
}

void ControlProxy::keyboardUsed()
{
    // The ring shows only while this proxy itself, not a child, has the focus.
    showRing (hasKeyboardFocus (false));
}

void ControlProxy::showRing (bool shown)
{
    // Returning on an unchanged state spares the window a repaint on every key.
    if (shown == ringShown)
        return;

    ringShown = shown;

    // The ring is drawn over everything by the window, so the window repaints around the control.
    if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
        top->repaint (top->getLocalArea (this, getLocalBounds().toFloat().expanded (focusRingReach)).getSmallestIntegerContainer());
}

// Shared by the button-like proxies. It returns true only for press, and keyPressed reports that
// as a consumed key; every other key returns false.
bool ControlProxy::pressWith (KeyCommand command, const std::function<void()>& action)
{
    // A button's one key is Return, which does what a click does.
    if (command != KeyCommand::press)
        return false;

    run (action);
    return true;
}

bool ControlProxy::keyPressed (const juce::KeyPress& key)
{
    const auto command = keyCommandFor (key);
    // Tab counts as keyboard use so the ring appears, but it is not consumed, so JUCE still moves
    // the focus.
    const auto tab = key.getKeyCode() == juce::KeyPress::tabKey && ! isHostShortcut (key);

    // Only keys meant for KX-3 show where the focus is; the host's own (the space bar) do not.
    if (command != KeyCommand::none || tab)
        keyboardUsed();

    // Unmapped keys and commands a proxy does not handle return false and pass on to the parent
    // and the host.
    return command != KeyCommand::none && perform (command);
}

//==============================================================================
std::unique_ptr<juce::AccessibilityHandler> ButtonProxy::createAccessibilityHandler()
{
    // A screen reader's press runs the same onPress as Return. The value text comes from stateText
    // when asked and is empty while that is unset.
    return std::make_unique<ProxyHandler> (*this, juce::AccessibilityRole::button,
                                           juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                                                   [this] { run (onPress); }),
                                           std::make_unique<ReadOnlyText> ([this] { return stateText != nullptr ? stateText() : juce::String(); }),
                                           nullptr);
}

bool ButtonProxy::perform (KeyCommand command)
{
    return pressWith (command, onPress);
}

//==============================================================================
std::unique_ptr<juce::AccessibilityHandler> SwitchProxy::createAccessibilityHandler()
{
    // Press and toggle both run the one toggle callback, so either way of activating it flips the
    // switch once.
    return std::make_unique<ProxyHandler> (*this, juce::AccessibilityRole::toggleButton,
                                           juce::AccessibilityActions()
                                               .addAction (juce::AccessibilityActionType::press, [this] { run (toggle); })
                                               .addAction (juce::AccessibilityActionType::toggle, [this] { run (toggle); }),
                                           std::make_unique<ReadOnlyText> ([this] { return onOffText (isOn); }),
                                           [this] { return isOn != nullptr && isOn(); });
}

bool SwitchProxy::perform (KeyCommand command)
{
    return pressWith (command, toggle);
}

//==============================================================================
std::unique_ptr<juce::AccessibilityHandler> ChoiceProxy::createAccessibilityHandler()
{
    // A choice has no value of its own; screen readers read its selected state from isSelected.
    return std::make_unique<ProxyHandler> (*this, juce::AccessibilityRole::radioButton,
                                           juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                                                   [this] { run (select); }),
                                           nullptr,
                                           [this] { return isSelected != nullptr && isSelected(); });
}

bool ChoiceProxy::perform (KeyCommand command)
{
    return pressWith (command, select);
}

//==============================================================================
namespace
{
/** The slider's value as a screen reader reads and sets it: the plain value within the
    parameter's range, and the text the editor shows. */
class SliderValue : public juce::AccessibilityValueInterface
{
public:
    explicit SliderValue (ParameterSliderProxy& s) : slider (s) {}

    bool isReadOnly() const override { return false; }
    double getCurrentValue() const override { return slider.getPlainValue(); }
    juce::String getCurrentValueAsString() const override { return slider.getValueText(); }
    void setValue (double value) override { slider.setPlainValue ((float) value); }
    void setValueAsString (const juce::String& text) override { slider.setValueFromText (text); }

    AccessibleValueRange getRange() const override
    {
        // The reported interval is half the span between one normal step down and one step up from
        // the current value. For example, at 10 with neighbours 9 and 11 it is 1, so it follows
        // steps whose size changes along the range.
        const auto low = (double) ValueSteps::stepped (slider.kind, slider.getPlainValue(), ValueSteps::Size::normal, -1);
        const auto high = (double) ValueSteps::stepped (slider.kind, slider.getPlainValue(), ValueSteps::Size::normal, 1);
        // An empty range, as left when there was no parameter at creation, reports no range at
        // all.
        return range.getStart() < range.getEnd() ? AccessibleValueRange ({ range.getStart(), range.getEnd() }, (high - low) / 2.0)
                                                 : AccessibleValueRange();
    }

    // Called only while the handler is created; setParameter invalidates the handler so that a new
    // one reads the new parameter's range.
    void setRange (juce::Range<double> r) { range = r; }

private:
    ParameterSliderProxy& slider;
    juce::Range<double> range;
};
} // namespace

ParameterSliderProxy::ParameterSliderProxy (const juce::String& title, const juce::String& help, ValueKind valueKind)
    : ControlProxy (title, help), kind (valueKind)
{
}

void ParameterSliderProxy::setParameter (juce::RangedAudioParameter* p) noexcept
{
    parameter = p;
    // The old handler holds the old parameter's range, so it has to be rebuilt.
    invalidateAccessibilityHandler();
}

float ParameterSliderProxy::getPlainValue() const
{
    if (parameter == nullptr)
        return 0.0f;

    // The normalised value is clamped before conversion, so the plain value stays within the
    // range.
    return parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue()));
}

juce::String ParameterSliderProxy::getValueText() const
{
    if (parameter == nullptr)
        return {};

    const auto text = valuetext::format (kind, getPlainValue());
    // describeValue may rewrite the formatted text, and only when it is set.
    return describeValue != nullptr ? describeValue (text) : text;
}

void ParameterSliderProxy::setNormalised (float normalised)
{
    if (parameter == nullptr)
        return;

    // One gesture a change, so a host's undo and automation take it once.
    parameter->beginChangeGesture();
    run (beforeChange);
    // Clamping keeps a normalised value outside 0 to 1 from reaching the host.
    parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
    parameter->endChangeGesture();
}

void ParameterSliderProxy::setPlainValue (float plain)
{
    if (parameter == nullptr || std::isnan (plain))
        return;

    const auto& range = parameter->getNormalisableRange();
    // The value is clamped, then snapped, then normalised. For example, with range 0 to 10 and
    // step 1, 12.4 clamps to 10, stays 10 and sends 1.0. NaN is caught before this, because
    // clamping would not remove it.
    setNormalised (range.convertTo0to1 (range.snapToLegalValue (juce::jlimit (range.start, range.end, plain))));
}

bool ParameterSliderProxy::setValueFromText (const juce::String& text)
{
    const auto value = valuetext::parse (kind, text);

    // Text that does not parse for this kind, or a proxy without a parameter, changes nothing and
    // returns false.
    if (! value.has_value() || parameter == nullptr)
        return false;

    setPlainValue (*value);
    return true;
}

bool ParameterSliderProxy::perform (KeyCommand command)
{
    if (parameter == nullptr)
        return false;

    using Size = ValueSteps::Size;
    // Each step starts from the live value, so repeated keys add up even while the host changes
    // the parameter too.
    const auto step = [this] (Size size, int steps)
    {
        setPlainValue (ValueSteps::stepped (kind, getPlainValue(), size, steps));
        return true;
    };

    const auto& range = parameter->getNormalisableRange();

    switch (command)
    {
        case KeyCommand::stepUp:     return step (Size::normal, 1);
        case KeyCommand::stepDown:   return step (Size::normal, -1);
        case KeyCommand::fineUp:     return step (Size::fine, 1);
        case KeyCommand::fineDown:   return step (Size::fine, -1);
        case KeyCommand::coarseUp:   return step (Size::coarse, 1);
        case KeyCommand::coarseDown: return step (Size::coarse, -1);
        case KeyCommand::toMinimum:  setPlainValue (range.start); return true;
        case KeyCommand::toMaximum:  setPlainValue (range.end); return true;
        // The default is already normalised, so it goes straight to setNormalised without clamping
        // or snapping.
        case KeyCommand::toDefault:  setNormalised (parameter->getDefaultValue()); return true;
        // Return does nothing to a slider and passes on.
        case KeyCommand::press:
        case KeyCommand::none:       return false;
    }

    // Reached only for a value outside the enumerators.
    return false;
}

std::unique_ptr<juce::AccessibilityHandler> ParameterSliderProxy::createAccessibilityHandler()
{
    auto value = std::make_unique<SliderValue> (*this);

    // Without a parameter the range stays empty and getRange reports none.
    if (parameter != nullptr)
    {
        const auto& range = parameter->getNormalisableRange();
        value->setRange ({ (double) range.start, (double) range.end });
    }

    // No actions are offered; a screen reader changes the value through SliderValue's setValue and
    // setValueAsString.
    return std::make_unique<ProxyHandler> (*this, juce::AccessibilityRole::slider, juce::AccessibilityActions(),
                                           std::move (value), nullptr);
}

//==============================================================================
ControlGroup::ControlGroup (const juce::String& title)
{
    makeControlGroup (*this, title);
    // The group lets clicks through to the controls drawn inside it.
    setInterceptsMouseClicks (false, false);
}

std::unique_ptr<juce::AccessibilityHandler> ControlGroup::createAccessibilityHandler()
{
    return groupHandler (*this);
}

void makeControlGroup (juce::Component& c, const juce::String& title)
{
    c.setTitle (title);
    // The group itself never takes the focus; only its controls do.
    c.setWantsKeyboardFocus (false);
    // Its controls are its own children for a screen reader; the keyboard still passes through
    // them in the editor's one order.
    c.setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
}

std::unique_ptr<juce::AccessibilityHandler> groupHandler (juce::Component& c)
{
    // A bare handler with the group role, so a screen reader reads the title and walks the
    // children.
    return std::make_unique<juce::AccessibilityHandler> (c, juce::AccessibilityRole::group);
}

Announcer systemAnnouncer()
{
    return [] (const juce::String& text)
    {
        // High priority lets the announcement be read as soon as it is posted rather than waiting
        // its turn.
        juce::AccessibilityHandler::postAnnouncement (text, juce::AccessibilityHandler::AnnouncementPriority::high);
    };
}

} // namespace kx3
