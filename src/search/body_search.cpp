// The body test of files: opening and reading them, and the search of many
// files on a pool of threads, a large file split into parts searched side by
// side.

#include "search/body_search.h"

#include "platform/atomic_file.h"
#include "platform/fd_io.h"
#include "platform/mapped_file.h"
#include "platform/text.h"
#include "platform/unique_fd.h"
#include "search/body_scan.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace mildas::search {

namespace {

using files::UniqueFd;

// Documents are regular files: a FIFO would block the open for ever and a
// device may never end, so neither is opened for reading.
UniqueFd OpenForReading(const std::string& nativePath) {
    files::Status ignored;
    return UniqueFd(files::OpenRegularFile(nativePath, ignored));
}

// Reads at offset, advanced by what was read.
long ReadAt(int fd, char* buf, std::size_t n, off_t& offset) {
    const ssize_t r = files::PreadSome(fd, buf, n, offset);
    if (r > 0) {
        offset += r;
    }
    return static_cast<long>(r);
}

void ReleasePages(const detail::Byte* from, std::size_t n, void* region) {
    static_cast<const files::MappedRegion*>(region)->Release(from, n);
}

// Whether needles holds a folded one. Its scan keeps buffers of its own,
// which the guard of a mapped scan could not unwind: such bytes are read.
bool AnyFolded(const std::vector<detail::Needle>& needles) noexcept {
    return std::any_of(needles.begin(), needles.end(),
                       [](const detail::Needle& n) { return n.folded != nullptr; });
}

// A scan of mapped bytes, run under the guard against the file shrinking.
// All it holds is trivially destructible, as the guard requires.
struct MappedScan {
    detail::MemoryView view;
    const std::vector<detail::Needle>* needles = nullptr;
    detail::Pos first = 0, limit = 0;
    std::size_t blockSize = 0;
    detail::HitRecorder* recorder = nullptr;
    detail::Outcome outcome = detail::Outcome::None;
};

void RunMappedScan(void* context) {
    auto& s = *static_cast<MappedScan*>(context);
    s.outcome = detail::ScanMemory(s.view, *s.needles, s.blockSize, s.first, s.limit, s.recorder);
}

// The scan of the mapped bytes from `start` on, with candidate positions
// [first, limit) counted from there. False when the file was cut short while
// it was read, or when the needles are not scanned in place: then nothing is
// known and the bytes must be read.
bool ScanRegion(const files::MappedRegion& region, std::size_t start,
                const std::vector<detail::Needle>& needles, detail::Pos first, detail::Pos limit,
                std::size_t blockSize, detail::Outcome& outcome,
                detail::HitRecorder* recorder = nullptr) {
    if (AnyFolded(needles)) {
        return false;
    }
    MappedScan s;
    s.view.data = region.data() + start;
    s.view.size = region.size() - start;
    s.view.release = ReleasePages;
    s.view.context = const_cast<files::MappedRegion*>(&region);
    s.view.releaseStep = detail::kReleaseStep;
    s.needles = &needles;
    s.first = first;
    s.limit = limit;
    s.blockSize = blockSize;
    s.recorder = recorder;
    if (!files::ReadGuarded(region.mapBegin(), region.mapSize(), RunMappedScan, &s)) {
        if (recorder != nullptr) {
            recorder->Reset(); // the bytes are read again
        }
        return false;
    }
    outcome = s.outcome;
    return true;
}

// The map of a whole open file when the search should scan it in place,
// else an empty region. No madvise: measured over files in the page cache,
// MADV_SEQUENTIAL, MADV_HUGEPAGE and MAP_SHARED changed nothing,
// MADV_WILLNEED made 2 MiB files 24% slower, MAP_POPULATE a 400 MiB file 18%
// slower (and all of it resident), MADV_POPULATE_READ ahead of the scan was
// no faster and up to 15% slower. The pages passed are given back
// (MADV_DONTNEED) as the scan goes, at no cost measured.
files::MappedRegion MapForScan(int fd, const struct stat& st, off_t from,
                               const detail::Tuning& tuning) {
    if (st.st_size - from < static_cast<off_t>(std::min<std::size_t>(tuning.mapMin, INT64_MAX)) ||
        !files::MayMap(fd, st)) {
        return {};
    }
    return files::MappedRegion::Map(fd, from, static_cast<std::size_t>(st.st_size - from));
}

// The body test of an open file. known: its status when the caller has it;
// from: its position when known (a file just opened), else -1. A raised
// stop ends the reading at the next block (the file is then no hit).
bool SearchOpenFile(int fd, const std::vector<detail::Needle>& needles,
                    const detail::Tuning& tuning, const struct stat* known, off_t from,
                    const process::StopSignal* stop = nullptr,
                    detail::HitRecorder* recorder = nullptr) {
    using detail::Outcome;
    if (needles.empty()) {
        return false;
    }
    struct stat own {};
    const struct stat* st = known;
    if (st == nullptr && (tuning.mapMin != SIZE_MAX || from >= 0) && ::fstat(fd, &own) == 0) {
        st = &own;
    }
    const bool regular = st != nullptr && S_ISREG(st->st_mode);
    if (regular && tuning.mapMin != SIZE_MAX &&
        static_cast<std::uintmax_t>(st->st_size) >= tuning.mapMin) {
        if (from < 0) {
            from = ::lseek(fd, 0, SEEK_CUR);
        }
        if (from >= 0 && AnyFolded(needles)) {
            // Not scanned in place (ScanRegion): read at offsets instead,
            // which leaves the position where it was, as a map does.
            off_t offset = from;
            const detail::ReadFn read = [fd, &offset, stop](char* buf, std::size_t n) -> long {
                if (stop != nullptr && stop->Raised()) {
                    return -1;
                }
                return ReadAt(fd, buf, n, offset);
            };
            return detail::Scan(read, needles, tuning.blockSize, 0, detail::kOpen, recorder) ==
                   Outcome::Match;
        }
        Outcome outcome = Outcome::None;
        bool scanned = false;
        if (from >= 0) {
            const files::MappedRegion region = MapForScan(fd, *st, from, tuning);
            scanned = region && ScanRegion(region, 0, needles, 0, detail::kOpen, tuning.blockSize,
                                           outcome, recorder);
        }
        if (scanned) {
            return outcome == Outcome::Match;
        }
        // Not mapped, or changed while it was read: read from the start.
    }
    // A read that reaches the size the file had ends it, without one more
    // read to see the end.
    const off_t left = regular && from >= 0 ? st->st_size - from : -1;
    off_t total = 0;
    const detail::ReadFn read = [fd, left, &total, stop](char* buf, std::size_t n) -> long {
        if (left >= 0 && total >= left) {
            return 0;
        }
        if (stop != nullptr && stop->Raised()) {
            return -1;
        }
        const ssize_t r = files::ReadSome(fd, buf, n);
        total += r > 0 ? r : 0;
        return static_cast<long>(r);
    };
    return detail::Scan(read, needles, tuning.blockSize, 0, detail::kOpen, recorder) ==
           Outcome::Match;
}

// One part of a file searched on its own: bytes from `start`, candidate
// positions [first, limit) counted from start. A part other than the first
// starts one byte early, on a byte below 0x40: that byte is neither a lead
// nor a trail byte of code page 932, nor part of a UTF-8 character, so the
// character state is known at the part's first candidate.
struct Part {
    off_t start = 0;
    detail::Pos first = 0;
    detail::Pos limit = 0;
};

// How far back from a nominal part boundary a byte below 0x40 is looked for;
// without one the boundary is dropped and the parts on both sides merge.
constexpr off_t kSyncWindow = 64 * 1024;

std::vector<Part> SplitFile(int fd, off_t size, std::size_t partSize) {
    std::vector<off_t> starts{0}; // the first candidate of each part
    std::array<char, 4096> window{};
    for (off_t nominal = static_cast<off_t>(partSize); nominal < size;
         nominal += static_cast<off_t>(partSize)) {
        const off_t floor = std::max(starts.back(), nominal - kSyncWindow);
        off_t found = -1;
        for (off_t hi = nominal; hi > floor && found < 0;) {
            const off_t lo = std::max(floor, hi - static_cast<off_t>(window.size()));
            off_t at = lo;
            const long got = ReadAt(fd, window.data(), static_cast<std::size_t>(hi - lo), at);
            if (got != hi - lo) {
                break;
            }
            for (long k = got; k > 0; --k) {
                if (static_cast<unsigned char>(window[static_cast<std::size_t>(k - 1)]) < 0x40) {
                    found = lo + k - 1;
                    break;
                }
            }
            hi = lo;
        }
        if (found >= 0) {
            starts.push_back(found + 1);
        }
    }
    std::vector<Part> parts;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        Part p;
        p.start = k == 0 ? 0 : starts[k] - 1;
        p.first = k == 0 ? 0 : 1;
        p.limit = k + 1 < starts.size() ? static_cast<detail::Pos>(starts[k + 1] - p.start)
                                        : detail::kOpen;
        parts.push_back(p);
    }
    return parts;
}

