/* A folder that answers slowly, or not at all, for tests: preloaded
 * (LD_PRELOAD) into a test program, this library makes the C library's file
 * calls on paths under a prefix, and on the descriptors and folder streams
 * opened there, wait before they are made, as a network share that hangs
 * does. The test turns it on and off with mildas_slowfs_set, found with
 * dlsym; turning it off ends the waits under way within 10 ms.
 *
 * Built without the sanitizers: it calls through to the next definition
 * (the sanitizer's interceptor, then the C library). */

#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

/* Points into slots_, or is NULL while the delay is off. Every wait and every descriptor check
   looks at it, so it serves as the on/off switch. */
static _Atomic(char*) prefix_;
static atomic_int delayMs_;
static atomic_int calls_; /* calls made to wait so far */
enum { MaxFd = 65536 };
/* One flag for each descriptor number below MaxFd, set when the descriptor was opened on the slow
   folder. Descriptors at or above the limit are never slow. */
static atomic_char slowFd_[MaxFd];

/* The prefixes set, each in a slot of its own: a thread may still be reading
 * one of the last few after it was replaced. */
enum { Slots = 16, MaxPrefix = 4096 };
static char slots_[Slots][MaxPrefix];
static atomic_int nextSlot_;

/* prefix: the folder whose calls wait (NULL: none); delayMs: how long each
 * waits. */
EXPORT void mildas_slowfs_set(const char* prefix, int delayMs) {
    char* copy = NULL;
    /* Only a prefix that fits a slot with its terminating zero is taken, so at most 4095 bytes. A
       longer one leaves copy NULL and turns the delay off, as a NULL prefix does. */
    if (prefix != NULL && strlen(prefix) < MaxPrefix) {
        /* The slots are used in rotation: the first prefix goes to slot 0, the sixteenth to slot
           15, and the seventeenth (16 % 16 = 0) overwrites slot 0. A thread still comparing
           against a replaced prefix is therefore undisturbed until sixteen more have been set. */
        copy = slots_[atomic_fetch_add(&nextSlot_, 1) % Slots];
        strcpy(copy, prefix);
    }
    /* Stored before the prefix, so that a thread which sees the new prefix does not start its wait
       with the delay that went before it. */
    atomic_store(&delayMs_, delayMs);
    atomic_store(&prefix_, copy);
}

/* How many calls have been made to wait. */
EXPORT int mildas_slowfs_calls(void) {
    return atomic_load(&calls_);
}

static int UnderPrefix(const char* path) {
    /* Loaded once into a local: a second load could give NULL if the test turns the delay off
       between the check and the comparison. The comparison is purely textual, so the prefix /tmp/a
       also covers /tmp/ab, and a relative path does not match an absolute prefix. */
    const char* p = atomic_load(&prefix_);
    return p != NULL && path != NULL && strncmp(path, p, strlen(p)) == 0;
}

static int SlowFd(int fd) {
    /* The flags outlive a switch-off but count only while some prefix is set. A descriptor marked
       earlier waits again once the delay is turned back on, even under another prefix. */
    return fd >= 0 && fd < MaxFd && atomic_load(&slowFd_[fd]) != 0 && atomic_load(&prefix_) != NULL;
}

static void Mark(int fd, int slow) {
    /* The range check also drops the -1 of a failed open, so callers pass on the result without
       testing it. */
    if (fd >= 0 && fd < MaxFd) {
        atomic_store(&slowFd_[fd], (char)(slow ? 1 : 0));
    }
}

static void Wait(void) {
    /* Counted before sleeping, so a test can learn from mildas_slowfs_calls that a call is being
       held while it is still blocked. A call with a delay of 0 counts as well. */
    atomic_fetch_add(&calls_, 1);
    int left = atomic_load(&delayMs_);
    /* Sleeps in steps of at most 10 ms and looks at the prefix before each one: a delay of 25 runs
       as 10, 10 and 5. The delay was read once above, so changing it, or setting another prefix,
       does not alter a wait under way; only a NULL prefix ends it early. */
    while (left > 0 && atomic_load(&prefix_) != NULL) {
        const int step = left < 10 ? left : 10;
        struct timespec ts = {0, (long)step * 1000000L};
        nanosleep(&ts, NULL);
        left -= step;
    }
}

