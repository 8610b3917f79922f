#include "converter/converter.h"

#include "converter/record.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace milcnv {

namespace {

constexpr std::size_t BackupBlockBytes = 2048;
constexpr std::size_t StreamBufferBytes = 64 * 1024;

// Opens the catalogue for reading. It is opened for writing as well so that a
// read-only or locked catalogue, which could not be replaced, stops the run
// before anything is written. Only a regular file is taken.
int OpenCatalogue(FileOps& ops, const std::string& path, struct stat& st) {
    const int fd = OpenFile(ops, path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ops.Close(fd);
        return -1;
    }
    return fd;
}

// The backup and the new catalogue take the catalogue's permissions: both
// hold the same documents.
int CreateFile(FileOps& ops, const std::string& path, const struct stat& catalogue) {
    return CreateFresh(ops, path.c_str(), catalogue.st_mode & 0777);
}

class BufferedReader final {
  public:
    BufferedReader(FileOps& ops, int fd) : ops_(ops), fd_(fd), buffer_(StreamBufferBytes) {}

    // Exactly size bytes, or false at an error or an early end of the file.
    bool ReadExact(unsigned char* out, std::size_t size) {
        while (size > 0) {
            if (pos_ == end_) {
                const ssize_t n = ReadSome(ops_, fd_, buffer_.data(), buffer_.size());
                if (n <= 0) {
                    return false;
                }
                pos_ = 0;
                end_ = static_cast<std::size_t>(n);
            }
            const std::size_t take = std::min(size, end_ - pos_);
            std::copy_n(buffer_.data() + pos_, take, out);
            pos_ += take;
            out += take;
            size -= take;
        }
        return true;
    }

  private:
    FileOps& ops_;
    int fd_;
    std::vector<unsigned char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

class BufferedWriter final {
  public:
    BufferedWriter(FileOps& ops, int fd) : ops_(ops), fd_(fd) {
        buffer_.reserve(StreamBufferBytes);
    }

    bool Put(const unsigned char* data, std::size_t size) {
        if (buffer_.size() + size > StreamBufferBytes && !Flush()) {
            return false;
        }
        buffer_.insert(buffer_.end(), data, data + size);
        return true;
    }

    bool Flush() {
        const bool ok = WriteBlock(ops_, fd_, buffer_.data(), buffer_.size());
        buffer_.clear();
        return ok;
    }

  private:
    FileOps& ops_;
    int fd_;
    std::vector<unsigned char> buffer_;
};

int Int16(const unsigned char (&bytes)[2]) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
}

bool CopyBody(BufferedReader& in, BufferedWriter& out) {
    unsigned char count[2];
    if (!in.ReadExact(count, 2) || !out.Put(count, 2)) {
        return false;
    }
    const int folders = Int16(count);
    unsigned char name[FolderNameBytes];
    for (int i = 0; i < folders; ++i) {
        if (!in.ReadExact(name, sizeof name) || !out.Put(name, sizeof name)) {
            return false;
        }
    }
    OldRecord old;
    for (int i = 0; i < folders; ++i) {
        if (!in.ReadExact(count, 2) || !out.Put(count, 2)) {
            return false;
        }
        const int entries = Int16(count); // a negative count is kept and has no records
        for (int n = 0; n < entries; ++n) {
            if (!in.ReadExact(old.data(), old.size())) {
                return false;
            }
            const NewRecord record = ConvertRecord(old);
            if (!out.Put(record.data(), record.size())) {
                return false;
            }
        }
    }
    return out.Flush();
}

} // namespace

std::string FileIn(std::string_view dir, std::string_view name) {
    std::string path(dir);
    path += '/';
    path += name;
    return path;
}

bool CopyBackup(FileOps& ops, const std::string& from, const std::string& to) {
    struct stat st {};
    Fd in(ops, OpenCatalogue(ops, from, st));
    if (!in.IsOpen()) {
        return false;
    }
    Fd out(ops, CreateFile(ops, to, st));
    if (!out.IsOpen()) {
        return false;
    }
    unsigned char block[BackupBlockBytes];
    for (;;) {
        const ssize_t n = ReadSome(ops, in.Get(), block, sizeof block);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        // A write that stores fewer bytes than were read (a full disk, a file
        // size limit) leaves a partial backup. Going on would replace the
        // catalogue while its only copy is incomplete, so it fails the backup.
        if (!WriteBlock(ops, out.Get(), block, static_cast<std::size_t>(n))) {
            return false;
        }
    }
    const bool synced = SyncFile(ops, out.Get());
    const bool outClosed = out.Close();
    const bool inClosed = in.Close();
    return synced && outClosed && inClosed;
}

bool WriteConverted(FileOps& ops, const std::string& from, const std::string& to) {
    struct stat st {};
    Fd in(ops, OpenCatalogue(ops, from, st));
    if (!in.IsOpen()) {
        return false;
    }
    Fd out(ops, CreateFile(ops, to, st));
    if (!out.IsOpen()) {
        return false;
    }

    BufferedReader reader(ops, in.Get());
    BufferedWriter writer(ops, out.Get());
    const bool written = CopyBody(reader, writer) && SyncFile(ops, out.Get());
    const bool outClosed = out.Close();
    const bool inClosed = in.Close();
    return written && outClosed && inClosed;
}

Outcome ConvertCatalogue(FileOps& ops, std::string_view dir) {
    const std::string dat = FileIn(dir, "MILDAS.DAT");
    const std::string v02 = FileIn(dir, "MILDAS.V02");
    const std::string fresh = FileIn(dir, "MILDAS.NEW");

    if (!CopyBackup(ops, dat, v02)) {
        return Outcome::BackupFailed;
    }
    if (!WriteConverted(ops, dat, fresh)) {
        return Outcome::ConversionFailed;
    }
    // MILDAS.NEW is on disk; renaming it over MILDAS.DAT replaces the
    // catalogue in one step. Deleting MILDAS.DAT first would leave no
    // catalogue at all whenever the rename then failed; this way a failed
    // rename leaves the old catalogue in place.
    if (ops.Rename(fresh.c_str(), dat.c_str()) != 0) {
        return Outcome::ConversionFailed;
    }
    // Makes the rename itself durable. The new catalogue is already in place,
    // so a failure here is not a failed conversion.
    const Fd directory(ops,
                       OpenFile(ops, FileIn(dir, "").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.IsOpen()) {
        SyncFile(ops, directory.Get());
    }
    return Outcome::Converted;
}

} // namespace milcnv