// A file searched in parts by several threads. The file's answer is that of
// the first part, in file order, with an outcome: a match there counts only
// because every part before it holds neither a match nor a 0x1A.
struct SplitWork {
    std::size_t index = 0;
    std::string path;
    UniqueFd fd{-1};
    files::MappedRegion region; // the whole file, when it is scanned in place
    std::vector<Part> parts;
    std::vector<detail::Outcome> outcomes;
    // Located hits: a part's match, or the line breaks of a part without one.
    std::vector<std::optional<Snippet>> wheres;
    std::vector<int> breaks;
    std::atomic<std::size_t> decidedAt{SIZE_MAX}; // lowest part with an outcome
    std::atomic<std::size_t> left{0};             // parts not yet finished
};

// The further test of a file as run asks for it, given the raw answer.
BodyHit FurtherTest(const BodyRun& run, const std::string& path, const BodyPattern& pattern,
                    BodyHit hit) {
    if (run.located && run.locatingTest) {
        run.locatingTest(path, pattern, hit);
    } else if (run.alsoTest) {
        hit.found = run.alsoTest(path, pattern, hit.found);
    }
    if (!run.located) {
        hit.where.reset();
    }
    return hit;
}

// Set on the threads of a FileSearch: files opened there by a further test
// are read, not mapped, as the search's own whole files are.
thread_local bool tOnWorker = false;

