// Kills a process in the middle of its writes, for tests of what a crash leaves on disk.
#pragma once

#include <functional>

namespace testing_support {

// Forks a child that calls `startWriter` once and then the function it returns for ever, with
// the round number 0, 1, 2, ...; once `rounds` rounds are done the child is killed with SIGKILL
// while it writes the next ones. True when the child got that far and died of the signal; false
// when it failed, ended or stalled (20 s) before.
bool killWhileWriting(const std::function<std::function<void(int round)>()>& startWriter,
                      int rounds);

}  // namespace testing_support
