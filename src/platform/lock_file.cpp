/*
 * Takes, inspects and removes lock files whose text names their holder. Acquire creates the file
 * exclusively; if one is already there, ReadHolder parses it and IsStale decides whether its
 * process has ended, in which case the file is removed and creation tried again. The object
 * remembers the path, device, inode and text of the file it made, and Release deletes only a file
 * that matches them. A path_ that is not empty is what marks the lock as held.
 */
#include "platform/lock_file.h"

#include "platform/fd_io.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace mildas::files {

namespace {

// Bounds what is read of a lock file, whoever wrote it; ReadHolder parses no further than this.
constexpr std::size_t MaxLockBytes = 4096;

// Gives "/a" for "/a/x.lock", "/" for "/x.lock" and "." for "x.lock". The root needs its own case
// because the part before its slash is empty.
std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Falls back to text such as "uid 1000" when the user has no entry or the lookup fails, so the
// result is never an error.
std::string UserNameOf(uid_t uid) {
    passwd pw{};
    passwd* found = nullptr;
    std::string buf(4096, '\0');
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return "uid " + std::to_string(uid);
}

// The first line of a small file under /proc, without its line end.
std::string ReadLine(const char* path) {
    const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return {};
    }
    char buf[256];
    const ssize_t n = ReadFull(fd.get(), buf, sizeof buf - 1);
    if (n <= 0) {
        return {};
    }
    std::string line(buf, static_cast<std::size_t>(n));
    if (const std::size_t end = line.find_first_of("\r\n"); end != std::string::npos) {
        line.resize(end);
    }
    return line;
}

std::string BootId() {
    return ReadLine("/proc/sys/kernel/random/boot_id");
}

// The start time of process pid in clock ticks since boot (field 22 of
// /proc/PID/stat); 0 when it cannot be read.
unsigned long long StartTicks(long long pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return 0;
    }
    char buf[1024];
    const ssize_t n = ReadFull(fd.get(), buf, sizeof buf - 1);
    if (n <= 0) {
        return 0;
    }
    const std::string_view stat(buf, static_cast<std::size_t>(n));
    // The command name stands in parentheses and may hold anything: the
    // fields are counted from its last closing parenthesis, field 3 first.
    std::size_t at = stat.rfind(')');
    if (at == std::string_view::npos) {
        return 0;
    }
    // Each pass moves to the next space: the first lands before field 3, the twentieth before
    // field 22. Running out of spaces ends the loop early and yields 0.
    for (int field = 2; field < 22 && at != std::string_view::npos; ++field) {
        at = stat.find(' ', at + 1);
    }
    if (at == std::string_view::npos) {
        return 0;
    }
    // The copy gives strtoull a terminated string; 24 characters hold any 64-bit number, and
    // parsing stops at the space after it.
    const std::string rest(stat.substr(at + 1, 24));
    return std::strtoull(rest.c_str(), nullptr, 10);
}

std::string NowText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[40];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// Splits at the first '=' only, so "host=a=b" gives the host "a=b". Lines without '=' and unknown
// keys are skipped, a repeated key takes its last value, and a last line without a line end still
// counts.
void Parse(std::string_view text, LockHolder& holder) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, eq);
        const std::string value(line.substr(eq + 1));
        if (key == "user") {
            holder.user = value;
        } else if (key == "host") {
            holder.host = value;
        } else if (key == "pid") {
            holder.pid = std::strtoll(value.c_str(), nullptr, 10);
        } else if (key == "started") {
            holder.started = value;
        } else if (key == "boot") {
            holder.bootId = value;
        } else if (key == "ticks") {
            holder.startTicks = std::strtoull(value.c_str(), nullptr, 10);
        }
    }
    // A pid that is not a number parses as 0 and so leaves the holder unreadable. IsStale needs
    // both host and pid to judge anything.
    holder.readable = !holder.host.empty() && holder.pid > 0;
}

} // namespace