/* Waits when the call concerns the slow folder. */
static int Check(int slow) {
    if (slow) {
        Wait();
    }
    /* Handed back so that the opening calls can wait and then mark the new descriptor from the
       same answer, even if the prefix changes meanwhile. */
    return slow;
}

static int AtSlow(int dirfd, const char* path) {
    /* An absolute path ignores dirfd and is judged by its text alone. A relative or empty one also
       takes on the slowness of dirfd. AT_FDCWD is negative, so SlowFd says no to it. */
    return UnderPrefix(path) || (path != NULL && path[0] != '/' && SlowFd(dirfd));
}

/* Finds the definition that comes after this library and keeps it in a static of the calling
   wrapper. Calling the plain name there would enter the wrapper again without end. The pointer's
   type comes from the header's own declaration. */
#define NEXT(name)                                                                                 \
    static __typeof__(name)* next_##name;                                                          \
    if (next_##name == NULL) {                                                                     \
        next_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name);                                  \
    }

static mode_t ModeArg(int flags, va_list ap) {
    /* Without a creating flag the mode passed on is 0, which open ignores. */
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(ap, int) : 0;
}

EXPORT int open(const char* path, int flags, ...) {
    NEXT(open);
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    /* The wait comes before the real call, so the file is not opened or created until the delay is
       over. */
    const int slow = Check(UnderPrefix(path));
    const int fd = next_open(path, flags, mode);
    /* Stores 0 as well as 1: descriptor numbers are reused, and a flag left from an earlier file
       must not stick to this one. */
    Mark(fd, slow);
    return fd;
}

EXPORT int open64(const char* path, int flags, ...) {
    NEXT(open64);
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    const int slow = Check(UnderPrefix(path));
    const int fd = next_open64(path, flags, mode);
    Mark(fd, slow);
    return fd;
}

EXPORT int openat(int dirfd, const char* path, int flags, ...) {
    NEXT(openat);
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    /* A descriptor opened relative to a slow folder is marked slow itself, so a walk that goes
       down with openat stays slow at every level. */
    const int slow = Check(AtSlow(dirfd, path));
    const int fd = next_openat(dirfd, path, flags, mode);
    Mark(fd, slow);
    return fd;
}

EXPORT int openat64(int dirfd, const char* path, int flags, ...) {
    NEXT(openat64);
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    const int slow = Check(AtSlow(dirfd, path));
    const int fd = next_openat64(dirfd, path, flags, mode);
    Mark(fd, slow);
    return fd;
}

EXPORT int mkostemp(char* pattern, int flags) {
    NEXT(mkostemp);
    const int slow = Check(UnderPrefix(pattern));
    const int fd = next_mkostemp(pattern, flags);
    Mark(fd, slow);
    return fd;
}

EXPORT int mkstemp(char* pattern) {
    NEXT(mkstemp);
    const int slow = Check(UnderPrefix(pattern));
    const int fd = next_mkstemp(pattern);
    Mark(fd, slow);
    return fd;
}

EXPORT int close(int fd) {
    NEXT(close);
    /* Cleared before the real close. Once the number is free another thread may open a slow file
       under it, and clearing afterwards would wipe that new mark. Closing itself does not wait. */
    Mark(fd, 0);
    return next_close(fd);
}

/* The three macros below differ only in how they judge the call: by path, by path relative to a
   folder descriptor, or by descriptor. params and args are parenthesised lists pasted in as they
   stand. The wait precedes the real call, so errno is left as that call set it. */
#define PATH_CALL(ret, name, params, args, path)                                                   \
    EXPORT ret name params {                                                                       \
        NEXT(name);                                                                                \
        Check(UnderPrefix(path));                                                                  \
        return next_##name args;                                                                   \
    }
#define AT_CALL(ret, name, params, args, dirfd, path)                                              \
    EXPORT ret name params {                                                                       \
        NEXT(name);                                                                                \
        Check(AtSlow(dirfd, path));                                                                \
        return next_##name args;                                                                   \
    }
#define FD_CALL(ret, name, params, args, fd)                                                       \
    EXPORT ret name params {                                                                       \
        NEXT(name);                                                                                \
        Check(SlowFd(fd));                                                                         \
        return next_##name args;                                                                   \
    }

