/*
 * Replaces files so that a reader finds either the old content or the new, not a mixture: the data
 * goes to a temporary file beside the target, is flushed, and is renamed over it. Links are
 * resolved first, so the rename replaces the file at the end of the chain and leaves the links in
 * place. Creating, writing, flushing, closing and renaming go through the SysCalls object passed
 * in, while stat, chown and unlink calls go directly to the system. The other functions read files
 * up to a size limit, clear leftover temporaries and check private folders; failures come back as
 * a Status.
 */
#include "platform/atomic_file.h"

#include "platform/fd_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mildas::files {

Status Status::Failure(std::string_view action, std::string_view file, int error) {
    Status s = Failure(action, file, std::string_view(std::strerror(error)));
    s.error_ = error;
    return s;
}

// Gives texts such as "cannot open /a/b: it is not a regular file". The error number is not set
// here; only the overload taking an errno value adds it.
Status Status::Failure(std::string_view action, std::string_view file, std::string_view reason) {
    Status s;
    s.why_.append("cannot ").append(action).append(" ").append(file).append(": ").append(reason);
    return s;
}

int SysCalls::Open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
int SysCalls::MakeTemp(char* pattern, int flags) {
    return ::mkostemp(pattern, flags);
}
int SysCalls::Fchmod(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}
ssize_t SysCalls::Write(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size);
}
int SysCalls::Fsync(int fd) {
    return ::fsync(fd);
}
int SysCalls::Close(int fd) {
    return ::close(fd);
}
int SysCalls::Rename(const char* from, const char* to) {
    return ::rename(from, to);
}

SysCalls& RealSysCalls() {
    // Built once, at the first call, and shared by every caller from then on.
    static SysCalls real;
    return real;
}

namespace {

constexpr std::string_view TempInfix = ".tmp-";
constexpr std::string_view LegacyTempSuffix = ".tmp";
constexpr int MaxLinkHops = 40; // as the kernel's own limit

// Works on the text alone: "a" gives ".", "/a" gives "/" and "/x/y" gives "/x".
std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A write may store only part of the data, so the loop drops what was stored and offers the rest
// again. On failure errno is left for the caller's message; empty data succeeds without a call.
bool WriteAll(SysCalls& sys, int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = sys.Write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0) {
            errno = ENOSPC; // a write that stores nothing and reports nothing
        }
        if (n <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A signal can interrupt the flush before it is done; any other error goes back to the caller in
// errno.
int FsyncRetrying(SysCalls& sys, int fd) {
    int r;
    do {
        r = sys.Fsync(fd);
    } while (r != 0 && errno == EINTR);
    return r;
}

int OpenRetrying(SysCalls& sys, const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = sys.Open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Makes the rename durable. The new content is already what every reader
// sees, so a failure here does not turn the write into a failure: reporting
// one would claim the old file is still in place.
void SyncDirectory(SysCalls& sys, const std::string& dir) {
    const int fd = OpenRetrying(sys, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd >= 0) {
        FsyncRetrying(sys, fd);
        sys.Close(fd);
    }
}

// The mode, group and (where allowed, that is for root) owner the
// replacement takes from the file it replaces. A group the user may not set
// is not carried over, and neither are the group's permissions then, so the
// copy is never open to more people.
Status CarryOver(SysCalls& sys, int fd, const struct stat& old, const std::string& temp) {
    // Only the nine permission bits are taken over; set-user-ID, set-group-ID and sticky bits are
    // dropped.
    mode_t mode = old.st_mode & 0777;
    const bool ownerKept = old.st_uid != ::geteuid() && ::fchown(fd, old.st_uid, old.st_gid) == 0;
    struct stat made {};
    // With the owner not carried over, the group is set alone; -1 leaves the owner as it is. No
    // call is needed if the temporary file already has the right group. If the group is refused,
    // 0664 becomes 0604.
    if (!ownerKept && (::fstat(fd, &made) != 0 || made.st_gid != old.st_gid) &&
        ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        mode &= ~static_cast<mode_t>(070);
    }
    if (sys.Fchmod(fd, mode) != 0) {
        return Status::Failure("set the mode of", temp, errno);
    }
    return Status();
}

} // namespace

// Creates missing parents first by calling itself: for "/a/b/c" with only "/a" present, the
// recursion stops at "/a", then b and c are made in that order. A failure higher up ends the whole
// call.
Status MakeDirectories(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? Status() : Status::Failure("create folder", dir, ENOTDIR);
    }
    const std::string parent = DirectoryOf(dir);
    if (parent != dir && parent != "." && parent != "/") {
        if (Status s = MakeDirectories(parent); !s) {
            return s;
        }
    }
    // EEXIST counts as success because another process may create the folder after the stat above.
    if (::mkdir(dir.c_str(), NewDirectoryMode) != 0 && errno != EEXIST) {
        return Status::Failure("create folder", dir, errno);
    }
    return Status();
}

namespace {

// "user NAME (uid N)", or "uid N" for a user without an entry.
std::string UserName(uid_t uid) {
    passwd pw{};
    passwd* found = nullptr;
    std::string buf(4096, '\0');
    // The lookup returns 0 with a null result when the user has no entry, so both are tested. An
    // entry too large for the buffer also ends in the plain number.
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
        return "user " + std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
    }
    return "uid " + std::to_string(uid);
}

} // namespace

