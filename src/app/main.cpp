// The connection configuration program: one dialog, the application's main window.

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/ConsoleCommands.h"
#include "app/LokalizacjaBazy.h"
#include "dblayer/TestDatabaseConnect.h"
#include "platform/Exit.h"
#include "platform/Locale.h"
#include "platform/Signals.h"
#include "platform/Credentials.h"
#include "ui/QtUserInterface.h"
#include "ui/SelDir.h"
#ifdef ZELWAN_TEST_HOOKS
#include "dblayer/LocalServer.h"
#include "platform/Processes.h"
#endif
#include "ui/XpTheme.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The line a termination signal leaves on the error stream; written with write(2), as another thread
// may hold the stream's lock.
void WriteSignalLine(const char* before, int signal, const char* after) {
    std::string line = before;
    line += platform::TerminationSignalName(signal);
    line += after;
    [[maybe_unused]] const ssize_t n = ::write(2, line.data(), line.size());
}

void ReportTerminalSignal(int signal) {
    WriteSignalLine("zelwan: przerwano sygnałem ", signal, ".\n");
}

void ReportDialogSignal(int signal) {
    WriteSignalLine("zelwan: zamknięto okno sygnałem ", signal, ", jak przyciskiem „Anuluj”.\n");
}

} // namespace

int main(int argc, char** argv) {
    platform::UseUtf8CharacterType();
    // A password given in the environment is in this process's memory from its start.
    if (const char* password = std::getenv(platform::kSystemAccountPasswordVariable); password && *password)
        platform::KeepProcessPrivate();
#ifdef ZELWAN_TEST_HOOKS
    // Only in the tests' build of the program (tests/app): ZELWAN_PROC_ROOT names a tree laid out like
    // /proc where the local server is looked for, so that "no server runs" holds whatever the machine
    // runs. The program users run has no such hook.
    if (const char* root = std::getenv("ZELWAN_PROC_ROOT"); root && *root)
        SetProcessLookup([dir = std::string(root)](const std::string& name) {
            return platform::FindProcessByName(name, dir);
        });
#endif
    // The terminal's commands come first: they need no display, so no QApplication is made for them.
    const TCommandLine command = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    // Before the first thread, which inherits the blocked signals.
    platform::InstallTerminationHandling(command.Mode == cmDialog ? ReportDialogSignal
                                                                  : ReportTerminalSignal);
    switch (command.Mode) {
    case cmVersion:
        std::printf("zelwan %s\n", ZELWAN_VERSION);
        return kExitOk;
    case cmHelp:
        if (!command.Error.empty()) {
            std::fprintf(stderr, "zelwan: %s\nOpis opcji: zelwan --help\n", command.Error.c_str());
            return kExitBadUsage;
        }
        std::fputs(HelpText().c_str(), stdout);
        return kExitOk;
    case cmShow:
        return RunConsoleCommand(command);
    case cmTest: {
        const int exitCode = RunConsoleCommand(command);
        // The answer is written and nothing is attached any more: what the client library still does
        // at exit is a pause of its shutdown (50 ms on every run), which a monitor would wait for.
        std::fflush(stdout);
        std::fflush(stderr);
        platform::ExitProcessNow(exitCode);
    }
    case cmDialog:
        break;
    }
    if (const std::string problem = DisplayProblem(std::vector<std::string>(argv + 1, argv + argc),
                                                   [](const char* n) { return std::getenv(n); });
        !problem.empty()) {
        std::fprintf(stderr, "zelwan: %s\n", problem.c_str());
        return kExitBadUsage;
    }
    TZelwanApplication app(argc, argv);
    // QApplication set the locale from the environment; file names stay UTF-8 whatever it is.
    platform::UseUtf8CharacterType();
    InitApplication();
    TQtUserInterface userInterface;
    InstallSelDirHook();

    int exitCode = 0;
    RunGuarded([&] {
        Txptheme::CreateMgr<TxpthemePCB>();
        // Declared before the form, so the manager goes after it however the block ends.
        struct TFreeThemeManager {
            ~TFreeThemeManager() { Txptheme::FreeMgr(); }
        } freeThemeManager;
        TfLokalizacjaBazy form;
        QObject::connect(&form, &QDialog::finished, &app, &QApplication::quit);
        if (qEnvironmentVariableIsSet("ZELWAN_QUIT_WHEN_SHOWN")) {
            QuitOnceShown(form);
        } else {
            // While the user reads the dialog, what the first Test would otherwise load at the click.
            AfterFirstPaint(form, [] {
                PrepareConnectionTest();
                TQtUserInterface::PrepareFirstMessages();
            });
        }
        form.show();
        exitCode = app.exec();
    });
    // A stopped Test's attachment may still be in the client library: the library is not unloaded under it.
    if (AbandonedAttachments() > 0) {
        std::fflush(nullptr);
        platform::ExitProcessNow(exitCode);
    }
    return exitCode;
}
