#pragma once

#include "platform/AppData.h"
#include "platform/ScratchFolder.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace karsvel::bench
{
// Runs the registered benchmarks with JUCE started and the application-data root in a temporary folder, so the
// processor's preset manager never looks at the user's own folder.
inline int runBenchmarks(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    const auto root = platform::makeScratchFolder("karsvel-bench-root");
    platform::setApplicationDataRoot(root);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    platform::setApplicationDataRoot({});
    root.deleteRecursively();
    return 0;
}
} // namespace karsvel::bench
