#pragma once
// The text test of record fields and the body test of document files.
//
// A body is read as lines: CR ends a line, CR LF ends it together, a lone LF
// is an ordinary byte, and reading stops at end of file or at the first 0x1A.
// The file is scanned block by block as raw bytes; no line or file is ever
// held whole in memory.

#include "platform/process.h"
#include "search/hit.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mildas::search {

// True when pattern occurs in text as a run of bytes. With matchCase off both
// are lower-cased first as code page 932 text (single-byte A-Z only). An empty
// pattern never matches.
bool MatchText(std::string_view text, std::string_view pattern, bool matchCase);

namespace detail {

// A run of non-ASCII bytes that is well-formed UTF-8 is taken for UTF-8 text
// when it holds at least this many characters of three or four bytes
// (measured on Japanese manual pages in code page 932, whole and with
// half-width katakana: no such run there holds two; see
// bench/search/cp932_in_utf8.py).
constexpr int kUtf8TextWideChars = 2;

// How the bytes of a body are folded before they are compared.
enum class Fold : unsigned char {
    None,  // bytes as they stand
    Cp932, // A-Z lowered unless it is the trail byte of a double-byte character
    Ascii, // every A-Z lowered (the UTF-8 form of the search text)
};

struct FoldForm; // body_fold.h

// One byte sequence to look for, prepared for the block scan; or a form
// compared as folded characters (folded set, the rest unused).
struct Needle {
    std::string bytes; // already folded like the text
    Fold fold = Fold::None;
    // The UTF-8 form: the run of non-ASCII bytes that holds the first byte
    // (utf8Start) or the last byte (utf8End) of a match must be well-formed.
    bool utf8Start = false, utf8End = false;
    bool utf8Form = false; // the UTF-8 form of the search text (else its code page 932 bytes)
    // The code page 932 form: a match whose first byte (guardStart) or the
    // byte after it (guardEnd) may be a continuation byte inside UTF-8 text.
    bool guardStart = false, guardEnd = false;
    std::size_t probe1 = 0, probe2 = 0; // the two rarest positions of bytes
    unsigned char or1 = 0, or2 = 0;     // 0x20 where the probe byte is a letter and folding
    std::vector<std::size_t> border;    // KMP border lengths, for the bounded fallback scan

    std::shared_ptr<const FoldForm> folded;

    Needle(std::string folded, Fold how, bool utf8);
    explicit Needle(std::shared_ptr<const FoldForm> form);
    bool lfFirst() const noexcept { return bytes.front() == '\n'; }
    bool singleProbe() const noexcept { return probe1 == probe2; }
};

} // namespace detail

// How a search text is compared with the text searched.
enum class Matching : unsigned char {
    Exact, // the byte rules below
    Fuzzy, // あいまい検索: both compared after folding (search/fold.h)
};

// Which forms of the search text a body test looks for.
enum class Forms : unsigned char {
    Both,     // the code page 932 bytes and the UTF-8 bytes, each with its own rules
    Utf8Only, // the UTF-8 bytes only
};

// A search text prepared for body tests, in two forms, and a body is a hit
// when either form is found:
// - its code page 932 bytes, lowered as code page 932 text when case is
//   ignored (a trail byte is never lowered); a match may start on any byte,
//   but not inside a character of UTF-8 text: a match does not count when
//   its first byte, or the byte just after it, is a continuation byte of a
//   run of non-ASCII bytes that is well-formed UTF-8 holding at least two
//   characters of three or four bytes (kUtf8TextWideChars). Code page 932
//   text is well-formed UTF-8 only over short runs that decode to two-byte
//   characters, while Japanese UTF-8 text is made of three-byte ones;
// - its UTF-8 bytes, with every ASCII letter lowered when case is ignored. A
//   match of this form counts only when the whole run of non-ASCII bytes
//   around each of its ends is well-formed UTF-8, so that code page 932 text,
//   whose double-byte characters often hold UTF-8 byte sequences, never
//   matches it.
// A character that code page 932 gives to two code points (81 60 is U+301C
// and U+FF5E, and six more: fold::kShared932) is found in UTF-8 text as
// either. An all-ASCII search text has the same bytes in both forms; with
// case ignored the UTF-8 case rule finds all that the code page 932 rule
// finds.
//
// With Matching::Fuzzy the search text and the body are compared after
// folding (search/fold.h): the body decoded as code page 932 text, with runs
// of non-ASCII bytes that are UTF-8 text left out, and decoded as UTF-8
// text, broken runs left out; either is a hit. Line ends are white space
// there; white space at the two ends of the search text does not count. A
// search text of white space only, or one that is no code page 932 text, is
// compared by the byte rules.
//
// Immutable once made; one object may be shared by several threads.
class BodyPattern final {
  public:
    BodyPattern(std::string_view cp932Pattern, bool matchCase, Matching how = Matching::Exact);

