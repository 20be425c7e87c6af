#include "dblayer/TestDatabaseConnect.h"

#include "core/Encoding.h"
#include "core/Exception.h"
#include "core/KwUtils.h"
#include "core/UiPort.h"
#include "dberrors/ConnectionDiagnosis.h"
#include "dblayer/KwDatabase.h"
#include "dblayer/LocalServer.h"
#include "fbclient/FbErrors.h"
#include "fbclient/FbLibrary.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace {
constexpr const char* sSerwerNieUruchomiony = "Serwer bazy danych nie jest uruchomiony.^Czy uruchomić?";
constexpr const char* sBladLaczenia = "Błąd podczas łączenia z bazą danych.\r";
constexpr const char* sLaczenie = "Łączenie z bazą danych";
// How long a started server is given before the attachment.
constexpr int kServerStartWait = 2000;
// A failure that comes this close to the connect timeout is the timeout's.
constexpr std::chrono::milliseconds kTimeoutSlack{100};
// What of a message and of a database name the failure window shows, so that it fits on a screen.
constexpr std::size_t kShownMessageChars = 600;
constexpr int kShownMessageLines = 10;
constexpr std::size_t kShownNameChars = 200;

std::atomic<int> gRunningAttachments{0};
std::atomic<int> gAbandonedAttachments{0};

bool ShouldStartServer(TLocalServerStart choice) {
    switch (choice) {
    case lsAsk:
        return PytTN(sSerwerNieUruchomiony, 100);
    case lsStart:
        return true;
    case lsNoStart:
        return false;
    }
    return false;
}

// One attachment on its own thread. The thread and the waiting caller share it; whichever lets go last
// releases the database, so an abandoned attachment is detached by its thread when the client library
// returns.
struct TAttachment {
    TkwDatabase Database;
    int TimeoutSeconds = 0;

    std::mutex Lock;
    std::condition_variable DoneSignal;
    bool Done = false;      // the fields below are set
    bool Abandoned = false; // nobody waits any more
    std::exception_ptr Error;
    bool TimedOut = false;
    std::string Diagnosis;

    // True when the attachment has ended within ms milliseconds.
    bool WaitDone(int ms) {
        std::unique_lock lock(Lock);
        return DoneSignal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Done; });
    }
    void Abandon() {
        std::lock_guard lock(Lock);
        Abandoned = true;
    }
    bool IsAbandoned() {
        std::lock_guard lock(Lock);
        return Abandoned;
    }

    // The thread's body; never throws.
    void Run() noexcept {
        const auto started = std::chrono::steady_clock::now();
        std::exception_ptr error;
        bool timedOut = false;
        std::string diagnosis;
        try {
            Database.SetConnected(true);
        } catch (const Exception& e) {
            error = std::current_exception();
            if (!IsAbandoned()) {
                timedOut = TimeoutSeconds > 0 && std::chrono::steady_clock::now() - started >=
                                                     std::chrono::seconds(TimeoutSeconds) - kTimeoutSlack;
                try {
                    const auto* server = dynamic_cast<const EFbLibraryError*>(&e);
                    TConnectFacts facts =
                        ProbeConnectFailure(Database.DBName(), server ? server->IBErrorCode() : 0,
                                            e.Message(), FbLibraryFileName(Database.LibraryName()));
                    facts.TimedOutSeconds = timedOut ? TimeoutSeconds : 0;
                    diagnosis = DiagnoseConnectFailure(facts).Text;
                } catch (...) {
                    // The probes only add a sentence; without it the failure is told as it is.
                }
            }
        } catch (...) {
            // Not one of the framework's failures: told as it is, with neither timeout nor diagnosis.
            error = std::current_exception();
        }
        {
            std::lock_guard lock(Lock);
            Error = error;
            TimedOut = timedOut;
            Diagnosis = std::move(diagnosis);
            Done = true;
        }
        DoneSignal.notify_all();
    }
};

// The attachment's thread. The caller joins it once the attachment is done (so that nothing of the
// thread, the client library's per-thread data included, is still ending when the program does), or
// detaches it when it abandons the attachment.
std::thread StartAttachment(std::shared_ptr<TAttachment> attachment) {
    ++gRunningAttachments;
    try {
        return std::thread([attachment]() mutable {
            attachment->Run();
            attachment.reset(); // the last holder: an abandoned attachment detaches here
            --gRunningAttachments;
        });
    } catch (...) {
        --gRunningAttachments;
        throw;
    }
}