// The search of several files by a pool of threads. Parts of split files go
// before whole files, so that the threads finish a large file together.
class FileSearch final {
  public:
    FileSearch(const std::vector<std::string>& paths, const BodyPattern& pattern,
               const BodyRun& run, const detail::Tuning& tuning)
        : paths_(paths), pattern_(pattern), run_(run), tuning_(tuning), hit_(paths.size(), 0) {}

    std::vector<bool> run(unsigned threads, const Progress& progress) {
        const int total = static_cast<int>(paths_.size());
        {
            std::vector<std::jthread> workers;
            workers.reserve(threads);
            for (unsigned t = 0; t < threads; ++t) {
                workers.emplace_back([this] { work(); });
            }
            // The caller's thread waits and reports progress, so that the
            // callback never runs on a worker.
            std::unique_lock lock(mutex_);
            int reported = -1;
            while (done_ < total && !failure_ && !stopped()) {
                doneChanged_.wait_for(lock, std::chrono::milliseconds(kStopCheckMs));
                if (progress && done_ != reported && done_ < total) {
                    reported = done_;
                    lock.unlock();
                    progress(reported, total);
                    lock.lock();
                }
            }
        } // workers joined here
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        if (progress) {
            progress(done_, total);
        }
        return std::vector<bool>(hit_.begin(), hit_.end());
    }

  private:
    // How often the waiting caller and idle workers look at the stop signal.
    static constexpr int kStopCheckMs = 10;

    bool stopped() const noexcept { return run_.stop != nullptr && run_.stop->Raised(); }

    struct PartJob {
        std::shared_ptr<SplitWork> file;
        std::size_t part = 0;
    };

