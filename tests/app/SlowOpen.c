/* Preloaded into the program by the terminal command tests (LD_PRELOAD): opening or looking up a
 * file named "langsam.set" takes 30 seconds, as a settings file on a network share that stopped
 * answering would; everything else goes straight to the system. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

/* Sleeps 30 seconds when the last path component is "langsam.set"; a null path or any other name
   returns at once. For "/mnt/x/langsam.set", strrchr finds the last slash, so name is
   "langsam.set". */
static void Stall(const char* path) {
    const char* slash = path ? strrchr(path, '/') : NULL;
    const char* name = slash ? slash + 1 : path;
    if (name && strcmp(name, "langsam.set") == 0) {
        struct timespec left = {30, 0};
        /* When a signal interrupts nanosleep, it writes the unslept remainder back into left, so
           the loop resumes with only what is left and the whole 30 seconds still pass. */
        while (nanosleep(&left, &left) != 0) {
        }
    }
}

static int OpenAt(int dir, const char* path, int flags, va_list args) {
    mode_t mode = 0;
    /* The mode argument is read only when O_CREAT or O_TMPFILE is set; otherwise no such argument
       was passed and mode stays 0. */
    if (flags & (O_CREAT | O_TMPFILE))
        mode = va_arg(args, mode_t);
    Stall(path);
    /* Calling the kernel through syscall keeps this from re-entering the open wrappers defined
       here. */
    return (int)syscall(SYS_openat, dir, path, flags, mode);
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = OpenAt(AT_FDCWD, path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = OpenAt(AT_FDCWD, path, flags, args);
    va_end(args);
    return fd;
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = OpenAt(dir, path, flags, args);
    va_end(args);
    return fd;
}

int openat64(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = OpenAt(dir, path, flags, args);
    va_end(args);
    return fd;
}

/* These entry points take no mode, so 0 is passed. */
int __open_2(const char* path, int flags) {
    Stall(path);
    return (int)syscall(SYS_openat, AT_FDCWD, path, flags, 0);
}

int __open64_2(const char* path, int flags) {
    Stall(path);
    return (int)syscall(SYS_openat, AT_FDCWD, path, flags, 0);
}

int stat(const char* path, struct stat* st) {
    Stall(path);
    return (int)syscall(SYS_newfstatat, AT_FDCWD, path, st, 0);
}

int stat64(const char* path, struct stat64* st) {
    Stall(path);
    return (int)syscall(SYS_newfstatat, AT_FDCWD, path, st, 0);
}
