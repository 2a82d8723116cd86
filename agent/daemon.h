// The double fork that makes an agent a daemon.
#pragma once

namespace tav {

// Forks; the child starts a session of its own and forks again, and the
// grandchild goes on as the daemon while the child exits at once. 0 in the
// daemon; in the calling process 1 once the child exited with status 0, the
// negated status for another, -4 when a signal killed it, and the negated
// errno when fork or waitpid failed. The daemon keeps the working directory
// and descriptors 0 to 2.
int fork_daemon();

}  // namespace tav
