/*
 * Turns the argument list, without the program name, into a TCommandLine, and checks whether the
 * dialog can find a display. ParseCommandLine first looks for any argument of the program's own.
 * If there is none, the whole list must be Qt's options and the mode stays cmDialog. Otherwise
 * every argument must be the program's: "--name=value" is split before matching, and rules that
 * join several options are checked after the loop. Every error goes through Fail. DisplayProblem
 * reads the Qt platform from the arguments or the environment and checks the variables that the
 * platform needs.
 */
#include "app/CommandLine.h"

#include <charconv>

namespace {

// One argument of the program's anywhere makes the whole list the program's, so a Qt option beside
// it is reported as unknown. Only the value-taking options are matched by prefix: "--timeout=5"
// counts here but "--show=1" does not.
bool IsOurs(const std::string& a) {
    return a == "--show" || a == "--test" || a == "--help" || a == "-h" || a == "--version" ||
           a == "--start-server" || a == "--json" || a == "--timeout" || a == "--settings" ||
           a == "--client-library" || a.rfind("--timeout=", 0) == 0 || a.rfind("--settings=", 0) == 0 ||
           a.rfind("--client-library=", 0) == 0;
}

// Qt's own options of the dialog (QGuiApplication, QApplication, the X11 platform), each with or
// without a second dash; those that take a value take the next argument (or "=value" where Qt reads it
// so). They go to Qt untouched.
bool IsQtOption(std::string a, bool& takesValue) {
    // Drops one dash so that "--platform" and "-platform" compare alike.
    if (a.rfind("--", 0) == 0)
        a.erase(0, 1);
    takesValue = false;
    for (const char* flag : {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync", "-testability"})
        if (a == flag)
            return true;
    // These carry their value after "=" in the same argument, so takesValue stays false.
    for (const char* prefix : {"-style=", "-stylesheet=", "-qmljsdebugger="})
        if (a.rfind(prefix, 0) == 0)
            return true;
    for (const char* option :
         {"-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-qwindowicon",
          "-qwindowtitle", "-geometry", "-title", "-display", "-name", "-session", "-style", "-stylesheet"})
        if (a == option) {
            takesValue = true;
            return true;
        }
    return false;
}

// The dialog's arguments: Qt's options only; empty, or the usage error.
std::string DialogArgumentsProblem(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        bool takesValue = false;
        if (!IsQtOption(args[i], takesValue))
            return "Nieznana opcja: „" + args[i] + "”.";
        // Steps over the value. When the option is last, the error names args[i - 1], the option
        // itself: for {"-platform"}, i becomes 1, which is not below the size 1, so the message
        // names "-platform".
        if (takesValue && ++i >= args.size())
            return "Opcja " + args[i - 1] + " wymaga wartości.";
    }
    return {};
}

// Mode cmHelp makes the caller print the usage beside Error.
TCommandLine Fail(std::string error) {
    TCommandLine c;
    c.Mode = cmHelp;
    c.Error = std::move(error);
    return c;
}

} // namespace

// from_chars accepts a leading minus, which the check seconds <= 0 then rejects. It fails on empty
// text, a leading "+" or a space, and on overflow. The check on end rejects trailing text such as
// "10s". With max 86400, "86400" gives 86400, while "0" and "86401" give nothing.
std::optional<int> ParseSeconds(std::string_view text, int max) {
    int seconds = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec != std::errc() || end != text.data() + text.size() || seconds <= 0 || seconds > max)
        return std::nullopt;
    return seconds;
}

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    TCommandLine c;
    bool any = false;
    for (const std::string& a : args)
        any = any || IsOurs(a);
    if (!any) {
        // The dialog, with Qt's options for Qt; anything else would reach Qt, which aborts on it.
        if (std::string problem = DialogArgumentsProblem(args); !problem.empty())
            return Fail(std::move(problem));
        return c;
    }

    bool modeGiven = false;
    // Repeating the same command is accepted ("-h --help" both give cmHelp); a second, different
    // one fails.
    auto setMode = [&](TCommandMode m) -> bool {
        if (modeGiven && c.Mode != m)
            return false;
        c.Mode = m;
        modeGiven = true;
        return true;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        std::string value;
        bool hasValue = false;
        // Only "--" options are split at "=": "--timeout=30" gives a = "--timeout" and value =
        // "30", while "-h=x" stays whole and is an unknown option.
        if (const auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a.resize(eq);
            hasValue = true;
        }
        // Takes the next argument whatever it looks like, so "--settings --json" names a file
        // called "--json".
        auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };
        if (a == "--show" || a == "--test" || a == "--help" || a == "-h" || a == "--version") {
            const TCommandMode m = a == "--show"      ? cmShow
                                   : a == "--test"    ? cmTest
                                   : a == "--version" ? cmVersion
                                                      : cmHelp;
            // A command given a value, such as "--show=1", is reported with the same message as a
            // second command.
            if (hasValue || !setMode(m))
                return Fail("Podano więcej niż jedno polecenie: " + args[i] + ".");
        } else if (a == "--start-server" && !hasValue) {
            c.StartServer = true;
        } else if (a == "--json" && !hasValue) {
            c.Json = true;
        } else if (a == "--timeout") {
            if (!takeValue())
                return Fail("Opcja --timeout wymaga liczby sekund.");
            // The limit is one day, counted in seconds.
            const std::optional<int> seconds = ParseSeconds(value, 86400);
            if (!seconds)
                return Fail("Nieprawidłowa liczba sekund w opcji --timeout: „" + value + "”.");
            c.TimeoutSeconds = *seconds;
        } else if (a == "--settings" || a == "--client-library") {
            // "--settings=" with an empty value is rejected like a missing one.
            if (!takeValue() || value.empty())
                return Fail("Opcja " + a + " wymaga nazwy pliku.");
            (a == "--settings" ? c.SettingsFile : c.ClientLibrary) = value;
        } else {
            return Fail("Nieznana opcja: „" + args[i] + "”.");
        }
    }
    if (!modeGiven)
        return Fail("Brak polecenia: podaj --show albo --test.");
    // Checked after the loop so that the order of the options does not matter. TimeoutSeconds is
    // above 0 whenever --timeout was accepted, because ParseSeconds never yields 0.
    const bool testOnly = c.StartServer || c.TimeoutSeconds > 0 || !c.ClientLibrary.empty();
    if (testOnly && c.Mode != cmTest)
        return Fail("Opcje --start-server, --timeout i --client-library działają tylko z --test.");
    // --help and --version also reject --json and --settings.
    if ((c.Json || !c.SettingsFile.empty()) && c.Mode != cmTest && c.Mode != cmShow)
        return Fail("Opcje --json i --settings działają tylko z --show albo --test.");
    return c;
}