    // False when no body can match (empty text, or a CR or 0x1A in it):
    // then no file needs to be opened.
    bool CanMatch() const noexcept { return !both_.empty(); }
    // The byte sequences a test of the given forms looks for (one or two).
    const std::vector<detail::Needle>& needles(Forms forms = Forms::Both) const noexcept {
        return forms == Forms::Both ? both_ : utf8_;
    }

  private:
    std::vector<detail::Needle> both_;
    std::vector<detail::Needle> utf8_;
};

// The body test of one file named by a native (UTF-8) path. A file that cannot
// be opened is no match; a read error ends reading but keeps an earlier match.
// The file is always closed. Utf8Only looks for the UTF-8 form alone, with
// its ASCII case rule: for text known to be UTF-8, such as text extracted
// from a document.
bool SearchBodyFile(const std::string& nativePath, const BodyPattern& pattern,
                    Forms forms = Forms::Both);

// The body test of an open file from its current position, read in order
// (it may be a pipe). A large regular file on a local file system is mapped
// instead of read, and then its position is left where it was; if it
// shrinks while it is mapped, it is read again from that position. On the
// worker threads of SearchBodyFiles (in a FileTest) files are always read:
// maps made by several threads at once cost more than they save. The
// caller keeps and closes fd.
bool SearchBodyFd(int fd, const BodyPattern& pattern, Forms forms = Forms::Both);

// The body test of a text held in memory, by the same rules as a file's.
bool SearchText(std::string_view text, const BodyPattern& pattern, Forms forms = Forms::Both);

// The body test of the file named by a record path (code page 932 bytes).
bool SearchBody(std::string_view cp932Path, std::string_view pattern, bool matchCase);

// Called on the caller's thread with the number of files read and the total.
using Progress = std::function<void(int done, int total)>;

// A further test of a file after its raw body test, given that test's
// result (rawFound); run on the worker thread that tested the file, and its
// result is the file's. A test that only adds hits returns true whenever
// rawFound is; one that knows the raw bytes are not the file's text (the
// markup of a web page) may overrule a raw hit.
using FileTest =
    std::function<bool(const std::string& nativePath, const BodyPattern& pattern, bool rawFound)>;

// Body tests of several files (native paths) on up to `threads` threads (0:
// as many as the machine has, at most 8) while the caller waits. A large
// file is split into parts searched on several threads. The result is the
// same as testing the files one by one: result[i] for paths[i].
std::vector<bool> SearchBodyFiles(const std::vector<std::string>& nativePaths,
                                  const BodyPattern& pattern, unsigned threads = 0,
                                  const Progress& progress = {}, const FileTest& alsoTest = {});

// A body test's answer when hits are located: whether the body holds a
// match and the first one's snippet and place, taken from the bytes the test
// read (none when those no longer held the match's own).
struct BodyHit {
    bool found = false;
    std::optional<Snippet> where;
};

// The further test of a file when hits are located: given the raw test's
// answer, which it may change (to a hit in the document's text, say); run on
// the worker thread that tested the file.
using LocatingTest =
    std::function<void(const std::string& nativePath, const BodyPattern& pattern, BodyHit& hit)>;

// The located body test of an open file from its current position, as
// SearchBodyFd reads it; places are counted in unit from that position.
BodyHit LocateBodyFd(int fd, const BodyPattern& pattern, Forms forms, HitPlace::Unit unit);

