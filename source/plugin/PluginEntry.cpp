// The two functions that tie the layers together: the host's factory creates the processor, and
// the processor creates its editor. They live in the topmost layer so that the processor's
// library links without the editor's, and the editor's without this one.

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

juce::AudioProcessorEditor* ClarivoxAudioProcessor::createEditor()
{
    return new ClarivoxAudioProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ClarivoxAudioProcessor();
}
