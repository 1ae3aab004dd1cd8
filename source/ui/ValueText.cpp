#include "ValueText.h"

#include <cmath>

namespace kx3
{
namespace valuetext
{
juce::String format (ValueKind kind, float value)
{
    switch (kind)
    {
        case ValueKind::percent:
            return juce::String (juce::roundToInt (value * 100.0f)) + "%";

        case ValueKind::frequency:
            // Below 1 kHz whole hertz, cut rather than rounded, so 999.99 Hz never reads as 1000 Hz.
            if (value >= 1000.0f)
                return juce::String ((double) value / 1000.0, 2) + " kHz";

            return juce::String ((int) value) + " Hz";

        case ValueKind::gain:
            return (value >= 0.0f ? "+" : "") + juce::String ((double) value, 1) + " dB";

        case ValueKind::q:
            return juce::String ((double) value, 2);
    }

    return {};
}

namespace
{
/** The number at the start of `text` and what follows it, or nothing when it does not start
    with one. Accepts a leading sign (the typographic minus too) and a decimal point or comma. */
std::optional<std::pair<double, juce::String>> leadingNumber (juce::String text)
{
    text = text.trim().replace (juce::String::charToString (0x2212), "-").replace (",", ".");

    auto sign = 1.0;

    if (text.startsWithChar ('-') || text.startsWithChar ('+'))
    {
        sign = text.startsWithChar ('-') ? -1.0 : 1.0;
        text = text.substring (1).trimStart();
    }

    int length = 0, digits = 0;
    bool point = false;

    for (; length < text.length(); ++length)
    {
        const auto c = text[length];

        if (juce::CharacterFunctions::isDigit (c))
            ++digits;
        else if (c == '.' && ! point)
            point = true;
        else
            break;
    }

    if (digits == 0)
        return std::nullopt;

    const auto number = sign * text.substring (0, length).getDoubleValue();

    if (! std::isfinite (number))
        return std::nullopt;

    return std::pair { number, text.substring (length).trim().toLowerCase() };
}
} // namespace

std::optional<float> parse (ValueKind kind, const juce::String& text)
{
    const auto number = leadingNumber (text);

    if (! number.has_value())
        return std::nullopt;

    // Named plainly rather than bound: a lambda may not capture a structured binding in C++17.
    const auto value = number->first;
    const auto& unit = number->second;

    const auto result = [&]() -> std::optional<double>
    {
        switch (kind)
        {
            case ValueKind::percent:
                if (unit.isEmpty() || unit == "%")
                    return value / 100.0;
                break;

            case ValueKind::frequency:
                if (unit.isEmpty() || unit == "hz")
                    return value;
                if (unit == "k" || unit == "khz")
                    return value * 1000.0;
                break;

            case ValueKind::gain:
                if (unit.isEmpty() || unit == "db")
                    return value;
                break;

            case ValueKind::q:
                if (unit.isEmpty())
                    return value;
                break;
        }

        return std::nullopt;
    }();

    if (! result.has_value())
        return std::nullopt;

    return (float) *result;
}
} // namespace valuetext

float ValueSteps::stepped (ValueKind kind, float value, Size size, int steps) noexcept
{
    const auto pick = [size] (float fine, float normal, float coarse)
    {
        return size == Size::fine ? fine : size == Size::coarse ? coarse : normal;
    };

    switch (kind)
    {
        case ValueKind::percent:
            return value + (float) steps * pick (0.001f, 0.01f, 0.1f);

        case ValueKind::frequency:
            // A quarter of a semitone, a semitone, an octave.
            return value * std::pow (2.0f, (float) steps * pick (1.0f / 48.0f, 1.0f / 12.0f, 1.0f));

        case ValueKind::gain:
            return value + (float) steps * pick (0.1f, 0.5f, 3.0f);

        case ValueKind::q:
            return value + (float) steps * pick (0.01f, 0.1f, 1.0f);
    }

    return value;
}

} // namespace kx3