    void work() {
        tOnWorker = true;
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stopped()) {
                return; // parts and files left are no hits
            }
            if (!parts_.empty()) {
                const PartJob job = parts_.front();
                parts_.pop_front();
                lock.unlock();
                guarded([&] { runPart(job); });
                lock.lock();
            } else if (nextFile_ < paths_.size()) {
                const std::size_t i = nextFile_++;
                ++opening_;
                lock.unlock();
                guarded([&] { startFile(i); });
                lock.lock();
            } else if (opening_ > 0) {
                // A file being opened may still be split into parts.
                workChanged_.wait_for(lock, std::chrono::milliseconds(kStopCheckMs));
            } else {
                return;
            }
        }
    }

    template <class F> void guarded(F&& f) {
        try {
            f();
        } catch (...) {
            {
                const std::lock_guard lock(mutex_);
                if (!failure_) {
                    failure_ = std::current_exception();
                }
            }
            doneChanged_.notify_one(); // the caller stops waiting for this file
        }
    }

    // Searches a file whole, or splits it and searches its first part.
    void startFile(std::size_t i) {
        // Leaves opening_ whatever happens below, waking the waiting workers.
        struct Opened {
            FileSearch& s;
            ~Opened() {
                {
                    const std::lock_guard lock(s.mutex_);
                    --s.opening_;
                }
                s.workChanged_.notify_all();
            }
        } opened{*this};

        if (run_.started) {
            run_.started(i);
        }
        UniqueFd fd = OpenForReading(paths_[i]);
        if (fd.get() < 0) {
            finish(i, false);
            return;
        }
        const std::size_t partSize = tuning_.partSize;
        struct stat st {};
        const bool stated = ::fstat(fd.get(), &st) == 0;
        if (partSize > 0 && stated && S_ISREG(st.st_mode) &&
            st.st_size >= 2 * static_cast<off_t>(partSize)) {
            std::vector<Part> parts = SplitFile(fd.get(), st.st_size, partSize);
            if (parts.size() > 1) {
                auto file = std::make_shared<SplitWork>();
                file->index = i;
                file->region = MapForScan(fd.get(), st, 0, tuning_);
                file->fd = std::move(fd);
                file->parts = std::move(parts);
                file->outcomes.assign(file->parts.size(), detail::Outcome::None);
                if (run_.located) {
                    file->wheres.resize(file->parts.size());
                    file->breaks.assign(file->parts.size(), 0);
                }
                file->left = file->parts.size();
                {
                    const std::lock_guard lock(mutex_);
                    for (std::size_t k = 1; k < file->parts.size(); ++k) {
                        parts_.push_back({file, k});
                    }
                }
                workChanged_.notify_all();
                runPart({file, 0});
                return;
            }
        }
        // Whole files are read: maps made and removed by several threads at
        // once cost more than the copies (each removal interrupts the other
        // threads' processors to flush their address translations).
        detail::Tuning whole = tuning_;
        whole.mapMin = SIZE_MAX;
        whole.blockSize = tuning_.poolBlockSize;
        std::optional<detail::HitRecorder> recorder;
        if (run_.located) {
            recorder.emplace(HitPlace::Unit::Line);
        }
        const bool found =
            SearchOpenFile(fd.get(), pattern_.needles(Forms::Both), whole, stated ? &st : nullptr,
                           0, run_.stop, recorder ? &*recorder : nullptr);
        if (stopped()) {
            return; // left unfinished: no hit
        }
        finish(i, found, found && recorder ? recorder->Take() : std::nullopt);
    }

    void runPart(const PartJob& job) {
        SplitWork& f = *job.file;
        const Part& part = f.parts[job.part];
        detail::Outcome outcome = detail::Outcome::None;
        if (job.part < f.decidedAt.load() && !stopped()) {
            const auto& needles = pattern_.needles(Forms::Both);
            const auto start = static_cast<std::size_t>(part.start);
            // A mapped part is scanned with the bytes before it as context,
            // for the snippet of a match near its start.
            const std::size_t context =
                run_.located && f.region ? std::min(start, detail::HitRecorder::kBefore) : 0;
            const auto shift = static_cast<detail::Pos>(context);
            std::optional<detail::HitRecorder> recorder;
            if (run_.located) {
                recorder.emplace(HitPlace::Unit::Line, part.first + shift, part.limit + shift);
            }
            detail::HitRecorder* const r = recorder ? &*recorder : nullptr;
            if (!f.region || !ScanRegion(f.region, start - context, needles, part.first + shift,
                                         part.limit + shift, tuning_.poolBlockSize, outcome, r)) {
                if (recorder) {
                    recorder.emplace(HitPlace::Unit::Line, part.first, part.limit);
                }
                outcome = readPart(f, job.part, r);
            }
            if (recorder) {
                if (outcome == detail::Outcome::Match) {
                    f.wheres[job.part] = recorder->Take();
                } else if (outcome == detail::Outcome::None) {
                    f.breaks[job.part] = recorder->Breaks();
                }
            }
            if (f.region) {
                // The part's pages are not needed again.
                const std::size_t end = std::min<std::size_t>(
                    f.region.size(), start + static_cast<std::size_t>(part.limit));
                f.region.Release(f.region.data() + start, end - start);
            }
        }
        if (outcome != detail::Outcome::None) {
            std::size_t seen = f.decidedAt.load();
            while (job.part < seen && !f.decidedAt.compare_exchange_weak(seen, job.part)) {
            }
        }
        f.outcomes[job.part] = outcome;
        if (f.left.fetch_sub(1) == 1) {
            bool found = false;
            std::optional<Snippet> where;
            int breaks = 0; // in the parts before the one that decides
            for (std::size_t k = 0; k < f.outcomes.size(); ++k) {
                if (f.outcomes[k] != detail::Outcome::None) {
                    found = f.outcomes[k] == detail::Outcome::Match;
                    if (found && run_.located && f.wheres[k]) {
                        where = std::move(f.wheres[k]);
                        where->place.number += breaks;
                    }
                    break;
                }
                breaks += run_.located ? f.breaks[k] : 0;
            }
            finish(f.index, found, std::move(where));
        }
    }

    // The part read with pread(2): a file that is not mapped, or one cut
    // short while it was.
    detail::Outcome readPart(SplitWork& f, std::size_t k, detail::HitRecorder* recorder) {
        const Part& part = f.parts[k];
        off_t offset = part.start;
        const int fd = f.fd.get();
        bool failed = false;
        const detail::ReadFn read = [&](char* buf, std::size_t n) -> long {
            // A part after one with an outcome is not needed any more.
            if (f.decidedAt.load(std::memory_order_relaxed) < k || stopped()) {
                return -1;
            }
            const long r = ReadAt(fd, buf, n, offset);
            failed = failed || r < 0;
            return r;
        };
        const detail::Outcome outcome =
            detail::Scan(read, pattern_.needles(Forms::Both), tuning_.poolBlockSize, part.first,
                         part.limit, recorder);
        // A read error ends reading there, as it does for a whole file.
        return failed && outcome == detail::Outcome::None ? detail::Outcome::End : outcome;
    }

    void finish(std::size_t i, bool found, std::optional<Snippet> where = std::nullopt) {
        BodyHit hit = FurtherTest(run_, paths_[i], pattern_, {found, std::move(where)});
        if (run_.finished) {
            run_.finished(i);
        }
        if (stopped()) {
            return; // the further test may have been cut short
        }
        if (hit.found && hit.where) {
            run_.located(i, std::move(*hit.where));
        }
        hit_[i] = hit.found ? 1 : 0;
        {
            const std::lock_guard lock(mutex_);
            ++done_;
        }
        doneChanged_.notify_one();
    }

    const std::vector<std::string>& paths_;
    const BodyPattern& pattern_;
    const BodyRun& run_;
    const detail::Tuning tuning_;
    std::vector<char> hit_;

    std::mutex mutex_;
    std::condition_variable workChanged_, doneChanged_;
    std::deque<PartJob> parts_;
    std::size_t nextFile_ = 0;
    int opening_ = 0;
    int done_ = 0;
    std::exception_ptr failure_;
};

} // namespace

