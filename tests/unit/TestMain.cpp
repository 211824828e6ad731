#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The framework (message manager, fonts, image codecs) is brought up once for the whole run.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
