/*
 * Turns a failed database attachment into one sentence that names the likely cause and what to do
 * about it. ConnectionDiagnosis first drops status codes that are not attachment failures.
 * ProbeConnectFailure then gathers facts: whether the client library loads, the parsed address,
 * and host resolution and a TCP port probe for a server, or for a local path the lock directory,
 * the file and the user. DiagnoseConnectFailure checks these facts in a fixed order and picks a
 * row of kSentences through Say, which fills in the row's {name} blanks. An empty text means no
 * row fits.
 */
#include "dberrors/ConnectionDiagnosis.h"

#include "core/Encoding.h"

#include "fbclient/FbDatabase.h"
#include "fbclient/FbErrors.h"
#include "platform/DynamicLibrary.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <sys/stat.h>

namespace {

// The server's status codes that a failed attachment starts with (the names of ibase.h).
constexpr int isc_bad_db_format = 335544323;
constexpr int isc_io_error = 335544344;
constexpr int isc_sys_request = 335544373;
constexpr int isc_unavailable = 335544375;
constexpr int isc_no_lock_mgr = 335544424;
constexpr int isc_lockmanerr = 335544432;
constexpr int isc_login = 335544472;
constexpr int isc_net_lookup_err = 335544704;
constexpr int isc_network_error = 335544721;
constexpr int isc_net_connect_err = 335544722;
constexpr int isc_io_open_err = 335544734;
constexpr int isc_io_access_err = 335544739;
constexpr int isc_lock_dir_access = 335544992;
constexpr int isc_login_error = 335545106;

// The three input/output codes. Both the lock-directory sentence and the missing-file sentences
// start from these.
bool IsFileCode(int code) {
    return code == isc_io_error || code == isc_io_open_err || code == isc_io_access_err;
}

bool Contains(const std::string& text, const char* what) {
    return text.find(what) != std::string::npos;
}

// False on an empty string, so a service part left empty ("serwer/:...") keeps the default port.
// The cast to unsigned char keeps std::isdigit away from negative values for bytes of multibyte
// characters.
bool AllDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string Quoted(const std::string& s) {
    return "„" + s + "”";
}

// A path of more than 160 characters keeps its first and last 80 around "…": the sentence stays short
// enough for a message window, and the database's full name is shown beside it anyway.
std::string QuotedPath(const std::string& path) {
    return Quoted(ClipMiddle(path, 160));
}

// Any failing stat counts as absent, including one refused for lack of permission on a directory
// of the path.
bool FileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Names the rows of kSentences in table order. dsCount comes last, so it equals the number of
// rows.
enum TSentence : std::uint8_t {
    dsLibrary,
    dsProtocol,
    dsHost,
    dsPortRefused,
    dsPortSilent,
    dsNoAnswerPort,
    dsNoAnswer,
    dsLogin,
    dsLockDir,
    dsFileRemote,
    dsFileLocal,
    dsCount
};

// Each row holds its fault, a short sentence with {name} blanks, and a longer explanation. Several
// pairs of rows share one fault (cfNoListener, cfNoAnswer, cfFileMissing), so a fault alone does
// not identify the sentence.
constexpr TDiagnosisSentence kSentences[] = {
    {cfLibraryMissing,
     "Nie można załadować biblioteki klienta Firebird {biblioteka}: zainstaluj pakiet libfbclient2 (sudo "
     "apt-get install libfbclient2) albo wskaż istniejący plik biblioteki.",
     "Program rozmawia z bazą danych przez bibliotekę klienta Firebird (libfbclient.so.2), której nie "
     "znalazł albo która się nie wczytuje. Zainstaluj pakiet libfbclient2; w terminalu inną bibliotekę "
     "wskazuje opcja --client-library."},
    {cfProtocol,
     "Protokołu {protokol} nie można używać z tego komputera: klient Firebird dla Linuksa go nie ma i "
     "otwiera całą nazwę {nazwa} jako plik na tym komputerze. Wybierz w ustawieniach protokół TCP.",
     "Klient Firebird dla Linuksa zna tylko połączenia TCP. Nazwę bazy zapisaną dla protokołu NamedPipe "
     "(\\\\serwer\\ścieżka) albo SPX (serwer@ścieżka) traktuje jak nazwę pliku na tym komputerze, więc "
     "zgłasza brak pliku, choć baza na serwerze jest. Wybierz w ustawieniach protokół TCP; ścieżka bazy "
     "zostaje ta sama."},
    {cfHostUnknown,
     "Nazwa serwera {serwer} nie wskazuje żadnego adresu: popraw nazwę serwera w ustawieniach albo wpisz "
     "ją do DNS lub do /etc/hosts.",
     "Nazwy z pola „Serwer” nie da się zamienić na adres sieciowy. Sprawdź pisownię; nazwa musi być znana "
     "serwerowi DNS albo wpisana do /etc/hosts tego komputera. Zamiast nazwy można wpisać adres IP."},
    {cfNoListener,
     "Nic nie przyjmuje połączeń na porcie {port} serwera {serwer}: uruchom tam serwer Firebird albo popraw "
     "nazwę serwera lub port.",
     "Komputer o tej nazwie odpowiada, ale na porcie serwera Firebird (domyślnie 3050) nikt nie czeka na "
     "połączenia. Uruchom serwer Firebird na tamtym komputerze; jeśli działa na innym porcie, wpisz go w "
     "polu „Serwer” po ukośniku: serwer/3051."},
    {cfNoListener,
     "Nic nie odpowiada na porcie {port} serwera {serwer} w ciągu {ms} ms: sprawdź, czy serwer Firebird "
     "tam działa i czy zapora sieciowa przepuszcza połączenia na ten port.",
     "Próba połączenia z portem serwera nie dostała żadnej odpowiedzi: zwykle zapora sieciowa po drodze "
     "albo na serwerze odrzuca ruch bez słowa, rzadziej komputer jest wyłączony. Otwórz w zaporze port "
     "serwera Firebird (domyślnie 3050)."},
    {cfNoAnswer,
     "Na porcie {port} serwera {serwer} coś przyjmuje połączenia, ale nie odpowiedziało jak serwer Firebird "
     "w ciągu {sekundy}: sprawdź nazwę serwera i port w ustawieniach (czy to port serwera Firebird) i czy "
     "serwer nie jest zawieszony lub przeciążony.",
     "Połączenie z portem się udało, ale druga strona nie odpowiedziała w czasie oczekiwania (w oknie "
     "15 s, w terminalu opcja --timeout). Zwykle pod tym portem działa inny program niż serwer Firebird "
     "albo serwer jest zawieszony lub przeciążony. Sprawdź port w polu „Serwer” (serwer/port) i stan "
     "serwera; długie czekanie przerywa przycisk „Przerwij”."},
    {cfNoAnswer,
     "Serwer bazy danych nie odpowiedział w ciągu {sekundy}: sprawdź, czy działa i czy nie jest przeciążony.",
     "Serwer nie odpowiedział w czasie oczekiwania na połączenie. Sprawdź, czy serwer Firebird działa i "
     "czy nie jest przeciążony, a potem spróbuj ponownie."},
    {cfLogin,
     "Serwer odrzucił użytkownika lub hasło konta systemowego: sprawdź hasło podane w ZELWAN_SYSKWR_PASSWORD "
     "lub w pliku syskwr.password i czy to konto jest założone na serwerze.",
     "Każde połączenie program nawiązuje jako konto systemowe SYSKWR. Serwer nie zna tego konta albo hasło "
     "jest inne niż to, które program dostał ze zmiennej ZELWAN_SYSKWR_PASSWORD lub z pliku "
     "~/.config/zelwan/syskwr.password. Załóż konto na serwerze albo popraw hasło."},
    {cfLockDir,
     "Silnik wbudowany nie może pisać w katalogu blokad {katalog}: dodaj użytkownika {uzytkownik} do grupy "
     "firebird (sudo adduser {login} firebird) i zaloguj się ponownie.",
     "Bez serwera baza lokalna jest otwierana przez silnik wbudowany, który trzyma blokady w katalogu "
     "/tmp/firebird (albo w katalogu ze zmiennej FIREBIRD_LOCK). Pisać w nim może tylko grupa firebird; "
     "po dodaniu do niej użytkownika trzeba się wylogować i zalogować ponownie."},
    {cfFileMissing,
     "Pliku bazy danych {plik} nie ma pod tą ścieżką na serwerze {serwer}: popraw katalog bazy danych lub "
     "rozszerzenie pliku w ustawieniach.",
     "Serwer działa i przyjął połączenie, ale nie znalazł pliku bazy systemkw. Dla bazy na zdalnym "
     "serwerze „Katalog bazy danych” to ścieżka widziana przez serwer, nie przez ten komputer; sprawdź też "
     "rozszerzenie pliku."},
    {cfFileMissing,
     "Pliku bazy danych {plik} nie ma pod tą ścieżką na tym komputerze: popraw katalog bazy danych lub "
     "rozszerzenie pliku w ustawieniach.",
     "W katalogu bazy danych nie ma pliku systemkw z wybranym rozszerzeniem. Wskaż katalog, w którym leży "
     "baza systemowa, albo wybierz rozszerzenie, które ma jej plik."},
};

// The table is indexed by TSentence: one row for each, in its order.
static_assert(dsCount == std::size(kSentences));

// The table's sentence with each {name} replaced by its value, and its fault.
TConnectDiagnosis Say(TSentence sentence,
                      std::initializer_list<std::pair<const char*, std::string>> values = {}) {
    // Blanks that get no value stay in the text as written. Values whose blank the sentence lacks
    // are ignored.
    std::string text = kSentences[sentence].Text;
    for (const auto& [name, value] : values) {
        const std::string blank = std::string("{") + name + "}";
        // The search resumes just past the inserted value, so a value that itself contains its
        // blank is not replaced again. For example, "{port}" becomes "3050" and the next search
        // starts after "3050".
        for (auto at = text.find(blank); at != std::string::npos; at = text.find(blank, at + value.size()))
            text.replace(at, blank.size(), value);
    }
    return {kSentences[sentence].Fault, std::move(text)};
}

} // namespace

