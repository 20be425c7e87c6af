#pragma once
// The program's command line. Without arguments (or with Qt's own) it opens the dialog; --show and
// --test are its twins for a terminal, an installer or a monitor: no window, answers on stdout,
// the outcome in the exit code.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum TCommandMode : unsigned char { cmDialog, cmHelp, cmVersion, cmShow, cmTest };

// Exit codes of --show and --test.
inline constexpr int kExitOk = 0;
inline constexpr int kExitConnectFailed = 1;
inline constexpr int kExitBadUsage = 2; // also bad settings
inline constexpr int kExitTimeout = 3;

struct TCommandLine {
    TCommandMode Mode = cmDialog;
    bool StartServer = false; // the answer "Tak" to the question about a local server
    bool Json = false;
    int TimeoutSeconds = 0;    // 0: wait as long as the client library does
    std::string SettingsFile;  // empty: baza.set beside the program
    std::string ClientLibrary; // empty: the suite's default client library
    std::string Error;         // a usage error, in Polish; Mode is then cmHelp
};

// args without the program name. Without a command of the program, the arguments are the dialog's and
// go to Qt: Qt's own options only. An argument that neither the program nor Qt knows is a usage error.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// A whole number of seconds from 1 to max, written in decimal digits alone; nothing otherwise.
std::optional<int> ParseSeconds(std::string_view text, int max);

// Why the dialog cannot open with these arguments (Qt's, as for cmDialog) and this environment: no
// display server that the chosen Qt platform needs; empty when it can. Qt would abort there.
using TGetEnv = std::function<const char*(const char* name)>;
std::string DisplayProblem(const std::vector<std::string>& args, const TGetEnv& getEnv);

// --help, in Polish.
std::string HelpText();
