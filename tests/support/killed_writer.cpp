/*
 * A pipe ties the two processes together: the child sends one byte after its last counted round
 * and goes on writing, and the parent waits for that byte before it kills and reaps the child.
 */
#include "tests/support/killed_writer.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

bool killWhileWriting(const std::function<std::function<void(int round)>()>& startWriter,
                      int rounds) {
  int ready[2];
  if (::pipe(ready) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return false;
  }
  if (child == 0) {
    ::close(ready[0]);
    try {
      const auto write = startWriter();
      for (int round = 0;; ++round) {
        write(round);
        // With rounds = 3 the byte goes out after write(2), and the loop carries on with write(3).
        if (round + 1 == rounds) {
          const char byte = 1;
          if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
        }
      }
    } catch (...) {
      ::_exit(3);
    }
  }
  ::close(ready[1]);
  pollfd waiting{ready[0], POLLIN, 0};
  char byte = 0;
  // The parent's write end is closed by now, so a child that exits early hangs up the pipe: poll
  // returns at once and read gives 0.
  const bool midway = ::poll(&waiting, 1, 20000) == 1 && ::read(ready[0], &byte, 1) == 1;
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  return midway && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace testing_support