// Exposes the whole table in TSentence order.
std::span<const TDiagnosisSentence> DiagnosisSentences() {
    return kSentences;
}

// Splits a database name into server and path, recording the protocol its form implies.
// "\\srv\dir\x.fdb" gives host "srv", path "dir\x.fdb" and NamedPipe; "\\srv" alone gives host
// "srv" and an empty path.
TDatabaseAddress ParseDatabaseName(const std::string& name) {
    TDatabaseAddress a;
    if (name.size() > 2 && name[0] == '\\' && name[1] == '\\') {
        const auto sep = name.find('\\', 2);
        a.Host = name.substr(2, sep == std::string::npos ? std::string::npos : sep - 2);
        a.Path = sep == std::string::npos ? std::string() : name.substr(sep + 1);
        a.NamedPipe = true;
        return a;
    }
    // A local path begins with a separator or names no server before its first ':' or '@'.
    if (name.empty() || name[0] == '/')
        return a.Path = name, a;
    // A ':' that comes before any '@' means TCP. "serwer/3051:/data/x.fdb" gives host "serwer",
    // port 3051 and path "/data/x.fdb".
    const auto colon = name.find(':');
    const auto at = name.find('@');
    if (colon != std::string::npos && colon > 0 && (at == std::string::npos || colon < at)) {
        std::string host = name.substr(0, colon);
        a.Tcp = true;
        a.Port = kFirebirdPort;
        a.Path = name.substr(colon + 1);
        const auto slash = host.find('/');
        if (slash != std::string::npos) {
            const std::string service = host.substr(slash + 1);
            host.resize(slash);
            // A service name stands for the port the services database gives it; the suite's
            // servers use the default one.
            if (AllDigits(service) && service.size() <= 5)
                a.Port = std::stoi(service);
        }
        a.Host = host;
        return a;
    }
    // An '@' with no earlier ':' means SPX. "srv@/data/x.fdb" gives host "srv" and path
    // "/data/x.fdb".
    if (at != std::string::npos && at > 0) {
        a.Host = name.substr(0, at);
        a.Path = name.substr(at + 1);
        a.Spx = true;
        return a;
    }
    // Neither form matched, so the whole name is a local path, for example "x.fdb".
    a.Path = name;
    return a;
}

