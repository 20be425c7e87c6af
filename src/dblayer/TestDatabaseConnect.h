#pragma once
// The connection test: can the suite's database be reached with these settings? It takes the six
// connection settings, offers to start the local Firebird server when the database is local and no
// server runs, attaches as the system account through a database component of its own, detaches
// again, and tells the outcome: the result of Test, the message and codes of the failure, and (when
// asked) an error window.
//
// The connection dialog's Test command fills one per press and shows its own success message. A
// caller without windows runs Test(false) with the question answered in advance (SetLocalServerStart);
// the wait cursor and the wait for the attachment still go through the user-interface port, so such a
// caller installs one.
//
// The attachment itself runs on a thread of its own while the port's WaitForWork keeps the windows alive
// and lets the user stop the wait; everything else, the outcome included, happens on the caller's thread.
// A stopped attachment is abandoned: its thread detaches whatever it got when the client library returns.

#include "settings/LokalizacjaBazyFile.h"

#include <cstdint>
#include <functional>
#include <string>

class TkwDatabase;

enum TServerStart : std::uint8_t { ssNone, ssStarted, ssFailed };
// How the last Test ended.
enum TTestOutcome : std::uint8_t {
    toNone,      // no Test yet, or it left with an exception before the attachment
    toConnected, // attached (and detached again)
    toFailed,    // the attachment failed
    toTimedOut,  // the server did not answer within the connect timeout
    toStopped,   // the user stopped the wait; the attachment was abandoned
};

// Attachments of stopped tests whose thread is still in the client library, or still ending.
int RunningAttachments();
// Attachments abandoned so far by stopped tests. A program that has abandoned one ends with _exit: the
// client library must not be unloaded, nor its per-thread data torn down, under a thread that may be
// in it or still ending.
int AbandonedAttachments();

// Loads the client library that Test's database component names, and has it read its configuration, so
// that the first Test does not wait for either. A library that does not load is left for Test to report;
// nothing is attached.
void PrepareConnectionTest() noexcept;

// What Test does about a local server that does not run, before it attaches.
enum TLocalServerStart : std::uint8_t {
    lsAsk,     // asks "Serwer bazy danych nie jest uruchomiony.^Czy uruchomić?"; "Tak" starts it
    lsStart,   // starts it without asking, as on "Tak"
    lsNoStart, // neither asks nor starts, as on "Nie"
};

class TTestDatabaseConnect {
public:
    TTestDatabaseConnect() = default;

    bool RemoteSerwer() const noexcept { return FRemoteSerwer; }
    void SetRemoteSerwer(bool value) { FRemoteSerwer = value; }
    // The host name of a remote server; "host/port" names another port than the server's default.
    const std::string& SerwerName() const noexcept { return FSerwerName; }
    void SetSerwerName(std::string value) { FSerwerName = std::move(value); }
    TIBNetProtocol ProtocolName() const noexcept { return FProtocolName; }
    void SetProtocolName(TIBNetProtocol value) { FProtocolName = value; }
    const std::string& DatabaseDir() const noexcept { return FDatabaseDir; }
    void SetDatabaseDir(std::string value) { FDatabaseDir = std::move(value); }
    // With or without its extension: DatabaseFileExt is appended to a name without any dot.
    const std::string& DatabaseFileName() const noexcept { return FDatabaseFileName; }
    void SetDatabaseFileName(std::string value) { FDatabaseFileName = std::move(value); }
    const std::string& DatabaseFileExt() const noexcept { return FDatabaseFileExt; }
    void SetDatabaseFileExt(std::string value) { FDatabaseFileExt = std::move(value); }
    // lsAsk unless set: the question window of the dialog.
    TLocalServerStart LocalServerStart() const noexcept { return FLocalServerStart; }
    void SetLocalServerStart(TLocalServerStart value) { FLocalServerStart = value; }
    // Seconds the attachment waits for a server to answer (the parameter block's connect timeout); 0, the
    // default, leaves it to the client library's configuration (ConnectionTimeout, 180 s).
    int ConnectTimeout() const noexcept { return FConnectTimeout; }
    void SetConnectTimeout(int seconds) { FConnectTimeout = seconds > 0 ? seconds : 0; }

    // Attaches to the database and detaches again; True when the attachment succeeded. A failing
    // attachment (any Exception, the client library's load included), a server that did not answer
    // within the connect timeout, and a wait the user stopped are kept in LastErrorStr and, with
    // showError, shown as FailureText; Test then returns False. A failure before the attachment (the
    // question window, the server start, the system account's password) is not caught: it leaves Test.
    // The wait cursor is shown meanwhile and put back as it was on every path. A "Tak" (or lsStart) is
    // followed by a 2-second wait for the server, whether it started or not.
    bool Test(bool showError);

    // Called before the 2-second wait that follows a server start, with its length: a caller with a
    // time limit of its own leaves the program's own pause out of it.
    std::function<void(int milliseconds)> OnServerStartWait;
    // Whether the last Test started the local server: not asked to, started, or failed, with the
    // message that was shown in ServerStartError.
    TServerStart ServerStart() const noexcept { return FServerStart; }
    const std::string& ServerStartError() const noexcept { return FServerStartError; }

    // Called while the test's attachment lasts, after it succeeded: a caller reads what it needs of
    // the attachment (a terminal: the server version and the route) before it is closed.
    std::function<void(TkwDatabase&)> OnConnected;

    // The message of the last failed attachment; empty after a successful Test.
    const std::string& LastErrorStr() const noexcept { return FLastErrorStr; }
    // The server's status code and SQL code of the last failed attachment; 0 after a successful Test
    // and for a failure that no server reported (the client library missing, a rule of the layer).
    int LastIBErrorCode() const noexcept { return FLastIBErrorCode; }
    int LastSQLCode() const noexcept { return FLastSQLCode; }
    TTestOutcome LastOutcome() const noexcept { return FLastOutcome; }
    // The database name the last Test attached to, as composed from the settings.
    const std::string& LastDatabaseName() const noexcept { return FLastDatabaseName; }
    // What the last failure most likely ran into and what to do, one Polish sentence (the terminal's
    // "Przyczyna:"); empty when the probes tell nothing, after a success and after a stop.
    const std::string& LastDiagnosis() const noexcept { return FLastDiagnosis; }
    // The failure window's text: "Błąd podczas łączenia z bazą danych.", the message on the next line,
    // then the database tried and the cause. The message and the name are shortened where they would
    // make the window taller than a screen (the full text stays in LastErrorStr).
    std::string FailureText() const;

private:
    bool FRemoteSerwer = false;
    std::string FSerwerName;
    std::string FDatabaseDir;
    TIBNetProtocol FProtocolName = npTCP;
    std::string FDatabaseFileName;
    std::string FLastErrorStr;
    std::string FDatabaseFileExt;
    TLocalServerStart FLocalServerStart = lsAsk;
    TServerStart FServerStart = ssNone;
    std::string FServerStartError;
    int FConnectTimeout = 0;
    int FLastIBErrorCode = 0;
    int FLastSQLCode = 0;
    TTestOutcome FLastOutcome = toNone;
    std::string FLastDatabaseName;
    std::string FLastDiagnosis;
};
