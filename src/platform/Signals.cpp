#include "platform/Signals.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct TTermination {
    std::atomic<bool> Installed{false};
    sigset_t Watched{}; // the three signals, all blocked and taken by the thread
    sigset_t Ignored{}; // those ignored at start: taken and dropped
    TTerminationReport Report = nullptr;
    std::mutex Lock; // guards the two names
    std::string Backup;
    std::string File;
};

TTermination& Termination() {
    static TTermination t;
    return t;
}

void* SignalThread(void*) {
    TTermination& t = Termination();
    int signal = 0;
    while (sigwait(&t.Watched, &signal) != 0 || sigismember(&t.Ignored, signal) == 1) {
    }
    {
        // Held for good: a restore registered later could only come after the end.
        t.Lock.lock();
        if (!t.Backup.empty())
            std::rename(t.Backup.c_str(), t.File.c_str());
    }
    if (t.Report)
        t.Report(signal);
    _exit(128 + signal);
}

} // namespace

void InstallTerminationHandling(TTerminationReport report) {
    TTermination& t = Termination();
    if (t.Installed.exchange(true))
        return;
    t.Report = report;
    sigemptyset(&t.Watched);
    sigemptyset(&t.Ignored);
    for (const int s : kSignals) {
        // An ignored signal is blocked too: a library would otherwise install its handler over SIG_IGN.
        sigaddset(&t.Watched, s);
        struct sigaction old {};
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            sigaddset(&t.Ignored, s);
    }
    pthread_sigmask(SIG_BLOCK, &t.Watched, nullptr);
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, SignalThread, nullptr) == 0)
        pthread_detach(thread);
    else // nobody would take them: the default actions end the program as before
        pthread_sigmask(SIG_UNBLOCK, &t.Watched, nullptr);
}

void ReclaimTerminationSignals() {
    TTermination& t = Termination();
    if (!t.Installed.load())
        return;
    // Blocked, the signals reach the thread whatever the disposition; the default one runs no library code.
    for (const int s : kSignals)
        std::signal(s, SIG_DFL);
}

void SetRestoreOnTermination(const std::string& backup, const std::string& file) {
    TTermination& t = Termination();
    std::lock_guard lock(t.Lock);
    t.Backup = file.empty() ? std::string() : backup;
    t.File = backup.empty() ? std::string() : file;
}

const char* TerminationSignalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT (Ctrl+C)";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "?";
    }
}

} // namespace platform