// Code 0 is accepted, so a failure that carries no server status code is still diagnosed.
bool IsConnectFailureCode(int code) {
    switch (code) {
    case 0:
    case isc_bad_db_format:
    case isc_io_error:
    case isc_sys_request:
    case isc_unavailable:
    case isc_no_lock_mgr:
    case isc_lockmanerr:
    case isc_login:
    case isc_net_lookup_err:
    case isc_network_error:
    case isc_net_connect_err:
    case isc_io_open_err:
    case isc_io_access_err:
    case isc_lock_dir_access:
    case isc_login_error:
        return true;
    default:
        return false;
    }
}

// Each check assumes the earlier ones passed. A missing library hides everything else, and a port
// is blamed only once the host resolves. No match returns an empty diagnosis.
TConnectDiagnosis DiagnoseConnectFailure(const TConnectFacts& f) {
    const bool remote = !f.Address.Host.empty();
    if (!f.LibraryLoads)
        return Say(dsLibrary, {{"biblioteka", Quoted(f.LibraryFile)}});
    // Runs before any host or file check, because ProbeConnectFailure gathers nothing further for
    // these protocols.
    if (f.Address.NamedPipe || f.Address.Spx)
        return Say(dsProtocol,
                   {{"protokol", f.Address.NamedPipe ? "NamedPipe" : "SPX"},
                    {"nazwa", Quoted(f.Address.NamedPipe ? "\\\\" + f.Address.Host + "\\" + f.Address.Path
                                                         : f.Address.Host + "@" + f.Address.Path)}});
    if (remote && !f.HostResolves)
        return Say(dsHost, {{"serwer", Quoted(f.Address.Host)}});
    // psRefused means nothing listens on the port. Any other non-open state is treated as silence,
    // and the sentence quotes the probe's wait in milliseconds.
    if (remote && f.Address.Tcp && f.Port != platform::TPortState::psOpen)
        return Say(f.Port == platform::TPortState::psRefused ? dsPortRefused : dsPortSilent,
                   {{"port", std::to_string(f.Address.Port)},
                    {"serwer", Quoted(f.Address.Host)},
                    {"ms", std::to_string(f.PortTimeoutMs)}});
    // ProbeConnectFailure does not set TimedOutSeconds, so only facts filled in elsewhere reach
    // this branch. A value of 15 reads "15 s".
    if (f.TimedOutSeconds > 0) {
        const std::string seconds = std::to_string(f.TimedOutSeconds) + " s";
        if (remote && f.Address.Tcp)
            return Say(dsNoAnswerPort, {{"port", std::to_string(f.Address.Port)},
                                        {"serwer", Quoted(f.Address.Host)},
                                        {"sekundy", seconds}});
        return Say(dsNoAnswer, {{"sekundy", seconds}});
    }
    // Both login codes get the same sentence, whatever the address.
    if (f.IBErrorCode == isc_login || f.IBErrorCode == isc_login_error)
        return Say(dsLogin);
    // The embedded engine opens its lock files before the database, so a lock directory it may not
    // write fails every local attachment whatever the file.
    if (!remote && (!f.LockDirWritable || f.IBErrorCode == isc_lock_dir_access) &&
        (IsFileCode(f.IBErrorCode) || f.IBErrorCode == isc_lock_dir_access ||
         f.IBErrorCode == isc_no_lock_mgr || f.IBErrorCode == isc_lockmanerr ||
         f.IBErrorCode == isc_sys_request))
        return Say(
            dsLockDir,
            {{"katalog", Quoted(f.LockDir)}, {"uzytkownik", Quoted(f.UserName)}, {"login", f.UserName}});
    // The server's file system cannot be checked from here, so a remote path relies on the system
    // error text. A local path is tested directly, which means an existing local file with an I/O
    // error gets no sentence.
    if (IsFileCode(f.IBErrorCode) &&
        (remote ? Contains(f.Message, "No such file or directory") : !f.LocalFileExists))
        return Say(remote ? dsFileRemote : dsFileLocal,
                   {{"plik", QuotedPath(f.Address.Path)}, {"serwer", Quoted(f.Address.Host)}});
    return {};
}