std::string LockHolder::Describe() const {
    if (!readable) {
        return "a lock file of " + UserNameOf(fileOwner) + " that does not say who holds it";
    }
    std::string text = "user " + (user.empty() ? UserNameOf(fileOwner) : user) + " on " + host +
                       ", process " + std::to_string(pid);
    if (!started.empty()) {
        text += ", since " + started;
    }
    return text;
}

std::string LockFile::HostName() {
    // Zeroed and passed one byte short, so the name is terminated even if gethostname cuts it.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

// The boot and ticks lines are left out when /proc does not give them; IsStale then takes any
// living process with the recorded pid for the holder.
std::string LockFile::OwnText() {
    const long long pid = ::getpid();
    std::string text = "user=" + UserNameOf(::geteuid()) + "\nhost=" + HostName() +
                       "\npid=" + std::to_string(pid) + "\nstarted=" + NowText() + "\n";
    if (const std::string boot = BootId(); !boot.empty()) {
        text += "boot=" + boot + "\n";
    }
    if (const unsigned long long ticks = StartTicks(pid); ticks != 0) {
        text += "ticks=" + std::to_string(ticks) + "\n";
    }
    return text;
}

bool LockFile::ReadHolder(const std::string& lockPath, LockHolder& holder) {
    holder = LockHolder();
    struct stat st {};
    if (::lstat(lockPath.c_str(), &st) != 0) {
        return false;
    }
    // Kept even if the file cannot be read, so Describe can still name its owner.
    holder.fileOwner = st.st_uid;
    // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps a FIFO from blocking the
    // open. The fstat then checks the file actually opened, which may not be the one lstat saw.
    const UniqueFd fd(::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        return true; // there, but it says nothing we can read
    }
    std::string text(MaxLockBytes, '\0');
    const ssize_t n = ReadFull(fd.get(), text.data(), text.size());
    // A failed read leaves the text empty, which Parse turns into an unreadable holder.
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    Parse(text, holder);
    return true;
}

// Leans towards "not stale": an unreadable holder, another host or a start time that cannot be
// read all give false.
bool LockFile::IsStale(const LockHolder& holder) {
    if (!holder.readable || holder.host != HostName()) {
        return false;
    }
    const std::string boot = BootId();
    // Comes before the pid test because process ids are handed out anew after a restart. Both ids
    // must be known for a difference to mean anything.
    if (!holder.bootId.empty() && !boot.empty() && holder.bootId != boot) {
        return true; // taken before this host last started
    }
    // The cast back and forth rejects numbers pid_t cannot hold: with 32 bits, 4294967301 would
    // become 5 and probe an unrelated process. Signal 0 only tests for existence, and EPERM means
    // the process exists but belongs to someone else.
    if (holder.pid > 0 && static_cast<long long>(static_cast<pid_t>(holder.pid)) == holder.pid &&
        (::kill(static_cast<pid_t>(holder.pid), 0) == 0 || errno == EPERM)) {
        // A process of that id lives; it is the holder unless it started at
        // another time than the one the lock recorded.
        if (holder.startTicks == 0 || holder.bootId.empty()) {
            return false;
        }
        const unsigned long long ticks = StartTicks(holder.pid);
        // With 5000 recorded and 9000 read now, the pid has passed to a later process and the lock
        // is stale.
        return ticks != 0 && ticks != holder.startTicks;
    }
    return true;
}

LockFile::LockFile(LockFile&& other) noexcept
    : path_(std::move(other.path_)), device_(other.device_), inode_(other.inode_),
      text_(std::move(other.text_)), holder_(std::move(other.holder_)),
      cause_(std::move(other.cause_)) {
    // A moved-from string has no promised content, so it is cleared explicitly; otherwise the
    // other object's destructor could release the lock that now belongs here.
    other.path_.clear();
}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
    if (this != &other) {
        // The lock held so far must go first, as its path is overwritten next and its file would
        // then stay behind.
        Release();
        path_ = std::move(other.path_);
        other.path_.clear();
        device_ = other.device_;
        inode_ = other.inode_;
        text_ = std::move(other.text_);
        holder_ = std::move(other.holder_);
        cause_ = std::move(other.cause_);
    }
    return *this;
}

