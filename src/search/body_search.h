#pragma once
// The text test of record fields and the body test of document files.
//
// A body is read as lines: CR ends a line, CR LF ends it together, a lone LF
// is an ordinary byte, and reading stops at end of file or at the first 0x1A.
// The file is scanned block by block as raw bytes; no line or file is ever
// held whole in memory.

#include <cstddef>
#include <functional>
#include <memory>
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
    // The code page 932 form: a match whose first byte (guardStart) or the
    // byte after it (guardEnd) may be a continuation byte inside UTF-8 text.
    bool guardStart = false, guardEnd = false;
    std::size_t probe1 = 0, probe2 = 0; // the two rarest positions of bytes
    unsigned char or1 = 0, or2 = 0;     // 0x20 where the probe byte is a letter and folding
    std::vector<std::size_t> border;    // KMP border lengths, for the bounded fallback scan

    std::shared_ptr<const FoldForm> folded;

    Needle(std::string folded, Fold how, bool utf8Form);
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
// (it may be a pipe). The caller keeps and closes fd.
bool SearchBodyFd(int fd, const BodyPattern& pattern, Forms forms = Forms::Both);

// The body test of the file named by a record path (code page 932 bytes).
bool SearchBody(std::string_view cp932Path, std::string_view pattern, bool matchCase);

// Called on the caller's thread with the number of files read and the total.
using Progress = std::function<void(int done, int total)>;

// A further test of a file whose raw body test found nothing; run on the
// worker thread that tested the file, its result ORed into the file's.
using FileTest = std::function<bool(const std::string& nativePath, const BodyPattern& pattern)>;

// Body tests of several files (native paths) on up to `threads` threads (0:
// as many as the machine has, at most 8) while the caller waits. A large
// file is split into parts searched on several threads. The result is the
// same as testing the files one by one: result[i] for paths[i].
std::vector<bool> SearchBodyFiles(const std::vector<std::string>& nativePaths,
                                  const BodyPattern& pattern, unsigned threads = 0,
                                  const Progress& progress = {}, const FileTest& alsoTest = {});

namespace detail {

// The block size of reads: large enough to amortise a read, small enough to
// stay within the second-level cache.
constexpr std::size_t kBlockSize = 256 * 1024;

// Files are split into parts of this size when several threads search them
// (files of at least two parts).
constexpr std::size_t kPartSize = 4 * 1024 * 1024;

// Reads up to n bytes into buf: returns the number read, 0 at the end, or a
// negative number on a read error.
using ReadFn = std::function<long(char* buf, std::size_t n)>;

// The body test over a stream, read in blocks of at most blockSize bytes.
bool ScanStream(const ReadFn& read, const BodyPattern& pattern, std::size_t blockSize,
                Forms forms = Forms::Both);

// SearchBodyFiles with the part size of large files as a parameter.
std::vector<bool> SearchFiles(const std::vector<std::string>& nativePaths,
                              const BodyPattern& pattern, unsigned threads,
                              const Progress& progress, const FileTest& alsoTest,
                              std::size_t partSize);

} // namespace detail

} // namespace mildas::search
