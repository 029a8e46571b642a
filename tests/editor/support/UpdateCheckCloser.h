#pragma once

#include "editor/UpdateCheck.h"

#include <chrono>
#include <memory>
#include <thread>

namespace karsvel::test
{
// Closes an update check as the last instance of the plug-in does when it goes: the check is destroyed on a thread of
// its own, so that the test bounds its wait for the destructor. A destructor that has not returned when the closer
// goes is left to finish on that thread, which owns the check, so a close that hangs fails the test at once instead of
// hanging it.
class UpdateCheckCloser
{
public:
    // Starts the close at once.
    explicit UpdateCheckCloser(std::unique_ptr<UpdateCheck> check) : state(std::make_shared<State>())
    {
        state->check = std::move(check);
        state->start = std::chrono::steady_clock::now();
        closer = std::thread(
            [state = state]
            {
                state->check.reset();
                state->end = std::chrono::steady_clock::now();
                state->closed.signal();
            });
    }

    ~UpdateCheckCloser()
    {
        if (closedWithin(0))
            closer.join();
        else
            closer.detach();
    }

    // Waits at most timeoutMs for the destructor to return; true once it has.
    bool closedWithin(int timeoutMs) const { return state->closed.wait(timeoutMs); }

    // How long the destructor took; valid once closedWithin has answered true.
    std::chrono::microseconds closeTime() const
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(state->end - state->start);
    }

private:
    struct State
    {
        std::unique_ptr<UpdateCheck> check;
        std::chrono::steady_clock::time_point start;
        std::chrono::steady_clock::time_point end;
        juce::WaitableEvent closed{true}; // stays signalled
    };

    std::shared_ptr<State> state;
    std::thread closer;

    JUCE_DECLARE_NON_COPYABLE(UpdateCheckCloser)
};
} // namespace karsvel::test
