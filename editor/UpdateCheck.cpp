#include "editor/UpdateCheck.h"

namespace karsvel
{
UpdateCheck::UpdateCheck() : juce::Thread("Karsvel update check") {}

UpdateCheck::~UpdateCheck()
{
    stopThread(6000);
}

void UpdateCheck::run()
{
    // Fetching and caching the versions list comes with the update notice.
}
} // namespace karsvel

UpdateCheckHolder::UpdateCheckHolder() : check(std::make_unique<karsvel::UpdateCheck>()) {}

UpdateCheckHolder::~UpdateCheckHolder() = default;
