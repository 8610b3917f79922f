#include "platform/mapped_file.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

namespace mildas::files {

bool IsLocalFileSystem(long type) noexcept {
    // Types from linux/magic.h (and ZFS's own) of file systems on a local
    // device or in memory. A type missing here is only read, never mapped.
    switch (static_cast<std::uint32_t>(type)) {
    case 0xEF53u:     // ext2, ext3, ext4
    case 0x58465342u: // XFS
    case 0x9123683Eu: // Btrfs
    case 0xF2F52010u: // F2FS
    case 0x2FC12FC1u: // ZFS
    case 0xCA451A4Eu: // bcachefs
    case 0x3153464Au: // JFS
    case 0x52654973u: // ReiserFS
    case 0x3434u:     // NILFS
    case 0x01021994u: // tmpfs
    case 0x858458F6u: // ramfs
    case 0x794C7630u: // overlayfs
    case 0x4D44u:     // FAT
    case 0x2011BAB0u: // exFAT
    case 0x5346544Eu: // NTFS
    case 0x482Bu:     // HFS+
    case 0x9660u:     // ISO 9660
    case 0x15013346u: // UDF
    case 0x73717368u: // SquashFS
    case 0xE0F5E1E2u: // EROFS
        return true;
    default:
        return false;
    }
}

bool MayMap(int fd, const struct stat& st) noexcept {
    if (!S_ISREG(st.st_mode)) {
        return false;
    }
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && IsLocalFileSystem(static_cast<long>(fs.f_type));
}

namespace {

std::size_t PageSize() noexcept {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

} // namespace

MappedRegion MappedRegion::Map(int fd, off_t offset, std::size_t length) noexcept {
    MappedRegion r;
    if (length == 0 || offset < 0) {
        return r;
    }
    const std::size_t page = PageSize();
    const off_t aligned = offset & ~static_cast<off_t>(page - 1);
    const auto lead = static_cast<std::size_t>(offset - aligned);
    void* map = ::mmap(nullptr, length + lead, PROT_READ, MAP_PRIVATE, fd, aligned);
    if (map == MAP_FAILED) {
        return r;
    }
    r.map_ = map;
    r.mapSize_ = length + lead;
    r.data_ = static_cast<const unsigned char*>(map) + lead;
    r.size_ = length;
    return r;
}

MappedRegion::~MappedRegion() {
    if (map_ != nullptr) {
        ::munmap(map_, mapSize_);
    }
}

MappedRegion::MappedRegion(MappedRegion&& other) noexcept
    : map_(std::exchange(other.map_, nullptr)), mapSize_(std::exchange(other.mapSize_, 0)),
      data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedRegion& MappedRegion::operator=(MappedRegion&& other) noexcept {
    std::swap(map_, other.map_);
    std::swap(mapSize_, other.mapSize_);
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
}

void MappedRegion::Release(const unsigned char* from, std::size_t n) const noexcept {
    const std::uintptr_t page = PageSize();
    const auto lo = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
    const auto hi = (reinterpret_cast<std::uintptr_t>(from) + n) & ~(page - 1);
    if (map_ != nullptr && hi > lo) {
        ::madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_DONTNEED);
    }
}

namespace {

// The guarded read running on this thread, if any.
struct Guard {
    const char* begin;
    const char* end;
    sigjmp_buf env;
};

// Initial-exec TLS: read in a signal handler, it must never be allocated
// lazily.
thread_local Guard* tGuard __attribute__((tls_model("initial-exec"))) = nullptr;

std::atomic<unsigned long> gCutShort{0};
static_assert(std::atomic<unsigned long>::is_always_lock_free, "counted in a signal handler");

// The SIGBUS action before ours, to which every other SIGBUS goes.
struct sigaction gPrevious {};

void PassOn(int sig, siginfo_t* info, void* context) {
    if ((gPrevious.sa_flags & SA_SIGINFO) != 0) {
        gPrevious.sa_sigaction(sig, info, context);
        return;
    }
    if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
        gPrevious.sa_handler(sig);
        return;
    }
    const bool sent = info == nullptr || info->si_code <= 0; // by kill() and the like
    if (gPrevious.sa_handler == SIG_IGN && sent) {
        return;
    }
    // The default action. A fault recurs when the handler returns, now with
    // the default action (an ignored fault cannot be ignored either); a sent
    // signal is raised again.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    if (sent) {
        ::raise(sig);
    }
}

void OnSigbus(int sig, siginfo_t* info, void* context) {
    Guard* g = tGuard;
    if (g != nullptr && info != nullptr && info->si_code > 0) {
        const auto* at = static_cast<const char*>(info->si_addr);
        if (at >= g->begin && at < g->end) {
            tGuard = nullptr;
            gCutShort.fetch_add(1, std::memory_order_relaxed);
            // SA_NODEFER left SIGBUS unblocked: no signal mask to restore.
            siglongjmp(g->env, 1);
        }
    }
    PassOn(sig, info, context);
}

bool Ours(const struct sigaction& a) noexcept {
    return (a.sa_flags & SA_SIGINFO) != 0 && a.sa_sigaction == OnSigbus;
}

// Installs the handler once. Ours must still be the one in place when a
// read begins: a handler set later in front of it would not know the guard.
// A sanitizer that keeps SIGBUS for itself ignores the request and still
// reports success, so the action is read back.
bool Installed() {
    static const bool installed = [] {
        // The earlier action is read before ours is set, so that a SIGBUS
        // on another thread never finds it half written.
        ::sigaction(SIGBUS, nullptr, &gPrevious);
        struct sigaction sa {};
        sa.sa_sigaction = OnSigbus;
        sa.sa_flags = SA_SIGINFO | SA_NODEFER | SA_RESTART;
        sigemptyset(&sa.sa_mask);
        return ::sigaction(SIGBUS, &sa, nullptr) == 0;
    }();
    struct sigaction now {};
    return installed && ::sigaction(SIGBUS, nullptr, &now) == 0 && Ours(now);
}

} // namespace

unsigned long CutShortReads() noexcept {
    return gCutShort.load(std::memory_order_relaxed);
}

bool ReadGuarded(const void* begin, std::size_t size, void (*fn)(void* context), void* context) {
    if (!Installed()) {
        return false;
    }
    Guard g;
    g.begin = static_cast<const char*>(begin);
    g.end = g.begin + size;
    if (sigsetjmp(g.env, 0) != 0) {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        return false;
    }
    tGuard = &g;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    fn(context);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tGuard = nullptr;
    return true;
}

} // namespace mildas::files