LockState LockFile::Acquire(const std::string& lockPath) {
    Release();
    holder_ = LockHolder();
    cause_ = Status();
    bool tookOver = false;
    bool madeFolder = false;
    // Each pass tries to create the file, and the obstacles that may clear up lead to another
    // pass: a missing folder, a file that vanished, a stale lock. The limit keeps a file that
    // changes constantly from holding the caller here.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // O_EXCL with O_CREAT never follows a link, whoever planted it.
        const int fd = ::open(lockPath.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, NewFileMode);
        if (fd >= 0) {
            const UniqueFd owned(fd);
            const std::string text = OwnText();
            struct stat st {};
            if (!WriteFull(fd, text.data(), text.size()) || ::fstat(fd, &st) != 0) {
                // The cause is built before the unlink, which could change errno. The half-made
                // file is removed so that it does not block later attempts.
                cause_ = Status::Failure("write the lock file", lockPath, errno);
                ::unlink(lockPath.c_str());
                return LockState::Failed;
            }
            // Set only once the text is written and the identity known, since a path here makes
            // Held true and Release act.
            path_ = lockPath;
            text_ = text;
            device_ = static_cast<std::uint64_t>(st.st_dev);
            inode_ = static_cast<std::uint64_t>(st.st_ino);
            return tookOver ? LockState::TakenOver : LockState::Taken;
        }
        // The folder is made once at most; a second ENOENT falls through to the failure below.
        if (errno == ENOENT && !madeFolder) {
            madeFolder = true;
            if (Status made = MakeDirectories(DirectoryOf(lockPath)); !made) {
                cause_ = std::move(made);
                return LockState::Failed;
            }
            continue;
        }
        if (errno != EEXIST) {
            cause_ = Status::Failure("create the lock file", lockPath, errno);
            return LockState::Failed;
        }
        struct stat st {};
        if (::lstat(lockPath.c_str(), &st) != 0) {
            continue; // removed meanwhile: try again
        }
        if (!S_ISREG(st.st_mode)) {
            cause_ = Status::Failure("use the lock file", lockPath,
                                     S_ISLNK(st.st_mode)
                                         ? "it is a symbolic link of " + UserNameOf(st.st_uid)
                                         : std::string("it is not a regular file"));
            return LockState::Failed;
        }
        if (!ReadHolder(lockPath, holder_)) {
            continue;
        }
        if (!holder_.readable || holder_.host != HostName()) {
            return LockState::HeldElsewhere;
        }
        if (!IsStale(holder_)) {
            return LockState::HeldHere;
        }
        // Stale: remove it, unless another process has replaced it meanwhile.
        struct stat now {};
        // Device and inode are compared with those seen before the holder was read, so a lock
        // known to be a different file is left alone and judged on the next pass. A file that has
        // already gone is no error either.
        if (::lstat(lockPath.c_str(), &now) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino && ::unlink(lockPath.c_str()) != 0) {
            cause_ = Status::Failure("remove the stale lock file", lockPath, errno);
            return LockState::Failed;
        }
        tookOver = true;
    }
    cause_ = Status::Failure("take the lock file", lockPath, "it keeps changing");
    return LockState::Failed;
}

// Compares identity and size first, then the whole content, and deletes only on a full match. The
// path is forgotten in any case, so a second call does nothing and Held turns false even if the
// file stays.
void LockFile::Release() noexcept {
    if (path_.empty()) {
        return;
    }
    // An inode number is soon used again: the content tells ours apart.
    const UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 &&
        static_cast<std::uint64_t>(st.st_dev) == device_ &&
        static_cast<std::uint64_t>(st.st_ino) == inode_ &&
        static_cast<std::size_t>(st.st_size) == text_.size()) {
        char buf[MaxLockBytes];
        const ssize_t n = ReadFull(fd.get(), buf, sizeof buf);
        if (n >= 0 && std::string_view(buf, static_cast<std::size_t>(n)) == text_) {
            ::unlink(path_.c_str());
        }
    }
    path_.clear();
}

} // namespace mildas::files
