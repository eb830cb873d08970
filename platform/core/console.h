// What a command-line program needs of its console: whether stderr is a terminal, and an
// interrupt turned into a stop request instead of the end of the process.
#pragma once

#include <atomic>

namespace corvid {

// True when stderr is a terminal (not a pipe or a file).
bool StderrIsTerminal();

// While it lives, Ctrl+C sets `stop` (the command then ends at its next safe point and leaves
// no temporary file behind); a second Ctrl+C ends the process at once. Puts the previous
// handler back when it goes. One at a time.
class InterruptToStop {
public:
    explicit InterruptToStop(std::atomic<bool>& stop);
    ~InterruptToStop();
    InterruptToStop(const InterruptToStop&) = delete;
    InterruptToStop& operator=(const InterruptToStop&) = delete;

private:
    void (*m_previous)(int);
};

} // namespace corvid
