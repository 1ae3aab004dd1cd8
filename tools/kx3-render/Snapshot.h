#pragma once

#include "CommandLine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

class ClarivoxAudioProcessor;
class ClarivoxAudioProcessorEditor;

namespace kx3::render
{
/** Draws the plug-in's editor into a PNG without showing it on a screen.

    A fresh processor (mono or stereo as the input, stereo without one) takes the --state and the
    --set values and is prepared at the input's rate (48 kHz without one). The editor is created
    as a host creates it; the input, if any, is played through the processor in --block blocks
    with one display refresh per 33 ms of audio, as the editor's timer would see it, and further
    refreshes let the curves settle on the last spectra. --delta presses the DELTA button first;
    --learning-progress and --learned put the learning state on show after the input. --select-band
    shows an EQ band selected with its inspector panel, --dimmed the bottom panel group dimmed. Then the editor's whole surface, one
    pixel per point (--scale pixels at another display scale), is written to the file. */
/** What one --snapshot command came to. */
struct SnapshotResult
{
    bool succeeded = false;
    juce::String error;            // one line saying why no picture was written, when none was
    juce::StringArray warnings;
};

class Snapshot
{
public:
    explicit Snapshot (const Options& options);

    /** Writes the picture, or says why it could not. */
    SnapshotResult run() const;

    /** Refreshes after the input, enough for a falling level to settle within 1 % of the display. */
    static constexpr int settlingTicks = 60;

    /** The moment of the LEARN button's and the knobs' animation that every picture shows. */
    static constexpr juce::uint32 animationTimeMs = 10000;

private:
    const Options& options;

    bool openInput (std::unique_ptr<juce::AudioFormatReader>& reader, SnapshotResult& result) const;
    bool draw (ClarivoxAudioProcessor& processor, juce::AudioFormatReader* reader, int blockSize, SnapshotResult& result) const;
    void stageLook (ClarivoxAudioProcessorEditor& editor) const;
};

} // namespace kx3::render
