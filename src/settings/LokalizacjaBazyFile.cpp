#include "settings/LokalizacjaBazyFile.h"

#include "core/Exception.h"
#include "core/FileSys.h"
#include "core/KwUtils.h"
#include "core/UiPort.h"
#include "platform/Files.h"
#include "platform/Probes.h"
#include "platform/ProfileFile.h"
#include "platform/Registry.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr const char* kSection = "MAIN";
constexpr const char* kVrlKey = "\\Software\\VRL";

// "0x"/"0X" with at least one more character is hexadecimal, anything else decimal (an optional sign
// and digits); a value that does not parse (or is out of the 32-bit range) gives nothing. The digits
// are checked here: strtoull would also take blanks, a sign and a second "0x" before them.
std::optional<std::int32_t> ParseInteger(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    const bool hex = text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::size_t digits = hex ? 2 : (text[0] == '-' || text[0] == '+') ? 1 : 0;
    const auto isDigit = [hex](char c) {
        return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : c >= '0' && c <= '9';
    };
    if (digits == text.size() || !std::all_of(text.begin() + digits, text.end(), isDigit))
        return std::nullopt;
    errno = 0;
    if (hex) {
        const unsigned long long v = std::strtoull(text.c_str() + 2, nullptr, 16);
        if (errno || v > 0xFFFFFFFFull)
            return std::nullopt;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    }
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno || v < INT32_MIN || v > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

const char* KindOf(unsigned type) {
    switch (type) {
    case S_IFDIR:
        return "katalog";
    case S_IFIFO:
        return "potok nazwany (FIFO)";
    case S_IFCHR:
        return "urządzenie znakowe";
    case S_IFBLK:
        return "urządzenie blokowe";
    case S_IFSOCK:
        return "gniazdo";
    }
    return "plik specjalny";
}

// Why the settings file cannot be read, in Polish; empty for a cause nobody at the computer can name.
std::string ReadRefusal(const std::string& file, const platform::TReadError& e) {
    switch (e.Failure) {
    case platform::TReadFailure::NotRegular:
        return "Plik ustawień " + file + " nie jest zwykłym plikiem, tylko: " + KindOf(e.Type) +
               ". Ustawienia czyta się i zapisuje tylko w zwykłym pliku: usuń to, co nosi tę nazwę, albo "
               "wskaż zwykły plik ustawień.";
    case platform::TReadFailure::TooLarge:
        return "Plik ustawień " + file + " ma " + std::to_string(e.Size) +
               " bajtów, a plik ustawień nie bywa większy niż 1 MiB (" +
               std::to_string(TLokalizacjaBazyFile::kMaxFileSize) +
               " bajtów): to nie jest plik ustawień, więc nie został odczytany.";
    case platform::TReadFailure::Other:
        if (e.Errno == EACCES || e.Errno == EPERM)
            return "Użytkownik " + platform::CurrentUserName() + " nie ma prawa odczytu pliku ustawień " +
                   file +
                   ". Nadaj mu prawo odczytu albo uruchom program jako użytkownik, który może go czytać.";
        return {};
    default:
        return {};
    }
}

// The second line of "Unable to write to %s" when the file or its directory stands in the way, in
// Polish: which of them, and what to do; empty for another cause.
std::string WriteObstacle(const platform::TWriteError& e) {
    const std::string user = platform::CurrentUserName();
    switch (e.Obstacle) {
    case platform::TWriteObstacle::File:
        return "Przyczyna: plik " + e.File + " (w katalogu " + e.Directory +
               ") nie pozwala na zapis użytkownikowi " + user +
               ". Nadaj mu prawo zapisu do tego pliku (np. chmod u+w, jako właściciel pliku albo "
               "administrator) albo zapisz ustawienia jako użytkownik, który może go zmieniać.";
    case platform::TWriteObstacle::Directory:
        return "Przyczyna: katalog " + e.Directory + " nie pozwala użytkownikowi " + user +
               " tworzyć w nim plików, a plik ustawień zastępuje się w jednym kroku nowym plikiem "
               "utworzonym obok niego" +
               (e.Type != 0 ? std::string(", więc nie można go zapisać, choć sam plik na zapis pozwala")
                            : "") +
               ". Nadaj temu użytkownikowi prawo zapisu do katalogu " + e.Directory +
               " (np. chmod u+w albo g+w, jako właściciel katalogu albo administrator) albo zapisz "
               "ustawienia jako użytkownik, który może w nim tworzyć pliki.";
    case platform::TWriteObstacle::ReadOnlyFileSystem:
        return "Przyczyna: katalog " + e.Directory +
               " leży w systemie plików zamontowanym tylko do odczytu. Zamontuj go do zapisu (np. mount -o "
               "remount,rw) albo trzymaj plik ustawień w innym katalogu.";
    case platform::TWriteObstacle::NotAFile:
        return "Przyczyna: pod nazwą pliku " + e.File + " w katalogu " + e.Directory + " jest " +
               KindOf(e.Type) +
               ", nie zwykły plik. Usuń go albo przenieś, a ustawienia zapiszą się w zwykłym pliku.";
    case platform::TWriteObstacle::None:
        break;
    }
    return {};
}

} // namespace

