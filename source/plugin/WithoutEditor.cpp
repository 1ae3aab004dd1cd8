// The processor for programs that never open its editor (benchmarks, fuzzers, the tests of the
// layers below the editor): they link the processor without the editor's layers, and the
// processor's one function that the topmost layer defines is answered here. Any other use of the
// editor from those layers still fails to link.

#include "processor/PluginProcessor.h"

juce::AudioProcessorEditor* ClarivoxAudioProcessor::createEditor()
{
    return nullptr;
}