bool detail::SearchFd(int fd, const BodyPattern& pattern, Forms forms, const Tuning& tuning) {
    return SearchOpenFile(fd, pattern.needles(forms), tuning, nullptr, -1);
}

bool SearchBodyFd(int fd, const BodyPattern& pattern, Forms forms) {
    detail::Tuning tuning;
    if (tOnWorker) {
        tuning.mapMin = SIZE_MAX;
        tuning.blockSize = tuning.poolBlockSize;
    }
    return detail::SearchFd(fd, pattern, forms, tuning);
}

BodyHit LocateBodyFd(int fd, const BodyPattern& pattern, Forms forms, HitPlace::Unit unit) {
    detail::Tuning tuning;
    if (tOnWorker) {
        tuning.mapMin = SIZE_MAX;
        tuning.blockSize = tuning.poolBlockSize;
    }
    detail::HitRecorder recorder(unit);
    BodyHit hit;
    hit.found = SearchOpenFile(fd, pattern.needles(forms), tuning, nullptr, -1, nullptr, &recorder);
    if (hit.found) {
        hit.where = recorder.Take();
    }
    return hit;
}

bool SearchBodyFile(const std::string& nativePath, const BodyPattern& pattern, Forms forms) {
    if (pattern.needles(forms).empty()) {
        return false;
    }
    const UniqueFd fd = OpenForReading(nativePath);
    return fd.get() >= 0 && SearchBodyFd(fd.get(), pattern, forms);
}