TLokalizacjaBazyFile::TLokalizacjaBazyFile(const std::string& fileName)
    : FIniFileName(fileName.empty() ? MakeFileName(platform::ExeDir(), "baza.set") : fileName) {}

TLokalizacjaBazyFile::~TLokalizacjaBazyFile() {
    ReleaseBackup();
}

void TLokalizacjaBazyFile::RemoveLeftovers() const {
    platform::RemoveLeftoverTemporaries(FIniFileName);
    platform::RemoveLeftoverTemporaries(BackupFileName());
}

std::string TLokalizacjaBazyFile::ReplacedFileName() const {
    const std::string target = platform::FollowLinks(FIniFileName);
    return target.empty() ? FIniFileName : target;
}

std::optional<platform::TProfileText> TLokalizacjaBazyFile::ReadText(platform::TReadError& error) {
    const std::optional<std::string> bytes = platform::ReadRegularFile(FIniFileName, kMaxFileSize, &error);
    FFileMissing = !bytes && error.Failure == platform::TReadFailure::Missing;
    if (bytes)
        return platform::TProfileText::Parse(*bytes);
    if (FFileMissing)
        return platform::TProfileText();
    return std::nullopt;
}

void TLokalizacjaBazyFile::Load() {
    FLoadError.clear();
    auto refuse = [this](const std::string& why) {
        FLoadError = why;
        BladOk(std::string("Błąd czytania ustawień dostępu do bazy danych.") + "\r" + why, 100);
        Abort();
    };
    platform::TReadError readError;
    const std::optional<platform::TProfileText> text = ReadText(readError);
    if (!text) {
        const std::string why = ReadRefusal(FIniFileName, readError);
        refuse(why.empty() ? "Unable to read " + readError.Text : why);
    }
    try {
        const std::string exeDir = platform::ExeDir();
        const platform::TProfileText& ini = *text;
        // A text no value can be: the key is missing when it comes back.
        const std::string absent(1, '\0');
        std::size_t index = 0;
        auto read = [&](const char* key, const std::string& def) {
            TKeyOrigin& o = FKeyOrigins[index++];
            const std::string v = ini.ReadString(kSection, key, absent);
            o.Key = key;
            o.InFile = v != absent;
            o.FileText = o.InFile ? v : std::string();
            o.FromFile = o.InFile;
            return o.InFile ? v : def;
        };
        auto readNonEmpty = [&](const char* key, const std::string& def) {
            const std::string v = read(key, "");
            FKeyOrigins[index - 1].FromFile = !v.empty();
            return v.empty() ? def : v;
        };
        auto readInteger = [&](const char* key, std::int32_t def) {
            const std::optional<std::int32_t> v = ParseInteger(read(key, ""));
            FKeyOrigins[index - 1].FromFile = v.has_value();
            return v.value_or(def);
        };
        FRemoteSerwer = readInteger("REMOTE", 1) != 0;
        FSerwerName = read("SERWER_NAME", "localhost");
        // One byte: only the low eight bits count, unmapped values stay as they are.
        FProtocolName = static_cast<TIBNetProtocol>(readInteger("PROTOCOL_NAME", npTCP) & 0xFF);
        FDatabaseDir = readNonEmpty("DATABASE_DIR", MakeFileName(exeDir, "BAZA"));
        SharedDir = readNonEmpty("SHARED_DIR", MakeFileName(exeDir, "SHARED"));
        ProfileDir = readNonEmpty("PROFIL_DIR", SharedDir);
        DatabaseFileExt = readNonEmpty("DATABASE_FILE_EXT", ".gdb");
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        refuse(e.what());
    }
}

