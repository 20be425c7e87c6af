#include "app/ConsoleCommands.h"

#include "app/ConsoleUserInterface.h"
#include "core/Exception.h"
#include "dblayer/KwDatabase.h"
#include "dblayer/TestDatabaseConnect.h"
#include "fbclient/FbLibrary.h"
#include "platform/DynamicLibrary.h"
#include "platform/Exit.h"
#include "settings/LokalizacjaBazyFile.h"

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// What a successful attachment went through, read while it lasted. Every fact comes from what the
// attach itself read (the version answer names each layer of the route), so a connection that broke
// after the attach fails the test instead of reporting a route that was never seen.
struct TAttachmentInfo {
    std::string ServerVersion;
    bool Embedded = true;
    std::string NetworkProtocol; // a server's: as the version answer names it
    std::string LibraryFile;
};

TAttachmentInfo ReadAttachmentInfo(TkwDatabase& database) {
    TAttachmentInfo info;
    const std::string library = FbLibraryFileName(database.LibraryName());
    const std::string path = platform::LoadedModulePath(library);
    info.LibraryFile = path.empty() ? library : path;
    const std::vector<std::string>& versions = database.VersionTexts();
    info.ServerVersion = versions.empty() ? std::string() : versions.front();
    info.Embedded = versions.size() <= 1;
    info.NetworkProtocol = database.NetworkProtocol();
    return info;
}

// Ends the process with exit code 3 when the guarded work has not finished in time. A hanging attach
// cannot be interrupted from outside the client library, so the watchdog reports and leaves at once.
class TWatchdog {
public:
    TWatchdog(int seconds, std::function<void()> report) {
        if (seconds <= 0)
            return;
        FDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        FThread = std::thread([this, report = std::move(report)] {
            std::unique_lock lock(FMutex);
            while (!FFinished) {
                // The deadline may move meanwhile (Extend): each wake looks at it again.
                FDone.wait_until(lock, FDeadline);
                if (!FFinished && std::chrono::steady_clock::now() >= FDeadline) {
                    report();
                    platform::ExitProcessNow(kExitTimeout);
                }
            }
        });
    }
    ~TWatchdog() {
        {
            std::lock_guard lock(FMutex);
            FFinished = true;
        }
        FDone.notify_all();
        if (FThread.joinable())
            FThread.join();
    }
    TWatchdog(const TWatchdog&) = delete;
    TWatchdog& operator=(const TWatchdog&) = delete;

    // Leaves a pause of the program's own out of the time limit.
    void Extend(std::chrono::milliseconds pause) {
        {
            std::lock_guard lock(FMutex);
            FDeadline += pause;
        }
        FDone.notify_all();
    }

private:
    std::mutex FMutex;
    std::condition_variable FDone;
    bool FFinished = false;
    std::chrono::steady_clock::time_point FDeadline;
    std::thread FThread;
};

// Settings a connection test cannot start from; empty when there is none.
std::string SettingsProblem(const TLokalizacjaBazyFile& s) {
    if (!s.RemoteSerwer())
        return {};
    if (s.SerwerName().empty())
        return "Baza na zdalnym serwerze, ale nazwa serwera (SERWER_NAME) jest pusta.";
    if (s.ProtocolName() > npSPX)
        return "Nieznany protokół sieciowy PROTOCOL_NAME=" +
               std::to_string(static_cast<unsigned>(s.ProtocolName())) +
               " (dozwolone 0 TCP, 1 NamedPipe, 2 SPX).";
    return {};
}

// The six settings of the suite's system database, in the order the Test command sets them.
template <class T> void CopySettings(const TLokalizacjaBazyFile& settings, T& target) {
    target.SetRemoteSerwer(settings.RemoteSerwer());
    target.SetSerwerName(settings.SerwerName());
    target.SetProtocolName(settings.ProtocolName());
    target.SetDatabaseDir(settings.DatabaseDir());
    target.SetDatabaseFileName(kSystemDatabase);
    target.SetDatabaseFileExt(settings.DatabaseFileExt);
}

