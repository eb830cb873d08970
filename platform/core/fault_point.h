// Named points where a test may have the process killed, to prove that a kill at any instant
// leaves every file whole.
#pragma once

// Counts this call; when the environment variable CORVID_TEST_KILL_AT holds N and this is the
// Nth call in the process, the process kills itself with SIGKILL (no handler, no clean-up, as
// a power cut or `kill -9` would end it). With CORVID_TEST_KILL_TRACE set, each call prints its
// number and `what` on stderr, so a test can tell which step it stopped at. Without either
// variable it only counts.
void FaultPoint(const char* what);
