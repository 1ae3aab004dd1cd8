/*
 * Builds one band's keyboard and screen reader controls, whose every read and write goes through
 * the curve's band methods and row parameters. The constructor wires the switch and, for the outer
 * bands only, the pass and peak choices, binds the three sliders, and gives each control a focus
 * order and a focus handler that selects the band. layOut then places the group over the band's
 * panel for a given equaliser width, with each control positioned relative to that panel.
 */
#include "EqBandControls.h"

#include "EQCurveComponent.h"

namespace
{
juce::String bandName (int band) { return "Band " + juce::String (band + 1); }

/** What the outer bands are when they are not peaks. */
const char* passFilterName (int band) { return band == 0 ? "High-pass" : "Low-pass"; }
} // namespace

EqBandControls::EqBandControls (EQCurveComponent& curveToServe, int bandIndex)
    : kx3::ControlGroup (bandName (bandIndex)),
      onSwitch (bandName (bandIndex) + " on", "Switches the band on or off."),
      frequency (bandName (bandIndex) + " frequency", "The band's frequency.", kx3::ValueKind::frequency),
      gain (bandName (bandIndex) + " gain", "The band's boost or cut.", kx3::ValueKind::gain),
      q (bandName (bandIndex) + " Q", "The band's width: higher is narrower.", kx3::ValueKind::q),
      curve (curveToServe),
      band (bandIndex)
{
    onSwitch.isOn = [this] { return curve.isBandOn (band); };
    onSwitch.toggle = [this] { curve.toggleBand (band); };

    // Only bands 0 and 3 get the two choices; slot 0 is the pass filter and slot 1 the peak.
    if (EQCurveComponent::hasFilterTypes (band))
    {
        for (int t = 0; t < 2; ++t)
        {
            const auto peak = t == 1;
            types[t] = std::make_unique<kx3::ChoiceProxy> (peak ? "Peak" : passFilterName (band),
                                                           peak ? "A bell around the band's frequency."
                                                                : (band == 0 ? "Cuts below the band's frequency." : "Cuts above the band's frequency."));
            types[t]->isSelected = [this, peak] { return curve.isBandPeak (band) == peak; };
            types[t]->select = [this, peak] { curve.setBandType (band, peak); };
        }
    }

    frequency.setParameter (curve.getRowParameter (band, EQCurveComponent::frequencyRow));
    gain.setParameter (curve.getRowParameter (band, EQCurveComponent::gainRow));
    q.setParameter (curve.getRowParameter (band, EQCurveComponent::qRow));

    // A pass filter has no gain to hear; the row still holds the value a peak would use.
    gain.describeValue = [this] (const juce::String& text)
    {
        // Middle bands and peaks read the value unchanged; band 3 set to its pass filter reads
        // e.g. "..., not used by the low-pass".
        if (! EQCurveComponent::hasFilterTypes (band) || curve.isBandPeak (band))
            return text;

        return text + ", not used by the " + juce::String (passFilterName (band)).toLowerCase();
    };

    // Focus order starts at 1 and follows controls(): switch, type choices if any, frequency,
    // gain, Q.
    int order = 0;

    for (auto* control : controls())
    {
        control->setExplicitFocusOrder (++order);
        control->onFocus = [this]
        {
            // Skips the call when the band is already selected, so moving focus inside a band
            // leaves the panel as it is.
            if (curve.getSelectedBand() != band)
                curve.selectBand (band);
        };
        addAndMakeVisible (control);
    }
}

std::vector<kx3::ControlProxy*> EqBandControls::controls()
{
    std::vector<kx3::ControlProxy*> all { &onSwitch };

    for (auto& type : types)
        if (type != nullptr)
            all.push_back (type.get());

    all.insert (all.end(), { &frequency, &gain, &q });
    return all;
}

void EqBandControls::layOut (float width)
{
    const auto layout = EQCurveComponent::panelLayoutFor (band, width);
    const auto panel = layout.panel.getSmallestIntegerContainer();
    setBounds (panel);

    const auto place = [&panel] (kx3::ControlProxy& control, juce::Rectangle<float> area)
    {
        // Child bounds are relative to the group, which sits at the panel's integer rectangle, so
        // the panel's origin is subtracted.
        control.setBounds (area.getSmallestIntegerContainer() - panel.getPosition());
    };

    place (onSwitch, layout.enableToggle);
    place (frequency, layout.frequencyRow);
    place (gain, layout.gainRow);
    place (q, layout.qRow);

    for (int t = 0; t < 2; ++t)
        if (types[t] != nullptr)
            place (*types[t], layout.typeButtons[t]);
}