// The outcome of the Test command's connection test, and what a terminal reports beside it.
struct TConnectionTestResult {
    bool Ok = false;
    bool TimedOut = false; // the server did not answer within the connect timeout
    std::string ErrorText; // the failed attachment's message
    int IBErrorCode = 0;
    int SQLCode = 0;
    std::string Diagnosis; // the cause, as the dialog's failure window gives it
    TAttachmentInfo Info;  // a successful attachment only
    TServerStart ServerStart = ssNone;
    std::string ServerStartError;
};

// The connection test of the dialog's Test command on these settings, without its windows: the
// question about a local server goes to the user-interface port, a failure is returned, not shown.
// A failure before the attachment (the server start, the system account's password) leaves it.
TConnectionTestResult RunConnectionTest(const TLokalizacjaBazyFile& settings, TWatchdog& watchdog,
                                        int timeoutSeconds) {
    TConnectionTestResult result;
    TTestDatabaseConnect test;
    CopySettings(settings, test);
    test.SetConnectTimeout(timeoutSeconds);
    test.OnConnected = [&result](TkwDatabase& database) { result.Info = ReadAttachmentInfo(database); };
    test.OnServerStartWait = [&watchdog](int ms) { watchdog.Extend(std::chrono::milliseconds(ms)); };
    result.Ok = test.Test(false);
    result.ServerStart = test.ServerStart();
    result.ServerStartError = test.ServerStartError();
    result.ErrorText = test.LastErrorStr();
    result.IBErrorCode = test.LastIBErrorCode();
    result.SQLCode = test.LastSQLCode();
    result.TimedOut = test.LastOutcome() == toTimedOut;
    result.Diagnosis = test.LastDiagnosis();
    return result;
}

} // namespace