// At most maxLines lines ("\r" ends one; an "\n" after it belongs to it) and maxChars characters; a cut
// text ends with "…".
std::string ClipMessage(const std::string& text, std::size_t maxChars, int maxLines) {
    std::size_t end = 0;
    int lines = 1;
    for (; end < text.size(); ++end)
        if (text[end] == '\r' && ++lines > maxLines)
            break;
    std::string shown = text.substr(0, end);
    if (const std::u32string chars = Utf8ToU32(shown); chars.size() > maxChars)
        shown = U32ToUtf8(chars.substr(0, maxChars));
    return shown.size() < text.size() ? shown + "…" : shown;
}

} // namespace

int RunningAttachments() {
    return gRunningAttachments.load();
}

int AbandonedAttachments() {
    return gAbandonedAttachments.load();
}

void PrepareConnectionTest() noexcept {
    PrepareClientLibrary(kDefaultLibraryName);
}

std::string TTestDatabaseConnect::FailureText() const {
    std::string text = sBladLaczenia + ClipMessage(FLastErrorStr, kShownMessageChars, kShownMessageLines);
    if (!FLastDatabaseName.empty())
        // A long name loses its middle, so its beginning (the server) and its end (the file) stay.
        text += "\r\nBaza danych: " + ClipMiddle(FLastDatabaseName, kShownNameChars);
    if (!FLastDiagnosis.empty())
        text += "\r\nPrzyczyna: " + FLastDiagnosis;
    return text;
}

bool TTestDatabaseConnect::Test(bool showError) {
    bool result = false;
    FLastErrorStr.clear();
    FLastIBErrorCode = 0;
    FLastSQLCode = 0;
    FServerStart = ssNone;
    FServerStartError.clear();
    FLastOutcome = toNone;
    FLastDatabaseName.clear();
    FLastDiagnosis.clear();
    ShowKlepsydra();
    struct THideKlepsydra {
        ~THideKlepsydra() { HideKlepsydra(); }
    } hideKlepsydra;
    // Declared after the guard, so that the attachment is let go (a finished one detaches here) before
    // the cursor goes.
    auto attachment = std::make_shared<TAttachment>();
    TkwDatabase& database = attachment->Database;

    if (!FRemoteSerwer && !IsIBRunning() && ShouldStartServer(FLocalServerStart)) {
        // A failed start has been shown; the attachment tells the rest, so the wait comes either way.
        FServerStart = ::StartServer(&FServerStartError) ? ssStarted : ssFailed;
        if (OnServerStartWait)
            OnServerStartWait(kServerStartWait);
        QSleep(kServerStartWait);
    }
    database.SetRemoteSerwer(FRemoteSerwer);
    database.SetSerwerName(FSerwerName);
    database.SetProtocolName(FProtocolName);
    database.SetDatabaseDir(FDatabaseDir);
    database.SetDatabaseFileName(FDatabaseFileName);
    database.SetDatabaseFileExt(FDatabaseFileExt);
    database.PrepareParams();
    if (FConnectTimeout > 0)
        database.DBParams().Add("connect_timeout=" + std::to_string(FConnectTimeout));
    attachment->TimeoutSeconds = FConnectTimeout;
    FLastDatabaseName = database.DBName();

    const auto started = std::chrono::steady_clock::now();
    std::thread thread = StartAttachment(attachment);
    const bool finished =
        WaitForWork(sLaczenie, FLastDatabaseName, [&](int ms) { return attachment->WaitDone(ms); });
    if (finished) {
        thread.join();
    } else {
        attachment->Abandon();
        attachment.reset();
        thread.detach();
        ++gAbandonedAttachments;
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
                .count();
        FLastOutcome = toStopped;
        FLastErrorStr = "Próbę połączenia przerwał użytkownik po " + std::to_string(seconds) + " s.";
        if (showError)
            BladOk(FailureText(), 100);
        return false;
    }
    try {
        if (attachment->Error)
            std::rethrow_exception(attachment->Error);
        result = true;
        FLastOutcome = toConnected;
        if (OnConnected)
            OnConnected(database);
    } catch (const Exception& e) {
        FLastOutcome = attachment->TimedOut ? toTimedOut : toFailed;
        FLastErrorStr = attachment->TimedOut ? "Serwer bazy danych nie odpowiedział w ciągu " +
                                                   std::to_string(FConnectTimeout) + " s."
                                             : e.Message();
        FLastDiagnosis = attachment->Diagnosis;
        if (const auto* server = dynamic_cast<const EFbLibraryError*>(&e)) {
            FLastIBErrorCode = server->IBErrorCode();
            FLastSQLCode = server->SQLCode();
        }
        if (showError)
            BladOk(FailureText(), 100);
    }
    return result;
}
