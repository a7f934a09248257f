#pragma once
// SIGTERM, SIGINT and SIGHUP (the end of a desktop session, Ctrl-C, a closed
// terminal) turned into bytes on a pipe, so that the event loop can end the
// program in order, settings saved, instead of the process dying in the
// middle of whatever it does.

namespace tessora {

// Installs the handlers for the three signals (once per process) and returns
// the pipe's read end, non-blocking and closed on exec; -1 when no pipe could
// be made (the signals then keep their default action). A system call that
// waits when one of them arrives is not resumed: it ends with EINTR.
int Install_Termination_Signals();

// Reads every signal that has arrived since the last call from `fd` and
// returns the last one's number; 0 when none had.
int Take_Termination_Signal(int fd);

}  // namespace tessora
