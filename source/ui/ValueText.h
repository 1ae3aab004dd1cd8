#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kx3
{
/** The kinds of value a control shows. Each has one text form, used alike where the editor draws
    the value and where a screen reader reads it, one reading of typed text, and the steps the
    keyboard moves it by. */
enum class ValueKind
{
    percent,     // a 0..1 amount, shown as a whole percentage
    frequency,   // hertz
    gain,        // decibels
    q            // a filter's Q
};

namespace valuetext
{
/** "75%", "1.20 kHz", "999 Hz", "+0.0 dB", "-3.5 dB", "0.71". */
juce::String format (ValueKind, float plainValue);

/** What a person would type for a value, read as the plain value it means: "75" or "75 %" for
    75 %, "250 Hz", "2.5k" or "2.5 kHz" for 2500 Hz, "-3" or "−3 dB", "1.4". Nothing when the text
    is not a number in that kind's form; the range is left to the caller. */
std::optional<float> parse (ValueKind, const juce::String& text);
} // namespace valuetext

/** How far one key press moves a value of each kind. Frequencies move by a ratio, so a step
    sounds the same at 50 Hz and at 5 kHz; the others by a fixed amount. */
struct ValueSteps
{
    enum class Size { fine, normal, coarse };

    /** The value `steps` steps of this size from `plainValue` (negative steps go down). */
    static float stepped (ValueKind, float plainValue, Size, int steps) noexcept;
};

} // namespace kx3