// Gathers only the facts that DiagnoseConnectFailure's checks can reach for this address, so no
// host, port or local file is probed in vain.
TConnectFacts ProbeConnectFailure(const std::string& databaseName, int ibErrorCode,
                                  const std::string& message, const std::string& libraryFile,
                                  int portTimeoutMs) {
    TConnectFacts f;
    f.IBErrorCode = ibErrorCode;
    f.Message = message;
    f.Address = ParseDatabaseName(databaseName);
    f.LibraryFile = libraryFile;
    {
        // The library object lives only inside this block; it tests whether the file loads and is
        // not kept.
        platform::TDynamicLibrary library;
        f.LibraryLoads = library.Load(libraryFile);
    }
    // Past this point, DiagnoseConnectFailure would stop at the library or protocol sentence
    // anyway.
    if (!f.LibraryLoads || f.Address.NamedPipe || f.Address.Spx)
        return f;
    if (!f.Address.Host.empty()) {
        f.HostResolves = platform::HostResolves(f.Address.Host);
        // The port is probed only after the name resolves, matching the order of the checks. The
        // wait is stored so the sentence can quote it.
        if (f.HostResolves && f.Address.Tcp) {
            f.PortTimeoutMs = portTimeoutMs;
            f.Port = platform::ProbeTcpPort(f.Address.Host, f.Address.Port, portTimeoutMs);
        }
    } else {
        // For a local path, the lock directory, its write access, the file and the user are what
        // the embedded-engine sentences need.
        f.LockDir = platform::FirebirdLockDir();
        f.LockDirWritable = platform::DirectoryWritable(f.LockDir);
        f.LocalFileExists = FileExists(f.Address.Path);
        f.UserName = platform::CurrentUserName();
    }
    return f;
}

std::string ConnectionDiagnosis(const std::string& databaseName, int ibErrorCode, const std::string& message,
                                const std::string& libraryFile) {
    // Codes outside the failure list return an empty text at once, with no library load and no
    // network probe.
    if (!IsConnectFailureCode(ibErrorCode))
        return {};
    return DiagnoseConnectFailure(ProbeConnectFailure(databaseName, ibErrorCode, message, libraryFile)).Text;
}

std::string ConnectionDiagnosis(const EFbError& error, const std::string& databaseName,
                                const TFbCustomDatabase* database) {
    // The database's own name and library, when a database is given, take precedence over the
    // given name and the default library.
    return ConnectionDiagnosis(database ? database->DBName() : databaseName, error.IBErrorCode(),
                               error.Message(),
                               FbLibraryFileName(database ? database->LibraryName() : kDefaultLibraryName));
}