// Follows links in the last path component until something that is not a link, which need not
// exist. On failure status is set and the returned path is not a usable target, so callers that
// write must test status first.
std::string ResolveLinks(const std::string& path, Status& status) {
    std::string current = path;
    // The bound allows 40 links plus one look at what the last one names; a chain of 41 links, or
    // a loop, ends in ELOOP.
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return current; // the end: a file, something else, or nothing yet
        }
        // Another user's link (planted in a folder others may write) would
        // redirect the write to a file of the link's choosing: follow only our
        // own links and root's, as the kernel does in sticky folders.
        if (st.st_uid != ::geteuid() && st.st_uid != 0) {
            status = Status::Failure("follow the link", current,
                                     "it belongs to " + UserName(st.st_uid) + ", not to this user");
            return current;
        }
        // For a link st_size is the length of its text, but some file systems report 0, hence the
        // fallback of 255.
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n < 0) {
            status = Status::Failure("follow the link", current, errno);
            return current;
        }
        // readlink adds no terminator; the returned count is the only mark of the end.
        target.resize(static_cast<std::size_t>(n));
        // A relative target counts from the link's own folder, not the working directory: "/a/l"
        // pointing to "../b" becomes "/a/../b".
        current = target.front() == '/' ? target : DirectoryOf(current) + "/" + target;
    }
    status = Status::Failure("follow the link", path, ELOOP);
    return path;
}

// For base "f" this accepts "f.tmp" and "f.tmp-" plus exactly six characters, the number mkostemp
// fills in; "f.tmp-abc" is not matched.
bool IsTempName(std::string_view name, std::string_view base) {
    if (name.size() < base.size() || name.substr(0, base.size()) != base) {
        return false;
    }
    const std::string_view rest = name.substr(base.size());
    return rest == LegacyTempSuffix ||
           (rest.size() == TempInfix.size() + 6 && rest.substr(0, TempInfix.size()) == TempInfix);
}

// Resolves links just as writing does, since temporaries lie beside the real target. Call it only
// while no write to the same path is under way, because a temporary still in use matches too.
// Errors are ignored: what cannot be removed stays.
void RemoveStaleTemps(const std::string& path) {
    Status ignored;
    const std::string target = ResolveLinks(path, ignored);
    const std::string dir = DirectoryOf(target);
    const std::string base = BaseName(target);
    const std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), &::closedir);
    if (!d) {
        return;
    }
    const int dfd = ::dirfd(d.get());
    while (const dirent* e = ::readdir(d.get())) {
        if (!IsTempName(e->d_name, base)) {
            continue;
        }
        struct stat st {};
        // The entry itself is examined, without following a link, and only regular files of this
        // user are removed; a folder or link with a matching name stays.
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid()) {
            ::unlinkat(dfd, e->d_name, 0);
        }
    }
}

