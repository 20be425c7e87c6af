#include "platform/Files.h"

#include "core/FileSys.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
void SetError(std::string* error, const std::string& what) {
    if (error)
        *error = what + ": " + std::strerror(errno);
}

bool WriteAll(int fd, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Appends what fd holds to content, at most maxBytes; 0, or the errno of the failed read (EFBIG past
// maxBytes).
int ReadAll(int fd, std::string& content, std::size_t maxBytes = std::string::npos) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        content.append(buffer, static_cast<std::size_t>(n));
        if (content.size() > maxBytes)
            return EFBIG;
    }
}
} // namespace

std::optional<std::string> ReadFile(const std::string& path, std::string* error, bool* missing) {
    if (missing)
        *missing = false;
    if (IsWindowsFormPath(path)) {
        errno = ENOENT;
        if (missing)
            *missing = true;
        SetError(error, path);
        return std::nullopt;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (missing)
            *missing = errno == ENOENT || errno == ENOTDIR;
        SetError(error, path);
        return std::nullopt;
    }
    std::string content;
    if (const int err = ReadAll(fd, content)) {
        errno = err; // EISDIR for a directory
        SetError(error, path);
        ::close(fd);
        return std::nullopt;
    }
    ::close(fd);
    return content;
}

namespace {
// The file-creation mask, read without changing it: umask(2) reads only by setting, and the moment
// it is 0 every other thread's new files would be created open to all.
mode_t CurrentUmask() {
    if (const std::optional<std::string> status = ReadFile("/proc/self/status")) {
        const std::size_t at = status->find("\nUmask:");
        if (at != std::string::npos)
            return static_cast<mode_t>(std::strtoul(status->c_str() + at + 7, nullptr, 8)) & 0777;
    }
    const mode_t mask = ::umask(0); // a kernel without the Umask line
    ::umask(mask);
    return mask;
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr std::string_view kTemporaryTag = ".zelwan-";

// Whether the process that wrote a temporary may still be writing it. A zombie has written its last;
// a process of another user is alive as well.
bool WriterAlive(long pid) {
    if (pid <= 0 || pid > INT_MAX)
        return true; // no process of ours: leave it
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return false;
    if (const std::optional<std::string> stat = ReadFile("/proc/" + std::to_string(pid) + "/stat")) {
        const std::size_t close = stat->rfind(')');
        if (close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] == 'Z')
            return false;
    }
    return true;
}
} // namespace

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes, TReadError* error) {
    TReadError e;
    auto fail = [&](TReadFailure failure, int err) -> std::optional<std::string> {
        e.Failure = failure;
        e.Errno = err;
        e.Text = path + ": " + std::strerror(err);
        if (error)
            *error = e;
        return std::nullopt;
    };
    if (IsWindowsFormPath(path))
        return fail(TReadFailure::Missing, ENOENT);
    // What is not a regular file is refused before it is opened; the same checks again on the open
    // file, in case the name changed hands in between.
    auto check = [&](const struct stat& st) -> bool {
        if (!S_ISREG(st.st_mode)) {
            e.Type = st.st_mode & S_IFMT;
            fail(TReadFailure::NotRegular, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
            return false;
        }
        if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
            e.Size = static_cast<unsigned long long>(st.st_size);
            fail(TReadFailure::TooLarge, EFBIG);
            return false;
        }
        return true;
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return fail(errno == ENOENT || errno == ENOTDIR ? TReadFailure::Missing : TReadFailure::Other, errno);
    if (!check(st))
        return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return fail(errno == ENOENT || errno == ENOTDIR ? TReadFailure::Missing : TReadFailure::Other, errno);
    if (::fstat(fd, &st) != 0 || !check(st)) {
        if (e.Failure == TReadFailure::None)
            fail(TReadFailure::Other, errno);
        ::close(fd);
        return std::nullopt;
    }
    std::string content;
    content.reserve(static_cast<std::size_t>(st.st_size));
    const int err = ReadAll(fd, content, maxBytes);
    ::close(fd);
    if (err == EFBIG) // grown since the fstat
        e.Size = content.size();
    if (err)
        return fail(err == EFBIG ? TReadFailure::TooLarge : TReadFailure::Other, err);
    return content;
}

std::string FollowLinks(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (IsWindowsFormPath(current) || ::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
            return current;
        target.resize(static_cast<std::size_t>(n));
        const std::string dir = DirectoryOf(current);
        if (target.front() == '/' || current.find('/') == std::string::npos)
            current = target;
        else
            current = (dir == "/" ? dir : dir + "/") + target;
    }
    errno = ELOOP;
    return {};
}

namespace {
// Whether name is one WriteFileAtomic gives the temporaries of a file named fileName (no directory);
// pid gets the writer's process id.
bool IsTemporaryName(const std::string& name, const std::string& fileName, long& pid) {
    // "." + fileName + ".zelwan-" + process id + "-" + six letters or digits
    const std::string prefix = "." + fileName + std::string(kTemporaryTag);
    if (name.size() <= prefix.size() + 7 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    const std::size_t dash = rest.size() - 7;
    if (rest[dash] != '-' || dash == 0 || dash > 10 ||
        !std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(dash),
                     [](char c) { return c >= '0' && c <= '9'; }) ||
        !std::all_of(rest.end() - 6, rest.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
        return false;
    pid = std::strtol(std::string(rest.substr(0, dash)).c_str(), nullptr, 10);
    return true;
}
} // namespace

void RemoveLeftoverTemporaries(const std::string& path) {
    const std::string file = FollowLinks(path);
    if (file.empty() || IsWindowsFormPath(file))
        return;
    const std::string dir = DirectoryOf(file);
    const std::string name = NameOf(file);
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    const int dirFd = ::dirfd(d);
    while (const dirent* entry = ::readdir(d)) {
        long pid = 0;
        if (!IsTemporaryName(entry->d_name, name, pid) || WriterAlive(pid))
            continue;
        const int fd =
            ::openat(dirFd, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat st {};
        // A writer also holds its temporary locked for its whole life, the lock going with its process:
        // a writer whose process id means nothing here (another PID namespace sharing the directory)
        // keeps its temporary too.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(d);
}

namespace {
// fsync(2) of the directory that holds path; true also where the file system cannot sync a directory.
bool SyncDirectoryOf(const std::string& path) {
    const int fd = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    const int err = errno;
    ::close(fd);
    errno = err;
    return synced;
}

TWriteObstacle ObstacleOf(int err, TWriteObstacle permission) {
    if (err == EROFS)
        return TWriteObstacle::ReadOnlyFileSystem;
    if (err == EACCES || err == EPERM)
        return permission;
    return TWriteObstacle::None;
}

// Replaces (or creates) path with content through a temporary beside the file it leads to and one
// rename. The new file takes the mode, owner and group of like, or without like those of the file it
// replaces (owner and group as far as the process may set them), or for a new file 0666 less the umask.
bool ReplaceFile(const std::string& path, const std::string& content, const struct stat* like,
                 TWriteError* error) {
    TWriteError e;
    auto fail = [&](const std::string& what, TWriteObstacle obstacle) {
        e.Text = what + ": " + std::strerror(errno);
        e.Obstacle = obstacle;
        if (error)
            *error = e;
        return false;
    };
    if (IsWindowsFormPath(path)) {
        errno = ENOENT;
        return fail(path, TWriteObstacle::None);
    }
    // Through a symbolic link to the file it leads to: the link stays a link.
    e.File = FollowLinks(path);
    if (e.File.empty())
        return fail(path, TWriteObstacle::None);
    e.Directory = DirectoryOf(e.File);
    struct stat existing {};
    const bool exists = ::stat(e.File.c_str(), &existing) == 0;
    e.Type = exists ? existing.st_mode & S_IFMT : 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        errno = S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
        return fail(path, TWriteObstacle::NotAFile);
    }
    // The rename would replace a file its user may not write, bypassing the file's own protection;
    // Windows refuses such a write, and so do we.
    if (exists && ::faccessat(AT_FDCWD, e.File.c_str(), W_OK, AT_EACCESS) != 0)
        return fail(path, ObstacleOf(errno, TWriteObstacle::File));
    RemoveLeftoverTemporaries(e.File);
    std::string temp = e.Directory + (e.Directory == "/" ? "" : "/") + "." + NameOf(e.File) +
                       std::string(kTemporaryTag) + std::to_string(::getpid()) + "-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(path, ObstacleOf(errno, TWriteObstacle::Directory));
    // Marks the temporary as in use until it is renamed (see RemoveLeftoverTemporaries).
    (void)::flock(fd, LOCK_EX);
    const struct stat* attributes = like ? like : exists ? &existing : nullptr;
    if (attributes && ::fchown(fd, attributes->st_uid, attributes->st_gid) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), attributes->st_gid); // a group we belong to, at least
    // After the owner: a change of owner clears the set-user-ID bits.
    const mode_t mode = attributes ? attributes->st_mode & 07777 : 0666 & ~CurrentUmask();
    // Closed only after the rename, so that the lock covers the temporary's whole life; the data are
    // on the disk by then.
    const bool written = ::fchmod(fd, mode) == 0 && WriteAll(fd, content) && ::fsync(fd) == 0;
    if (!written || ::rename(temp.c_str(), e.File.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        ::close(fd);
        errno = err;
        // Only the rename can be refused by the directory.
        return fail(path, written ? ObstacleOf(err, TWriteObstacle::Directory) : TWriteObstacle::None);
    }
    ::close(fd);
    // The rename is a change of the directory: until the directory is on the disk, a power loss can
    // bring the old file back.
    if (!SyncDirectoryOf(e.File))
        return fail(path, TWriteObstacle::None);
    return true;
}
} // namespace

bool WriteFileAtomic(const std::string& path, const std::string& content, TWriteError* error) {
    return ReplaceFile(path, content, nullptr, error);
}

bool WriteFileAtomic(const std::string& path, const std::string& content, std::string* error) {
    TWriteError e;
    const bool written = ReplaceFile(path, content, nullptr, &e);
    if (!written && error)
        *error = e.Text;
    return written;
}

bool CopyFileAtomic(const std::string& src, const std::string& dst) {
    struct stat source {};
    if (IsWindowsFormPath(src) || ::stat(src.c_str(), &source) != 0 || !S_ISREG(source.st_mode))
        return false;
    const std::optional<std::string> content = ReadFile(src);
    return content && ReplaceFile(dst, *content, &source, nullptr);
}

bool RenameFile(const std::string& from, const std::string& to) {
    if (IsWindowsFormPath(from) || IsWindowsFormPath(to) || ::rename(from.c_str(), to.c_str()) != 0)
        return false;
    // Both names changed: the new one must not come back as the old file after a power loss, nor the
    // old one reappear.
    const bool synced = SyncDirectoryOf(to);
    return (DirectoryOf(from) == DirectoryOf(to) || SyncDirectoryOf(from)) && synced;
}

bool DeleteFile(const std::string& path) { return !IsWindowsFormPath(path) && ::unlink(path.c_str()) == 0; }

std::string ExeFileName() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string ExeDir() {
    const std::string exe = ExeFileName();
    const std::size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

} // namespace platform
