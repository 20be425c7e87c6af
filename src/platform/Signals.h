#pragma once
// SIGINT, SIGTERM and SIGHUP end the program at once, whatever its threads are doing: the user-interface
// thread in a local loop, a worker stuck in the client library. The three are blocked in every thread and
// taken by a thread of their own, so the handlers the Firebird client library installs when it first
// attaches never run; that thread puts a registered backup back, lets the program say its line, and ends
// the process with _exit(128 + signal). A signal the program was started with ignored (nohup) stays
// ignored.

#include <string>

namespace platform {

// What the program says when a signal ends it; runs on the signal thread, the signal's number given. It
// must not wait for anything another thread may hold.
using TTerminationReport = void (*)(int signal);

// Call once, before the program makes its first thread (threads inherit the blocked set). Later calls do
// nothing.
void InstallTerminationHandling(TTerminationReport report);
// Puts the default dispositions of the three signals back over whatever a library installed meanwhile, so
// its handlers stay unreachable even from a thread that unblocks them. Does nothing without the handling.
void ReclaimTerminationSignals();

// A file to put back when a signal ends the program: `backup` renamed over `file` (one rename, nothing
// else), as closing the settings dialog without saving does. Empty names register nothing.
void SetRestoreOnTermination(const std::string& backup, const std::string& file);

// The Polish name of a signal for messages: "SIGINT (Ctrl+C)", "SIGTERM", "SIGHUP".
const char* TerminationSignalName(int signal);

} // namespace platform