FileIdentity FileIdentity::Of(const struct stat& st) noexcept {
    FileIdentity id;
    id.exists = true;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::int64_t>(st.st_size);
    id.mtimeSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    id.mtimeNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return id;
}

// Follows links and so describes the file they lead to. Whatever makes stat fail, not only a
// missing file, yields the default identity.
FileIdentity IdentityOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? FileIdentity::Of(st) : FileIdentity();
}

Status WriteFileAtomically(const std::string& path, std::string_view data, SysCalls& sys,
                           mode_t newMode) {
    return WriteFileAtomically(path, data, sys, newMode, WriteHooks());
}

// Until the rename the target is untouched, so a failure in any earlier step leaves the old
// content in place. Each step runs only while status is good, which keeps the first failure as the
// one reported; the descriptor is closed either way.
Status WriteFileAtomically(const std::string& path, std::string_view data, SysCalls& sys,
                           mode_t newMode, const WriteHooks& hooks) {
    Status status;
    const std::string target = ResolveLinks(path, status);
    if (!status) {
        return status;
    }
    const std::string dir = DirectoryOf(target);
    struct stat old {};
    const bool exists = ::lstat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        return Status::Failure("replace", target, "it is not a regular file");
    }
    // errno still comes from the lstat above. Only ENOENT means a new file; with EACCES, for
    // example, nothing is known about the target and the write stops.
    if (!exists && errno != ENOENT) {
        return Status::Failure("replace", target, errno);
    }
    if (!exists) {
        if (Status s = MakeDirectories(dir); !s) {
            return s;
        }
    }

    // The temporary file must share the target's folder because a rename cannot cross file
    // systems.
    const std::string pattern = dir + "/" + BaseName(target) + std::string(TempInfix) + "XXXXXX";
    std::string temp = pattern;
    int fd;
    do {
        // mkostemp writes into the string, so each attempt needs the X characters back.
        temp = pattern;
        fd = sys.MakeTemp(temp.data(), O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return Status::Failure("create the temporary file", pattern, errno);
    }
    // An existing file's mode wins over newMode. A new file keeps the 0600 that mkostemp gives it
    // unless newMode differs from NewFileMode.
    if (exists) {
        status = CarryOver(sys, fd, old, temp);
    } else if (newMode != NewFileMode && sys.Fchmod(fd, newMode) != 0) {
        status = Status::Failure("set the mode of", temp, errno);
    }
    if (status && !WriteAll(sys, fd, data)) {
        status = Status::Failure("write", temp, errno);
    }
    // Must come before the rename: otherwise a crash could leave the target's name on content that
    // had not reached the disk.
    if (status && FsyncRetrying(sys, fd) != 0) {
        status = Status::Failure("flush", temp, errno);
    }
    // The content is final: the rename keeps the inode and the times.
    struct stat written {};
    if (status && hooks.written != nullptr && ::fstat(fd, &written) != 0) {
        status = Status::Failure("examine", temp, errno);
    }
    // close reports delayed write errors too; it is never retried on Linux.
    if (sys.Close(fd) != 0 && status) {
        status = Status::Failure("close", temp, errno);
    }
    // The caller's last chance to stop: the data is complete and flushed, the target still old. A
    // failed status from the hook skips the rename and discards the temporary file.
    if (status && hooks.beforeRename) {
        status = hooks.beforeRename();
    }
    if (status && sys.Rename(temp.c_str(), target.c_str()) != 0) {
        status = Status::Failure("rename " + temp + " to", target, errno);
    }
    if (!status) {
        ::unlink(temp.c_str());
        return status;
    }
    // Reached only after a successful rename, so a failed write leaves the caller's identity
    // unchanged.
    if (hooks.written != nullptr) {
        *hooks.written = FileIdentity::Of(written);
    }
    SyncDirectory(sys, dir);
    return status;
}