void TLokalizacjaBazyFile::Save() {
    // One read and one replacement with all seven keys: a crash or a failure never leaves a mix of old
    // and new settings, and the registry value follows only a complete save.
    // Always "Unable to write to %s"; a second line when the file or its directory stands in the way.
    auto fail = [this](const std::string& why = {}) {
        throw Exception("Unable to write to " + FIniFileName + (why.empty() ? "" : "\n" + why));
    };
    RemoveLeftovers();
    platform::TReadError readError;
    const std::optional<platform::TProfileText> text = ReadText(readError);
    if (!text) {
        const std::string why = ReadRefusal(FIniFileName, readError);
        fail(why.empty() ? why : "Przyczyna: " + why);
    }
    platform::TProfileText ini = *text;
    const std::pair<const char*, std::string> keys[] = {
        {"REMOTE", FRemoteSerwer ? "1" : "0"},
        {"SERWER_NAME", FSerwerName},
        {"PROTOCOL_NAME", std::to_string(static_cast<unsigned>(FProtocolName))},
        {"DATABASE_DIR", FDatabaseDir},
        {"SHARED_DIR", SharedDir},
        {"PROFIL_DIR", ProfileDir},
        {"DATABASE_FILE_EXT", DatabaseFileExt},
    };
    for (const auto& [key, value] : keys)
        if (!ini.WriteString(kSection, key, value))
            fail();
    platform::TWriteError writeError;
    if (!platform::WriteFileAtomic(FIniFileName, ini.Render(), &writeError))
        fail(WriteObstacle(writeError));

    PublishLocation();
}

void TLokalizacjaBazyFile::PublishLocation() const {
    platform::TRegistry registry(platform::TRootKey::HKEY_CURRENT_USER);
    if (registry.OpenKey(kVrlKey, false)) {
        registry.WriteString("sciezka_baza", LocationString());
        registry.CloseKey();
    }
}

std::string DatabaseLocation(bool remote, const std::string& serwer, TIBNetProtocol protocol,
                             const std::string& path) {
    if (!remote)
        return path;
    switch (protocol) {
    case npTCP:
        return serwer + ":" + path;
    case npNamedPipes:
        return "\\\\" + serwer + "\\" + path;
    case npSPX:
        return serwer + "@" + path;
    }
    return {};
}

std::string TLokalizacjaBazyFile::LocationString() const {
    return DatabaseLocation(FRemoteSerwer, FSerwerName, FProtocolName, FDatabaseDir);
}

void TLokalizacjaBazyFile::MakeBackup() {
    ReleaseBackup();
    // A backup that is not of the present file (one a crash left behind) must not survive: a later
    // restore would put it over newer settings.
    if (!platform::CopyFileAtomic(FIniFileName, BackupFileName())) {
        platform::DeleteFile(BackupFileName());
        return;
    }
    // Held while this run may still put it back: the next start asks about a backup only when no
    // running program holds it (EarlierRunBackup). The lock goes with the process, however it ends.
    FBackupHold = ::open(BackupFileName().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (FBackupHold >= 0)
        (void)::flock(FBackupHold, LOCK_SH);
}

void TLokalizacjaBazyFile::ReleaseBackup() {
    if (FBackupHold >= 0)
        ::close(FBackupHold);
    FBackupHold = -1;
}

void TLokalizacjaBazyFile::RestoreFromBackup() {
    if (!FileExists(BackupFileName())) {
        ReleaseBackup();
        return;
    }
    // One rename over the settings file, or over the file its link leads to (the link stays): there is
    // never a moment without a baza.set. A link to another file system gets a copy, written atomically.
    const std::string target = ReplacedFileName();
    if (!platform::RenameFile(BackupFileName(), target) && errno == EXDEV &&
        platform::CopyFileAtomic(BackupFileName(), target))
        platform::DeleteFile(BackupFileName());
    ReleaseBackup();
}

void TLokalizacjaBazyFile::DeleteBackup() {
    platform::DeleteFile(BackupFileName());
    ReleaseBackup();
}

bool TLokalizacjaBazyFile::EarlierRunBackup() const {
    const std::string backup = BackupFileName();
    struct stat st {};
    if (IsWindowsFormPath(backup) || ::stat(backup.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const int fd = ::open(backup.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    // A running dialog holds its backup shared: then this is no earlier run's.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return !held;
}

std::string TLokalizacjaBazyFile::EarlierRunQuestion() const {
    return "Poprzednie uruchomienie programu zostało przerwane przed zamknięciem okna: plik ustawień " +
           FIniFileName +
           " może zawierać ustawienia zapisane tylko na próbę (przyciskiem Test), a "
           "wcześniejsze ustawienia zostały w kopii " +
           BackupFileName() +
           ".^Czy przywrócić wcześniejsze ustawienia? („Nie” zostawia obecne i usuwa kopię.)";
}

std::string TLokalizacjaBazyFile::EarlierRunNote() const {
    return "Uwaga: obok pliku ustawień leży kopia " + BackupFileName() +
           " z przerwanego uruchomienia okna programu; plik " + FIniFileName +
           " może zawierać ustawienia zapisane tylko na próbę. Otwórz okno programu (zelwan), aby "
           "przywrócić wcześniejsze ustawienia albo zachować obecne.";
}

bool TLokalizacjaBazyFile::PublishesLocation() {
    return platform::TRegistry(platform::TRootKey::HKEY_CURRENT_USER).KeyExists(kVrlKey);
}