// How a search of several files runs, for the caller that can stop it.
struct BodyRun {
    unsigned threads = 0; // 0: as many as the machine has, at most 8
    Progress progress;    // on the caller's thread
    FileTest alsoTest;
    // Once raised, no further file is begun and the files being read are
    // left where they are: each file not finished is no hit.
    const process::StopSignal* stop = nullptr;
    // Called on the thread that begins a file, with its index, and once its
    // further test is done (not for a file left unfinished by a stop).
    std::function<void(std::size_t index)> started;
    std::function<void(std::size_t index)> finished;
    // When set, hits are located: each file's first raw match, its line
    // counted, goes with the raw answer to locatingTest (which then runs
    // instead of alsoTest), and a hit's place to located, on the thread that
    // tested the file.
    std::function<void(std::size_t index, Snippet&& where)> located;
    LocatingTest locatingTest;
};

// SearchBodyFiles as run says; progress counts the files finished, also
// when the search was stopped.
std::vector<bool> SearchBodyFiles(const std::vector<std::string>& nativePaths,
                                  const BodyPattern& pattern, const BodyRun& run);

namespace detail {

// The block size of reads, on one thread and on the threads of a search of
// several files. Measured over files in the page cache (500 of 2 MiB, one of
// 400 MiB): on one thread 256 KiB reads were 2-9% faster than 128 KiB ones
// and within 3% of 1 MiB ones, 32 KiB ones 11% slower; on eight threads 64
// and 128 KiB reads took 0.88 of the time of eight cat processes, 32 KiB
// 0.92, 256 KiB and 1 MiB 1.01-1.05: the threads' buffers and the copies
// then crowd the shared cache.
constexpr std::size_t kBlockSize = 256 * 1024;
constexpr std::size_t kPoolBlockSize = 128 * 1024;

// Files are split into parts of this size when several threads search them
// (files of at least two parts); such a file is mapped once, and its parts
// scanned in place. Measured on eight threads over a 400 MiB file: parts of
// 4-16 MiB alike, 2 MiB 10% and 1 MiB 35% slower.
constexpr std::size_t kPartSize = 4 * 1024 * 1024;

// A regular file on a local file system from this size on, searched on one
// thread, is mapped and scanned in place instead of read: no copy into a
// buffer. Measured on one thread: maps 13% slower than reads for 64 KiB
// files, 5% for 128 KiB, 7% faster for 192 and 256 KiB, and 1.3-3x faster
// for files of 2 MiB and more (the less, the smaller the pieces the page
// cache holds the file in: each fault maps one piece or 64 KiB).
constexpr std::size_t kMapMin = 192 * 1024;

// The scan of a mapped file gives back the pages it has passed in steps of
// this size, so that a large file keeps few pages resident.
constexpr std::size_t kReleaseStep = 8 * 1024 * 1024;

// The sizes of a search, which the tests and the benchmark vary.
struct Tuning {
    std::size_t blockSize = kBlockSize;
    std::size_t poolBlockSize = kPoolBlockSize;
    std::size_t partSize = kPartSize; // 0: files are never split
    // The smallest file mapped on one thread; SIZE_MAX: files are always
    // read, split files too.
    std::size_t mapMin = kMapMin;
};

// Reads up to n bytes into buf: returns the number read, 0 at the end, or a
// negative number on a read error.
using ReadFn = std::function<long(char* buf, std::size_t n)>;

// The body test over a stream, read in blocks of at most blockSize bytes.
bool ScanStream(const ReadFn& read, const BodyPattern& pattern, std::size_t blockSize,
                Forms forms = Forms::Both);

// SearchBodyFiles with the sizes of the search as parameters.
std::vector<bool> SearchFiles(const std::vector<std::string>& nativePaths,
                              const BodyPattern& pattern, unsigned threads,
                              const Progress& progress, const FileTest& alsoTest,
                              const Tuning& tuning);
std::vector<bool> SearchFiles(const std::vector<std::string>& nativePaths,
                              const BodyPattern& pattern, unsigned threads,
                              const Progress& progress, const FileTest& alsoTest,
                              std::size_t partSize);
std::vector<bool> SearchFiles(const std::vector<std::string>& nativePaths,
                              const BodyPattern& pattern, const BodyRun& run, const Tuning& tuning);

// The body test of an open file, as SearchBodyFd, with the given sizes.
bool SearchFd(int fd, const BodyPattern& pattern, Forms forms, const Tuning& tuning);

} // namespace detail

} // namespace mildas::search
