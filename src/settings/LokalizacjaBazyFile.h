#pragma once
// baza.set: the suite's connection settings beside the executable, its one-level backup, and the
// database location published in the per-user registry store on every save.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {
class TProfileText;
struct TReadError;
}

// Network protocol of a remote server; one byte, stored as its number. Values 3..255 may occur
// (read from a file) and are kept as they are.
enum TIBNetProtocol : std::uint8_t { npTCP = 0, npNamedPipes = 1, npSPX = 2 };

// A database location in the suite's forms: local, the path; remote, the server and the path as
// "srv:path" (TCP), "\\srv\path" (named pipes), "srv@path" (SPX); empty for another protocol value.
std::string DatabaseLocation(bool remote, const std::string& serwer, TIBNetProtocol protocol,
                             const std::string& path);

// Where one key's value came from in the last Load.
struct TKeyOrigin {
    const char* Key = "";
    bool InFile = false;  // the file has the key (its text in FileText)
    bool FromFile = false; // the value is the file's; otherwise the key's default or replacement
    std::string FileText;
};

class TLokalizacjaBazyFile {
public:
    // The largest settings file read: a real one has a few hundred bytes.
    static constexpr std::size_t kMaxFileSize = 1024 * 1024;

    // An empty path means baza.set in the executable's directory. Touches no file.
    explicit TLokalizacjaBazyFile(const std::string& fileName = {});
    virtual ~TLokalizacjaBazyFile();
    TLokalizacjaBazyFile(const TLokalizacjaBazyFile&) = delete;
    TLokalizacjaBazyFile& operator=(const TLokalizacjaBazyFile&) = delete;

    // Reads the seven keys with their defaults; writes and removes nothing. On a read error shows the
    // error window and raises EAbort; what is not a regular file (a FIFO, a device, a directory) or is
    // larger than kMaxFileSize is such an error, refused without being read. A missing file reads as a
    // fresh installation (FileMissing).
    virtual void Load();
    // Writes the seven keys in one replacement of the file, then the registry value; "Unable to write
    // to %s" when the file cannot be read or written or a value cannot be stored, and then nothing is
    // written. When the file or its directory stands in the way, a second line in Polish says which
    // and what to do. A symbolic link stays: the file it leads to is replaced.
    virtual void Save();

    void MakeBackup();
    // Puts the backup back over the settings file in one rename (over the file a link leads to); no
    // backup, no change.
    void RestoreFromBackup();
    void DeleteBackup();
    std::string BackupFileName() const { return FIniFileName + "~"; }
    // The file a save or a restore replaces: FileName with its symbolic links followed.
    std::string ReplacedFileName() const;
    // Removes what killed writes of the file or of its backup left beside them (only the writes' own
    // temporaries, only when their writer is gone). The dialog's start and every Save do it.
    void RemoveLeftovers() const;
    // True when a backup lies beside the file that no running program holds: an earlier run of the
    // dialog ended between its tentative save and its end, and the file may hold untested settings.
    // A backup made by MakeBackup is held until it is restored or deleted or this object goes.
    bool EarlierRunBackup() const;
    // The question the dialog asks at start about such a backup, and the note of the terminal commands.
    std::string EarlierRunQuestion() const;
    std::string EarlierRunNote() const;
    // After Load: the file was not there (the defaults were read).
    bool FileMissing() const { return FFileMissing; }
    // After a Load that raised: why the file could not be read (the error window's second part).
    const std::string& LoadError() const { return FLoadError; }
    // The location string published in the registry: the database directory in one of the four forms.
    std::string LocationString() const;
    // True when a save writes the location into the registry: the per-user key \Software\VRL exists.
    static bool PublishesLocation();
    // Writes the location into the registry as a save does (when the key exists).
    void PublishLocation() const;

    const std::string& FileName() const { return FIniFileName; }
    bool RemoteSerwer() const { return FRemoteSerwer; }
    void SetRemoteSerwer(bool value) { FRemoteSerwer = value; }
    const std::string& DatabaseDir() const { return FDatabaseDir; }
    void SetDatabaseDir(const std::string& value) { FDatabaseDir = value; }
    const std::string& SerwerName() const { return FSerwerName; }
    void SetSerwerName(const std::string& value) { FSerwerName = value; }
    TIBNetProtocol ProtocolName() const { return FProtocolName; }
    void SetProtocolName(TIBNetProtocol value) { FProtocolName = value; }

    // The seven keys in the order of the file, as the last successful Load found them.
    const std::array<TKeyOrigin, 7>& KeyOrigins() const { return FKeyOrigins; }

    std::string SharedDir;
    std::string ProfileDir;
    std::string DatabaseFileExt;

private:
    // The file's text, empty for a missing file (FFileMissing); nullopt with the reason in error when
    // the file cannot be read or is refused.
    std::optional<platform::TProfileText> ReadText(platform::TReadError& error);
    void ReleaseBackup();

    std::string FIniFileName;
    bool FRemoteSerwer = false;
    std::string FDatabaseDir;
    std::string FSerwerName;
    TIBNetProtocol FProtocolName = npTCP;
    std::array<TKeyOrigin, 7> FKeyOrigins{};
    bool FFileMissing = false;
    std::string FLoadError;
    int FBackupHold = -1; // the backup this object made, held (flock) while it may be put back
};
