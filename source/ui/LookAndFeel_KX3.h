#pragma once

#include "Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's look-and-feel. The panels paint with literal colours; only the window background
    that hosts show around or behind the editor comes from here. */
class LookAndFeel_KX3 : public juce::LookAndFeel_V4
{
public:
    LookAndFeel_KX3()
    {
        setColour (juce::ResizableWindow::backgroundColourId, kx3::palette::windowBackground);
    }
};
