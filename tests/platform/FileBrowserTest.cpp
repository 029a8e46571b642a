#include "platform/FileBrowser.h"
#include "platform/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace
{
// PATH replaced for the lifetime of the object.
class ScopedPath
{
public:
    explicit ScopedPath(const juce::String& path) : saved(juce::SystemStats::getEnvironmentVariable("PATH", {}))
    {
        setenv("PATH", path.toRawUTF8(), 1);
    }
    ~ScopedPath() { setenv("PATH", saved.toRawUTF8(), 1); }

private:
    juce::String saved;
};

// Waits (a few seconds at most) for a file that a started program writes.
juce::String awaitText(const juce::File& file)
{
    for (int i = 0; i < 400 && !file.existsAsFile(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return file.loadFileAsString();
}
} // namespace

// The folder reaches the file browser as one argument, whatever characters its name holds; no shell reads it.
TEST(FileBrowser, GetsTheFolderAsOneArgumentThatNoShellReads)
{
    const auto scratch = karsvel::platform::makeScratchFolder("karsvel-file-browser");
    ASSERT_TRUE(scratch.isDirectory());

    // A stand-in for xdg-open that writes down its arguments, one per line.
    const auto bin = scratch.getChildFile("bin");
    ASSERT_TRUE(bin.createDirectory());
    const auto record = scratch.getChildFile("arguments.txt");
    const auto opener = bin.getChildFile("xdg-open");
    ASSERT_TRUE(opener.replaceWithText("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                           record.getFullPathName() + ".part\"\nmv \"" + record.getFullPathName() +
                                           ".part\" \"" + record.getFullPathName() + "\"\n",
                                       false, false, "\n"));
    ASSERT_TRUE(opener.setExecutePermission(true));

    const auto folder = scratch.getChildFile("Presets \"$(touch pwned)\" `touch pwned2` $HOME; touch pwned3");
    ASSERT_TRUE(folder.createDirectory());

    {
        const ScopedPath path(bin.getFullPathName() + ":/usr/bin:/bin");
        EXPECT_TRUE(karsvel::platform::revealInFileBrowser(folder));
        EXPECT_EQ(awaitText(record), folder.getFullPathName() + "\n");
    }
    for (const auto* name : {"pwned", "pwned2", "pwned3"})
    {
        EXPECT_FALSE(scratch.getChildFile(name).exists()) << name;
        EXPECT_FALSE(juce::File::getCurrentWorkingDirectory().getChildFile(name).exists()) << name;
    }

    // Without a browser on the path nothing is started, and a missing folder is not shown.
    {
        const ScopedPath path(scratch.getChildFile("empty").getFullPathName());
        EXPECT_FALSE(karsvel::platform::revealInFileBrowser(folder));
    }
    EXPECT_FALSE(karsvel::platform::revealInFileBrowser(scratch.getChildFile("missing/deeper")));

    scratch.deleteRecursively();
}
