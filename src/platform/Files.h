#pragma once
// Whole-file operations. Every write that replaces a file goes through a temporary file beside it and
// one rename, so a crash or a full disk leaves either the old file or the new one, never a torn one;
// the directory is synced after the rename, so the new file stays after a power loss.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The file's bytes; nullopt with a reason in *error when it cannot be read (a directory, no
// permission). A missing file gives nullopt with *missing set.
std::optional<std::string> ReadFile(const std::string& path, std::string* error = nullptr,
                                    bool* missing = nullptr);

// Why ReadRegularFile gave nothing.
enum class TReadFailure : std::uint8_t {
    None,
    Missing,    // no such file
    NotRegular, // a directory, a FIFO, a device or a socket has the name (Type says which)
    TooLarge,   // more than the limit (Size says how much)
    Other,      // the system refused (Text says why; Errno)
};
struct TReadError {
    TReadFailure Failure = TReadFailure::None;
    std::string Text; // path: the system's reason
    int Errno = 0;
    unsigned Type = 0;           // st_mode & S_IFMT of what is not a regular file
    unsigned long long Size = 0; // of a file over the limit
};
// The bytes of a regular file of at most maxBytes (symbolic links followed). What is not a regular
// file is refused without being opened (a FIFO would block the read for ever, /dev/zero never ends,
// opening a device may do something), and a file over the limit without being read.
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes, TReadError* error);

// The file a write of path replaces: path with the symbolic links of its last component followed
// (relative ones from the link's directory), whether the final target exists or not; path itself when
// it is no link. Empty after 40 links (a loop).
std::string FollowLinks(const std::string& path);

// What stood in the way of a write, as far as the person at the computer can change it.
enum class TWriteObstacle : std::uint8_t {
    None,               // another cause (a full disk, an I/O error): Text says it
    File,               // the file exists and this user may not write it
    Directory,          // this user may not create files in its directory: no replacement in one step
    ReadOnlyFileSystem, // the directory lies on a file system mounted read-only
    NotAFile,           // a directory, a FIFO or a device has the file's name
};
struct TWriteError {
    std::string Text; // path: the system's reason
    TWriteObstacle Obstacle = TWriteObstacle::None;
    std::string File;      // the file replaced, links followed
    std::string Directory; // its directory, where the temporary is made
    unsigned Type = 0;     // st_mode & S_IFMT of what had the file's name when the write began; 0: nothing
};

// Replaces (or creates) the file atomically; an existing file keeps its mode, owner and group (owner
// and group where the process may set them). A file the process may not write is refused, as on
// Windows, even where the directory would let the rename replace it. A symbolic link stays: the file
// it leads to is replaced, through a temporary beside that file. The temporary's name is one no person
// would choose: "." + the file's name + ".zelwan-" + the writer's process id + "-" + six letters or
// digits. Before writing, removes what killed writes of the file left (RemoveLeftoverTemporaries).
bool WriteFileAtomic(const std::string& path, const std::string& content, std::string* error = nullptr);
bool WriteFileAtomic(const std::string& path, const std::string& content, TWriteError* error);
// Removes the temporaries of WriteFileAtomic beside path (the file it leads to) whose writer is gone:
// its process no longer runs and nothing holds the file locked. Nothing else is touched: no name a
// person or another program chooses, no temporary of a write still under way.
void RemoveLeftoverTemporaries(const std::string& path);
// Copies src over dst atomically; dst gets src's mode, owner and group as WriteFileAtomic keeps them.
bool CopyFileAtomic(const std::string& src, const std::string& dst);
// rename(2): replaces an existing dst in one step; then the directories are synced.
bool RenameFile(const std::string& from, const std::string& to);
bool DeleteFile(const std::string& path);

// The running executable and its directory (no trailing "/", except for the root).
std::string ExeFileName();
std::string ExeDir();

} // namespace platform
