#pragma once
// Read-only memory maps of files, and reads of them that survive the file
// shrinking underneath: a page past the new end raises SIGBUS, which a
// guarded read turns into a false result instead of a crash.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace mildas::files {

// Whether a file system of this type (statfs f_type) keeps its files on a
// local device, so that a map of them is safe and cheap. Network and FUSE
// file systems, and any type not known here, are not: their files are read.
bool IsLocalFileSystem(long type) noexcept;

// Whether the open file may be mapped: a regular file on a local file system.
bool MayMap(int fd, const struct stat& st) noexcept;

// A private read-only map of bytes [offset, offset + length) of a file,
// removed when its owner goes. The map itself starts on a page boundary at
// or before offset.
class MappedRegion final {
  public:
    MappedRegion() noexcept = default;
    // An empty region when the map fails or length is 0.
    static MappedRegion Map(int fd, off_t offset, std::size_t length) noexcept;

    ~MappedRegion();
    MappedRegion(MappedRegion&& other) noexcept;
    MappedRegion& operator=(MappedRegion&& other) noexcept;
    MappedRegion(const MappedRegion&) = delete;
    MappedRegion& operator=(const MappedRegion&) = delete;

    explicit operator bool() const noexcept { return map_ != nullptr; }
    // The bytes asked for: offset is data()[0].
    const unsigned char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    // The whole map, from its page boundary.
    const void* mapBegin() const noexcept { return map_; }
    std::size_t mapSize() const noexcept { return mapSize_; }

    // Gives up the resident pages that lie wholly inside [from, from + n):
    // the bytes stay readable and are read from the file again if touched.
    void Release(const unsigned char* from, std::size_t n) const noexcept;

  private:
    void* map_ = nullptr;
    std::size_t mapSize_ = 0;
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Runs fn(context) on this thread. A SIGBUS raised by a read of the memory
// [begin, begin + size) while fn runs (the mapped file was cut short) leaves
// fn at once by siglongjmp, and the result is false; otherwise true. Every
// other SIGBUS goes to the handler there was before. fn, and all it calls
// while it may fault, must hold only trivially destructible automatic
// objects: none of their destructors would run. Calls do not nest. False,
// without running fn, when the guard's handler cannot be installed or
// another SIGBUS handler has been set in front of it since.
bool ReadGuarded(const void* begin, std::size_t size, void (*fn)(void* context), void* context);

// The number of guarded reads that a SIGBUS has ended in this process.
unsigned long CutShortReads() noexcept;

} // namespace mildas::files