int RunTest(const TCommandLine& command, std::FILE* out) {
    TLokalizacjaBazyFile settings(command.SettingsFile); // touches no file
    // The watchdog covers the whole command from here, the load of the settings included (a file on a
    // network share that stopped answering); its message names what it waited for.
    std::mutex databaseNameMutex;
    std::string databaseName; // empty until the settings are read
    const auto reportTimeout = [&] {
        std::string name;
        {
            std::lock_guard lock(databaseNameMutex);
            name = databaseName;
        }
        const std::string seconds = std::to_string(command.TimeoutSeconds);
        const std::string text = name.empty()
                                     ? "Przekroczono czas oczekiwania (" + seconds +
                                           " s) na odczyt pliku ustawień " + settings.FileName() + "."
                                     : "Przekroczono czas oczekiwania na połączenie z bazą danych (" +
                                           seconds + " s): " + name + " nie odpowiada.";
        if (command.Json)
            WriteJson(out, {{"ok", false},
                            {"exitCode", kExitTimeout},
                            {"settingsFile", Q(settings.FileName())},
                            {"databaseName", Q(name)},
                            {"message", Q(text)},
                            {"timeoutSeconds", command.TimeoutSeconds}});
        else
            WriteText(out, text + "\n");
    };
    auto watchdog = std::make_unique<TWatchdog>(command.TimeoutSeconds, reportTimeout);
    // Whatever is written after this, the watchdog no longer writes too.
    auto badSettings = [&](const std::string& why) {
        watchdog.reset();
        return BadSettings(command, out, settings.FileName(), why);
    };
    if (const auto why = LoadSettings(settings, command.SettingsFile))
        return badSettings(*why);
    if (const std::string problem = SettingsProblem(settings); !problem.empty())
        return badSettings(problem);
    if (!command.ClientLibrary.empty())
        SetPlatformClientLibrary(command.ClientLibrary);
    {
        std::lock_guard lock(databaseNameMutex);
        databaseName = SystemDatabaseName(settings);
    }

    const auto started = std::chrono::steady_clock::now();
    TConnectionTestResult result;
    try {
        result = RunConnectionTest(settings, *watchdog, command.TimeoutSeconds);
    } catch (const EAbort&) {
        watchdog.reset();
        throw;
    } catch (const std::exception& e) {
        // Before the attachment: the question, the server start or the system account's password.
        return badSettings(e.what());
    }
    watchdog.reset();
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();

    const TAttachmentInfo& info = result.Info;
    // A start of the local server is part of the answer (its message also went to the error stream).
    const auto addServerStart = [&result](QJsonObject& o) {
        if (result.ServerStart == ssNone)
            return;
        o.insert("serverStart", result.ServerStart == ssStarted ? "started" : "failed");
        if (result.ServerStart == ssFailed)
            o.insert("serverStartMessage", Q(TConsoleUserInterface::PlainText(result.ServerStartError)));
    };
    const std::string serverStartLine = result.ServerStart == ssNone ? std::string()
                                        : result.ServerStart == ssStarted
                                            ? std::string("Uruchomienie serwera Firebird: uruchomiono.\n")
                                            : "Uruchomienie serwera Firebird: nieudane. " +
                                                  TConsoleUserInterface::PlainText(result.ServerStartError) +
                                                  "\n";
    if (result.Ok) {
        const bool embedded = info.Embedded;
        if (command.Json) {
            QJsonObject o{{"ok", true},
                          {"exitCode", kExitOk},
                          {"message", "Ustanowiono połączenie z bazą danych."},
                          {"settingsFile", Q(settings.FileName())},
                          {"databaseName", Q(databaseName)},
                          {"serverVersion", Q(info.ServerVersion)},
                          {"attachment", embedded ? "embedded" : "server"},
                          {"networkProtocol", Q(info.NetworkProtocol)},
                          {"clientLibrary", Q(info.LibraryFile)},
                          {"elapsedMs", elapsedMs}};
            addServerStart(o);
            WriteJson(out, o);
        } else {
            char ms[32];
            std::snprintf(ms, sizeof ms, "%.0f", elapsedMs);
            WriteText(out,
                      "Ustanowiono połączenie z bazą danych.\nBaza danych: " + databaseName +
                          "\nWersja serwera: " + info.ServerVersion + "\nPołączenie: " +
                          (embedded                       ? std::string("silnik wbudowany (bez serwera)")
                           : info.NetworkProtocol.empty() ? std::string("przez serwer")
                                                          : "przez serwer (" + info.NetworkProtocol + ")") +
                          "\nBiblioteka klienta: " + info.LibraryFile + "\n" + serverStartLine +
                          "Czas: " + ms + " ms\n");
        }
        return kExitOk;
    }

    if (result.TimedOut) {
        reportTimeout();
        return kExitTimeout;
    }
    const std::string message = TConsoleUserInterface::PlainText(result.ErrorText);
    if (command.Json) {
        QJsonObject o{{"ok", false},
                      {"exitCode", kExitConnectFailed},
                      {"message", "Błąd podczas łączenia z bazą danych."},
                      {"serverMessage", Q(message)},
                      {"ibErrorCode", result.IBErrorCode},
                      {"sqlCode", result.SQLCode},
                      {"settingsFile", Q(settings.FileName())},
                      {"databaseName", Q(databaseName)},
                      {"elapsedMs", elapsedMs}};
        if (!result.Diagnosis.empty())
            o.insert("diagnosis", Q(result.Diagnosis));
        addServerStart(o);
        WriteJson(out, o);
    } else {
        std::string text =
            "Błąd podczas łączenia z bazą danych.\nBaza danych: " + databaseName + "\n" + message + "\n";
        if (!result.Diagnosis.empty())
            text += "Przyczyna: " + result.Diagnosis + "\n";
        WriteText(out, text + serverStartLine);
    }
    return kExitConnectFailed;
}