// Returns a descriptor the caller must close, or -1 with status set. O_NONBLOCK keeps the open
// from waiting on a pipe without a writer. The type is checked on the open descriptor, not the
// path, so it concerns the very file that will be read.
int OpenRegularFile(const std::string& path, Status& status) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        status = Status::Failure("open", path, errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        status = Status::Failure("open", path, errno);
    } else if (!S_ISREG(st.st_mode)) {
        status = Status::Failure("read", path, "it is not a regular file");
    } else {
        // Reads of a regular file do not block anyway; clear the flag for clarity.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    ::close(fd);
    return -1;
}

// Reads at most maxBytes. A longer file is not an error: the status is good, content holds the
// first maxBytes and complete is false. With maxBytes 10, a file of 10 bytes is complete, while
// one of 12 stops at 11 read and is cut to 10.
Status ReadFile(const std::string& path, std::size_t maxBytes, std::string& content,
                bool* complete) {
    content.clear();
    if (complete) {
        *complete = false;
    }
    Status status;
    const int fd = OpenRegularFile(path, status);
    if (fd < 0) {
        return status;
    }
    struct stat st {};
    // The extra byte leaves room for the read that finds the end, so a file of stable size needs
    // no growth. A reported size of 0 may still hide content, so reading starts with 4096 bytes.
    const std::size_t hint =
        ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096;
    // One byte past maxBytes tells a file of exactly maxBytes from a longer one.
    const std::size_t limit = maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1;
    content.resize(std::min(limit, hint));
    std::size_t got = 0;
    while (got < limit) {
        if (got == content.size()) {
            // Reached when the file is larger than the hint, for instance because it grew
            // meanwhile; doubling stops at limit.
            content.resize(std::min(limit, content.size() * 2));
        }
        const ssize_t n = ReadSome(fd, content.data() + got, content.size() - got);
        if (n < 0) {
            status = Status::Failure("read", path, errno);
            break;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    const bool longer = got > maxBytes;
    content.resize(std::min(got, maxBytes)); // a failed read keeps what came before it
    if (complete) {
        *complete = status.Ok() && !longer;
    }
    return status;
}

// Follows links. A missing path or anything but a regular file gives newMode unchanged.
mode_t ModeOf(const std::string& path, mode_t newMode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        return st.st_mode & 0777;
    }
    return newMode;
}

// Uses lstat so that a link is seen as a link, even one leading to a suitable folder. The
// permission bits must match exactly: stricter modes such as 0500 are refused like wider ones such
// as 0750.
Status CheckPrivateDirectory(const std::string& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        return Status::Failure("use the folder", dir, errno);
    }
    if (S_ISLNK(st.st_mode)) {
        return Status::Failure("use the folder", dir, "it is a symbolic link");
    }
    if (!S_ISDIR(st.st_mode)) {
        return Status::Failure("use the folder", dir, ENOTDIR);
    }
    if (st.st_uid != ::geteuid()) {
        return Status::Failure("use the folder", dir, "it belongs to another user");
    }
    if ((st.st_mode & 0777) != NewDirectoryMode) {
        return Status::Failure("use the folder", dir, "its mode is not 0700");
    }
    return Status();
}

// MakeDirectories accepts a folder that already exists, whatever its owner or mode, so the check
// follows in every case, including for a folder just made, whose mode the umask may have narrowed.
Status MakePrivateDirectory(const std::string& dir) {
    if (Status s = MakeDirectories(dir); !s) {
        return s;
    }
    return CheckPrivateDirectory(dir);
}

} // namespace mildas::files
