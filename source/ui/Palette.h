#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kx3::palette
{
// Colours that appear with several alphas are opaque here; the painter names the alpha byte.
inline const juce::Colour windowBackground { 0xff0c1018 };
inline const juce::Colour analyserBackdrop { 0xff020508 };   // behind the spectrum, and the EQ nodes' discs
inline const juce::Colour backgroundTop    { 0xff1e2430 };
inline const juce::Colour backgroundMid    { 0xff141a24 };
inline const juce::Colour ambientGlow      { 0x33784108 };
inline const juce::Colour hatchLine        { 0x04ffffff };
inline const juce::Colour headerShade      { 0xc70c121e };
inline const juce::Colour headerShadeMid   { 0x730a0f18 };
inline const juce::Colour titleText        { 0xffe8c87a };
inline const juce::Colour titleGlow        { 0xfff0d296 };
inline const juce::Colour subtitleText     { 0xffb4945c };
inline const juce::Colour scaleText        { 0xffd4b481 };
inline const juce::Colour panelTop         { 0xb8121a2a };
inline const juce::Colour panelBottom      { 0xad0a101e };
inline const juce::Colour knobHalo         { 0x0a00c8dc };
inline const juce::Colour buttonFace       { 0xff0e1622 };
inline const juce::Colour deltaFaceOn      { 0xff1c1000 };
inline const juce::Colour accent           { 0xffd0aa75 };
inline const juce::Colour accentBright     { 0xfff0ca95 };
inline const juce::Colour accentDim        { 0xffc89b5a };
inline const juce::Colour transparentBlack { 0x00000000 };   // the far end of the shading gradients

/** The base colour with its alpha byte replaced. */
inline juce::Colour withAlphaByte (juce::Colour base, juce::uint8 alpha) noexcept
{
    return juce::Colour (base.getRed(), base.getGreen(), base.getBlue(), alpha);
}

} // namespace kx3::palette
