#pragma once

#include <initializer_list>
#include <string>

namespace karsvel::platform
{
// Starts the first of `programs` found along PATH with `argument` as its one argument, detached from this process,
// and returns at once; false when none is found or it could not be started.
//
// The program is started directly, never through a shell, so nothing in the argument is read as shell syntax. It runs
// as a grandchild in a session of its own (init reaps it; the host neither waits for it nor keeps a finished process)
// and inherits none of the host's open files beyond the standard three. Linux and BSD only.
bool launchDetached(std::initializer_list<const char*> programs, const std::string& argument);
} // namespace karsvel::platform
