// Named points where a test may have the process killed, to prove that a kill at any instant
// leaves every file whole, or interrupted, to prove what a stop at that instant does.
#pragma once

// Counts this call; when the environment variable CORVID_TEST_KILL_AT holds N and this is the
// Nth call in the process, the process kills itself with SIGKILL (no handler, no clean-up, as
// a power cut or `kill -9` would end it). With CORVID_TEST_INTERRUPT_AT holding N, the Nth call
// is where Ctrl+C comes: a live InterruptToStop sees SIGINT there. With CORVID_TEST_KILL_TRACE
// set, each call prints its number and `what` on stderr, so a test can tell which step it stopped
// at. Without any of these variables it only counts.
void FaultPoint(const char* what);