/* Calls that take two paths, rename and renameat, are judged by the first one, the source. */
PATH_CALL(int, stat, (const char* p, struct stat* st), (p, st), p)
PATH_CALL(int, stat64, (const char* p, struct stat64* st), (p, st), p)
PATH_CALL(int, lstat, (const char* p, struct stat* st), (p, st), p)
PATH_CALL(int, lstat64, (const char* p, struct stat64* st), (p, st), p)
AT_CALL(int, fstatat, (int d, const char* p, struct stat* st, int f), (d, p, st, f), d, p)
AT_CALL(int, fstatat64, (int d, const char* p, struct stat64* st, int f), (d, p, st, f), d, p)
AT_CALL(int, statx, (int d, const char* p, int f, unsigned m, struct statx* st), (d, p, f, m, st),
        d, p)
FD_CALL(int, fstat, (int fd, struct stat* st), (fd, st), fd)
FD_CALL(int, fstat64, (int fd, struct stat64* st), (fd, st), fd)
PATH_CALL(int, access, (const char* p, int m), (p, m), p)
AT_CALL(int, faccessat, (int d, const char* p, int m, int f), (d, p, m, f), d, p)
PATH_CALL(ssize_t, readlink, (const char* p, char* b, size_t n), (p, b, n), p)
AT_CALL(ssize_t, readlinkat, (int d, const char* p, char* b, size_t n), (d, p, b, n), d, p)
PATH_CALL(char*, realpath, (const char* p, char* r), (p, r), p)
PATH_CALL(int, unlink, (const char* p), (p), p)
AT_CALL(int, unlinkat, (int d, const char* p, int f), (d, p, f), d, p)
PATH_CALL(int, mkdir, (const char* p, mode_t m), (p, m), p)
PATH_CALL(int, rename, (const char* a, const char* b), (a, b), a)
AT_CALL(int, renameat, (int da, const char* a, int db, const char* b), (da, a, db, b), da, a)
PATH_CALL(int, chmod, (const char* p, mode_t m), (p, m), p)
FD_CALL(int, fchmod, (int fd, mode_t m), (fd, m), fd)
FD_CALL(ssize_t, read, (int fd, void* b, size_t n), (fd, b, n), fd)
FD_CALL(ssize_t, pread, (int fd, void* b, size_t n, off_t o), (fd, b, n, o), fd)
FD_CALL(ssize_t, pread64, (int fd, void* b, size_t n, off64_t o), (fd, b, n, o), fd)
FD_CALL(ssize_t, write, (int fd, const void* b, size_t n), (fd, b, n), fd)
FD_CALL(int, fsync, (int fd), (fd), fd)
FD_CALL(int, fdatasync, (int fd), (fd), fd)

EXPORT int inotify_add_watch(int fd, const char* path, uint32_t mask) {
    NEXT(inotify_add_watch);
    Check(UnderPrefix(path));
    return next_inotify_add_watch(fd, path, mask);
}

EXPORT DIR* opendir(const char* path) {
    NEXT(opendir);
    const int slow = Check(UnderPrefix(path));
    DIR* dir = next_opendir(path);
    if (dir != NULL) {
        /* The stream's descriptor is opened inside the C library, so it is fetched from the stream
           here; readdir looks up this mark. */
        Mark(dirfd(dir), slow);
    }
    return dir;
}

EXPORT DIR* fdopendir(int fd) {
    NEXT(fdopendir);
    /* No new mark is needed: the stream goes on using fd, which already carries its flag. */
    Check(SlowFd(fd));
    return next_fdopendir(fd);
}

EXPORT struct dirent* readdir(DIR* dir) {
    NEXT(readdir);
    /* Every call waits, including the last one that returns NULL. A folder with three files gives
       five entries with . and .., so listing it waits six times after opendir. */
    Check(dir != NULL && SlowFd(dirfd(dir)));
    return next_readdir(dir);
}

EXPORT struct dirent64* readdir64(DIR* dir) {
    NEXT(readdir64);
    Check(dir != NULL && SlowFd(dirfd(dir)));
    return next_readdir64(dir);
}

EXPORT int closedir(DIR* dir) {
    NEXT(closedir);
    if (dir != NULL) {
        /* Has to come before the real closedir, which frees the stream and its descriptor; dirfd
           cannot be asked afterwards. */
        Mark(dirfd(dir), 0);
    }
    return next_closedir(dir);
}
