#pragma once

#include "ui/AccessibleControls.h"

#include <array>
#include <memory>

class EQCurveComponent;

/** One equaliser band for the keyboard and screen readers: its on/off switch, the outer bands'
    two filter types, and its frequency, gain and Q, laid over the places where the band's
    inspector panel draws them. Focusing any of them selects the band, as a click on its node
    does, so the panel shows what is being changed. */
class EqBandControls : public kx3::ControlGroup
{
public:
    EqBandControls (EQCurveComponent& curve, int band);

    /** Places the group over the band's panel for an equaliser `width` wide. */
    void layOut (float width);

    kx3::SwitchProxy onSwitch;
    std::unique_ptr<kx3::ChoiceProxy> types[2];   // the outer bands only: pass filter, peak
    kx3::ParameterSliderProxy frequency, gain, q;

    /** Every control of the band, in the order the keyboard visits them. */
    std::vector<kx3::ControlProxy*> controls();

private:
    EQCurveComponent& curve;
    const int band;

    JUCE_DECLARE_NON_COPYABLE (EqBandControls)
};
