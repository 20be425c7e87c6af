#include "dblayer/LocalServer.h"

#include "core/FileSys.h"
#include "core/KwUtils.h"
#include "core/UiPort.h"
#include "platform/FirebirdInstance.h"
#include "platform/Processes.h"
#include "platform/Registry.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr const char* sFBNieZainstalowany = "Server FireBird nie jest zainstalowany na tym komputerze.";
constexpr const char* sFBNieUruchomiony = "Nie udało się uruchomić serwera FireBird.";
constexpr const char* sPodajKatalogSerwera = "Podaj katalog serwera bazy danych";

TProcessLookup& ProcessLookup() {
    static TProcessLookup lookup;
    return lookup;
}

bool Running(const std::string& exeName) {
    const TProcessLookup& lookup = ProcessLookup();
    return lookup ? lookup(exeName) : platform::ProcessRunning(exeName);
}

// Why the executable at path could not be started, in Polish; spawnError is the spawn's own words.
// It asks the file system about the very text the spawn was given: FileExists and DirectoryExists
// take a path with a backslash or a drive letter for one that names nothing, which the spawn did not.
std::string StartFailureReason(const std::string& path, const std::string& spawnError) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return "nie ma takiego pliku";
    if (S_ISDIR(st.st_mode))
        return "to katalog, nie program";
    if (::access(path.c_str(), X_OK) != 0)
        return "brak prawa do uruchomienia tego pliku";
    return spawnError;
}

bool StartInstalledServer(std::string* error) {
    std::string dir;
    if (!GetFBServerDir(dir, true, false)) {
        if (error)
            *error = sFBNieZainstalowany;
        return false;
    }
    // The installer stores the directory with its separator at the end; it is glued to the
    // executable as it stands, and an empty one leaves the name to be found in the current directory.
    // The whole text is the executable's path: nothing in it is split at blanks or read by a shell.
    const std::string exe = dir + platform::kFirebirdServerExe;
    std::string spawnError;
    if (platform::SpawnProcess(exe, {"-a"}, &spawnError) > 0)
        return true;
    const std::string message = std::string(sFBNieUruchomiony) + "\nProgram serwera „" + exe +
                                "”: " + StartFailureReason(exe, spawnError) + ".";
    if (error)
        *error = message;
    ShowErrorBox(message);
    return false;
}
} // namespace

TProcessLookup SetProcessLookup(TProcessLookup lookup) {
    TProcessLookup before = std::move(ProcessLookup());
    ProcessLookup() = std::move(lookup);
    return before;
}

bool GetFBServerDir(std::string& dir, bool showMessage, bool askDirectory) {
    bool found = false;
    platform::TRegistry reg(platform::TRootKey::HKEY_LOCAL_MACHINE);
    if (reg.OpenKey(platform::kFirebirdInstancesKey, false)) {
        dir = reg.ValueExists(platform::kFirebirdDefaultInstance)
                  ? reg.ReadString(platform::kFirebirdDefaultInstance)
                  : std::string();
        found = true;
    }
    if (!found && askDirectory) {
        dir = SelDir("", false, "", sPodajKatalogSerwera);
        found = FileExists(MakeFileName(dir, platform::kFirebirdServerExe));
    }
    if (!found && showMessage)
        ShowErrorBox(sFBNieZainstalowany);
    return found;
}

bool IsIBRunning() {
    return Running(kInterBaseServerProcess) || Running(kFirebirdServerProcess);
}

bool StartServer(std::string* error) {
    ShowKlepsydra();
    bool result = false;
    try {
        result = StartInstalledServer(error);
    } catch (...) {
        HideKlepsydra();
        throw;
    }
    HideKlepsydra();
    return result;
}