std::string DisplayProblem(const std::vector<std::string>& args, const TGetEnv& getEnv) {
    const auto set = [&](const char* name) {
        const char* v = getEnv(name);
        return v && *v;
    };
    std::string platforms;
    bool displayArg = false;
    // The bound i + 1 < size skips a trailing option with no value. The last -platform wins, and
    // -display counts only when an argument follows it.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-platform" || args[i] == "--platform")
            platforms = args[i + 1];
        displayArg = displayArg || args[i] == "-display" || args[i] == "--display";
    }
    // A platform on the command line takes precedence over QT_QPA_PLATFORM.
    if (platforms.empty() && set("QT_QPA_PLATFORM"))
        platforms = getEnv("QT_QPA_PLATFORM");
    bool available = false;
    if (platforms.empty()) {
        available = set("DISPLAY") || set("WAYLAND_DISPLAY");
    } else {
        // "name:options", several of them separated by ";", tried in turn. Platforms that need no
        // display server (offscreen, vnc, linuxfb, ...) are Qt's to judge.
        std::size_t from = 0;
        // For example, "wayland;xcb" with only DISPLAY set: "wayland" finds no WAYLAND_DISPLAY, so
        // from moves to 8; "xcb" finds DISPLAY, so the platform is available. A trailing ";"
        // yields one last empty entry, whose empty name counts as unavailable.
        while (from <= platforms.size() && !available) {
            std::size_t to = platforms.find(';', from);
            if (to == std::string::npos)
                to = platforms.size();
            const std::string entry = platforms.substr(from, to - from);
            const std::string name = entry.substr(0, entry.find(':'));
            if (name == "xcb")
                available = displayArg || set("DISPLAY");
            else if (name.rfind("wayland", 0) == 0)
                available = set("WAYLAND_DISPLAY");
            else
                available = !name.empty();
            from = to + 1;
        }
    }
    if (available)
        return {};
    return "Okno programu wymaga ekranu graficznego, a żaden nie jest dostępny (brak zmiennej DISPLAY "
           "i WAYLAND_DISPLAY). Bez okna: zelwan --test sprawdza połączenie, zelwan --show wypisuje "
           "ustawienia.";
}

std::string HelpText() {
    return "Użycie: zelwan [polecenie] [opcje]\n"
           "Bez polecenia otwiera okno konfiguracji połączenia z bazą danych.\n"
           "\n"
           "Polecenia:\n"
           "  --show              wypisuje ustawienia z pliku baza.set (po wartościach domyślnych),\n"
           "                      pochodzenie każdej wartości, nazwę bazy danych i wartość rejestru\n"
           "  --test              sprawdza połączenie z bazą systemkw jak przycisk Test, bez okna\n"
           "  --help, -h          wypisuje ten opis\n"
           "  --version           wypisuje wersję programu\n"
           "\n"
           "Opcje:\n"
           "  --settings PLIK     czyta ustawienia z PLIKU zamiast z baza.set obok programu\n"
           "  --json              wypisuje wynik jako jeden obiekt JSON\n"
           "  --start-server      na pytanie o uruchomienie lokalnego serwera odpowiada „Tak”\n"
           "                      (bez tej opcji „Nie”); tylko z --test\n"
           "  --timeout SEKUNDY   przerywa próbę połączenia, która trwa dłużej; tylko z --test\n"
           "  --client-library PLIK\n"
           "                      biblioteka klienta Firebird zamiast libfbclient.so.2; tylko z --test\n"
           "\n"
           "Kody wyjścia: 0 sukces, 1 nieudane połączenie, 2 błędne ustawienia lub wywołanie,\n"
           "3 przekroczony czas oczekiwania (--timeout).\n"
           "Hasło konta systemowego: zmienna ZELWAN_SYSKWR_PASSWORD albo plik\n"
           "~/.config/zelwan/syskwr.password (tylko dla właściciela). Program nigdy go nie wypisuje.\n";
}
