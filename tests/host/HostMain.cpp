#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "platform/ScratchFolder.h"
#include "platform/System.h"

#include <cstdlib>

// The hosted plug-ins must not see the real home folder: LV2 hosting scans ~/.lv2 and the plug-in keeps its presets
// under the application-data folder. Both go to a temporary folder for this process.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    const auto home = karsvel::platform::makeScratchFolder("karsvel-host-home");
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv("KARSVEL_APPDATA_ROOT", home.getChildFile("appdata").getFullPathName().toRawUTF8(), 1);
    // A hosted editor never starts the update check: no test reaches the maker's site.
    setenv(karsvel::platform::updateCheckVariable, "off", 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
