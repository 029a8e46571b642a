#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test runs on a thread that JUCE treats as its message thread, with a message manager to pump.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
