// What the built bundles' libraries export to the process that loads them: their entry points, nothing else. A
// host's validator flags any other symbol, and an exported one can clash with a same-named symbol of another plug-in
// in the same process.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <set>
#include <string>

namespace
{
struct BundleCase
{
    const char* format;
    const char* bundle;
    std::set<std::string> entryPoints;
};

// The names of the dynamic symbols a library defines, as `nm` lists them.
std::set<std::string> exportedSymbols(const juce::File& library, juce::String& error)
{
    juce::ChildProcess nm;
    if (!nm.start(juce::StringArray{"nm", "-D", "--defined-only", library.getFullPathName()}))
    {
        error = "nm could not be started";
        return {};
    }
    const auto output = nm.readAllProcessOutput();
    if (nm.getExitCode() != 0)
    {
        error = "nm failed: " + output;
        return {};
    }

    std::set<std::string> names;
    for (const auto& line : juce::StringArray::fromLines(output))
    {
        const auto fields = juce::StringArray::fromTokens(line, " ", {});
        if (fields.size() >= 3)
            names.insert(fields[2].toStdString());
    }
    return names;
}
} // namespace

TEST(BundleExports, OnlyTheEntryPoints)
{
    const BundleCase cases[] = {
        {"VST3", KARSVEL_VST3_BUNDLE, {"GetPluginFactory", "ModuleEntry", "ModuleExit"}},
        {"LV2", KARSVEL_LV2_BUNDLE, {"lv2_descriptor", "lv2ui_descriptor"}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        const auto libraries = juce::File(c.bundle).findChildFiles(juce::File::findFiles, true, "*.so");
        ASSERT_EQ(libraries.size(), 1);

        juce::String error;
        const auto exported = exportedSymbols(libraries[0], error);
        ASSERT_TRUE(error.isEmpty()) << error;
        EXPECT_EQ(exported, c.entryPoints);
    }
}