bool SearchText(std::string_view text, const BodyPattern& pattern, Forms forms) {
    if (!pattern.CanMatch()) {
        return false;
    }
    std::size_t at = 0;
    const detail::ReadFn read = [&](char* buf, std::size_t n) -> long {
        const std::size_t count = std::min(n, text.size() - at);
        std::memcpy(buf, text.data() + at, count);
        at += count;
        return static_cast<long>(count);
    };
    return detail::ScanStream(read, pattern, std::max<std::size_t>(text.size(), 1), forms);
}

bool SearchBody(std::string_view cp932Path, std::string_view pattern, bool matchCase) {
    return SearchBodyFile(text::ToUtf8(cp932Path), BodyPattern(pattern, matchCase));
}

std::vector<bool> detail::SearchFiles(const std::vector<std::string>& nativePaths,
                                      const BodyPattern& pattern, unsigned threads,
                                      const Progress& progress, const FileTest& alsoTest,
                                      const Tuning& tuning) {
    BodyRun run;
    run.threads = threads;
    run.progress = progress;
    run.alsoTest = alsoTest;
    return SearchFiles(nativePaths, pattern, run, tuning);
}

std::vector<bool> detail::SearchFiles(const std::vector<std::string>& nativePaths,
                                      const BodyPattern& pattern, const BodyRun& run,
                                      const Tuning& tuning) {
    const Progress& progress = run.progress;
    unsigned threads = run.threads;
    auto stopped = [&run] { return run.stop != nullptr && run.stop->Raised(); };
    const int total = static_cast<int>(nativePaths.size());
    if (!pattern.CanMatch()) {
        if (progress) {
            progress(total, total);
        }
        return std::vector<bool>(nativePaths.size(), false);
    }
    if (threads == 0) {
        threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    }
    if (threads <= 1) {
        std::vector<bool> hit(nativePaths.size(), false);
        for (int i = 0; i < total && !stopped(); ++i) {
            const std::string& path = nativePaths[static_cast<std::size_t>(i)];
            if (run.started) {
                run.started(static_cast<std::size_t>(i));
            }
            const UniqueFd fd = OpenForReading(path);
            std::optional<detail::HitRecorder> recorder;
            if (run.located) {
                recorder.emplace(HitPlace::Unit::Line);
            }
            BodyHit raw;
            raw.found = fd.get() >= 0 &&
                        SearchOpenFile(fd.get(), pattern.needles(Forms::Both), tuning, nullptr, 0,
                                       run.stop, recorder ? &*recorder : nullptr);
            if (raw.found && recorder) {
                raw.where = recorder->Take();
            }
            BodyHit found = FurtherTest(run, path, pattern, std::move(raw));
            if (run.finished) {
                run.finished(static_cast<std::size_t>(i));
            }
            if (stopped()) {
                break;
            }
            if (found.found && found.where) {
                run.located(static_cast<std::size_t>(i), std::move(*found.where));
            }
            hit[static_cast<std::size_t>(i)] = found.found;
            if (progress) {
                progress(i + 1, total);
            }
        }
        return hit;
    }
    return FileSearch(nativePaths, pattern, run, tuning).run(threads, progress);
}

std::vector<bool> detail::SearchFiles(const std::vector<std::string>& nativePaths,
                                      const BodyPattern& pattern, unsigned threads,
                                      const Progress& progress, const FileTest& alsoTest,
                                      std::size_t partSize) {
    Tuning tuning;
    tuning.partSize = partSize;
    return SearchFiles(nativePaths, pattern, threads, progress, alsoTest, tuning);
}

std::vector<bool> SearchBodyFiles(const std::vector<std::string>& nativePaths,
                                  const BodyPattern& pattern, unsigned threads,
                                  const Progress& progress, const FileTest& alsoTest) {
    return detail::SearchFiles(nativePaths, pattern, threads, progress, alsoTest, detail::Tuning{});
}

std::vector<bool> SearchBodyFiles(const std::vector<std::string>& nativePaths,
                                  const BodyPattern& pattern, const BodyRun& run) {
    return detail::SearchFiles(nativePaths, pattern, run, detail::Tuning{});
}

} // namespace mildas::search
