#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A reduction knob with its on/off switch. For now a placeholder that holds its place in the
    layout and resolves its two parameters; it draws nothing and does not turn yet. */
class ReductionKnob : public juce::Component
{
public:
    ReductionKnob (juce::AudioProcessorValueTreeState& tree, const juce::String& amountId,
                   const juce::String& switchId, const juce::String& titleText, int variantIndex)
        : amountParameter (tree.getParameter (amountId)),
          switchParameter (tree.getParameter (switchId)),
          title (titleText),
          variant (variantIndex)
    {
    }

private:
    [[maybe_unused]] juce::RangedAudioParameter* amountParameter;
    [[maybe_unused]] juce::RangedAudioParameter* switchParameter;
    [[maybe_unused]] juce::String title;
    [[maybe_unused]] int variant;

    JUCE_DECLARE_NON_COPYABLE (ReductionKnob)
};
