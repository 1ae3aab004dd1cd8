#pragma once

#include "FileRenderer.h"

#include <vector>

namespace kx3::render
{
/** `--report FILE.json`: what happened to every input of a batch, for a script to check.

    {
      "inputs": 3, "succeeded": 2, "failed": 1,
      "files": [
        { "input": "/abs/a.wav", "output": "/abs/out/a.flac", "status": "ok", "error": null,
          "duration_seconds": 61.2, "sample_rate": 48000, "channels": 2,
          "learned": { "how": "auto", "start_seconds": 12.41, "end_seconds": 15.9, "file": null },
          "noise_profile_dbfs": -52.3, "learned_section_before_dbfs": -45.1, "learned_section_after_dbfs": -61.8,
          "speed_x_real_time": 41.7, "warnings": [] }, ...
      ]
    }

    "how" is "section" (--learn START:END), "auto", "room tone" (--learn-from, with "file"),
    "state" (a profile loaded with --state) or "none". The learned section's levels, before and
    after the processing, say what it removed there; they are measured where the section is part
    of the input (section and auto). Numbers that do not apply (the profile level without a
    profile, the speed of a file that failed) are null, and so is the output of a file that
    failed. Times are rounded to the millisecond. The records are in the order of the inputs on
    the command line; standard input and output are "-". */
juce::String reportJson (const std::vector<RenderResult>& results);

/** Writes the report under a temporary name and moves it into place; returns an error text, or
    empty on success. An existing report is replaced. */
juce::String writeReport (const juce::File& file, const std::vector<RenderResult>& results);

} // namespace kx3::render
