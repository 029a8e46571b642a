#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace karsvel
{
// Background check for a newer published version: one per process, shared by every processor. Not started until the
// first editor opens.
class UpdateCheck : public juce::Thread
{
public:
    UpdateCheck();
    ~UpdateCheck() override;

    void run() override;

    std::atomic<bool> started{false};
    std::atomic<bool> updateAvailable{false};
};
} // namespace karsvel

// The process-wide owner of the one update check, shared through juce::SharedResourcePointer.
struct UpdateCheckHolder
{
    UpdateCheckHolder();
    ~UpdateCheckHolder();

    std::unique_ptr<karsvel::UpdateCheck> check;
};
