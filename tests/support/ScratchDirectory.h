#pragma once

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

namespace kx3::test
{
/** A path in the temporary folder that no other test process will pick: ctest runs cases of one
    executable in parallel processes, and two that took the same free name (the name is free until
    one of them creates it) would share, and then delete, one directory. */
inline juce::File uniqueTemporaryDirectory (const juce::String& prefix)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (prefix + "-" + juce::Uuid().toDashedString());
}

/** The names in `dir`, hidden ones too, sorted and joined by spaces: what a test compares to see
    that nothing, not even a temporary file, was left behind or removed. */
inline juce::String listing (const juce::File& dir)
{
    juce::StringArray names;

    for (const auto& entry : dir.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
        names.add (entry.getFileName());

    for (const auto& entry : dir.findChildFiles (juce::File::findFiles, false, ".*"))
        names.add (entry.getFileName());

    names.sort (false);
    return names.joinIntoString (" ");
}

/** A fixture with a fresh directory of its own, removed with everything in it after the test. */
class ScratchDirectoryTest : public ::testing::Test
{
protected:
    explicit ScratchDirectoryTest (juce::String prefixToUse) : prefix (std::move (prefixToUse)) {}

    void SetUp() override
    {
        dir = uniqueTemporaryDirectory (prefix);
        ASSERT_TRUE (dir.createDirectory());
    }

    void TearDown() override { dir.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }
    juce::String listing() const { return kx3::test::listing (dir); }

    juce::File dir;

private:
    juce::String prefix;
};
} // namespace kx3::test
