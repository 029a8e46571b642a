#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace
{
// Threads of this process, as the kernel lists them.
int threadCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// A finished thread leaves the kernel's list a moment after it returns: wait up to two seconds for the count.
bool threadCountSettlesAt(int expected)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end)
    {
        if (threadCount() == expected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return threadCount() == expected;
}

TEST(ProcessorThreads, EachProcessorRunsTheRoomShaperAndOneConvolutionLoader)
{
    karsvel::test::ScopedAppDataRoot appData;
    const int before = threadCount();
    {
        KarsvelEffectsAudioProcessor processor;
        EXPECT_TRUE(processor.roomReverb.shaper->isThreadRunning());
        // The room's six convolution engines share one loader thread.
        EXPECT_EQ(threadCount() - before, 2);
    }
    EXPECT_TRUE(threadCountSettlesAt(before));
}

TEST(ProcessorThreads, ManyProcessorsInARowLeaveNoThreadBehind)
{
    karsvel::test::ScopedAppDataRoot appData;
    const int before = threadCount();

    for (int i = 0; i < 25; ++i)
    {
        KarsvelEffectsAudioProcessor processor;
        processor.prepareToPlay(48000.0, 512);
    }
    EXPECT_TRUE(threadCountSettlesAt(before));

    // Several alive at once, destroyed together.
    {
        std::vector<std::unique_ptr<KarsvelEffectsAudioProcessor>> processors;
        for (int i = 0; i < 8; ++i)
            processors.push_back(std::make_unique<KarsvelEffectsAudioProcessor>());
        EXPECT_EQ(threadCount() - before, 2 * 8);
    }
    EXPECT_TRUE(threadCountSettlesAt(before));
}
} // namespace
