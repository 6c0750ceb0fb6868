// Stand-ins for the desktop in the library window tests: scripted message
// boxes, a shell that records, a clock that stands still.
#pragma once

#include "support/fake_shell.h"
#include "support/scripted_prompter.h"

namespace fm::test {

using RecordingShell = FakeShell;
using StillClock = FakeClock;

}  // namespace fm::test
