#include "TestDisplay.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    prepareTestDisplay();   // before anything opens JUCE's own display connection
    const juce::ScopedJuceInitialiser_GUI juce;   // message manager for parameter notifications
    return RUN_ALL_TESTS();
}
