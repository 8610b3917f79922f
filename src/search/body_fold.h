#pragma once
// The body scan of folded forms: a search text compared as symbols
// (fold.h) with the characters of a body decoded as code page 932 or as
// UTF-8. Used by the UTF-8 form of a search text that holds a character code
// page 932 shares between two code points, and by fuzzy matching.
//
// Candidates come from a packed test of the bytes of every encoding of one
// symbol of the search text, the anchor; around each, a window of the body
// is decoded and folded, and the folded symbols run through a KMP matcher.
// Windows that meet are one stream, so no byte is decoded twice and the
// work stays linear in the input.

#include "search/body_scan.h"
#include "search/fold.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mildas::search::detail {

// One packed test at a candidate p: (d[p + off[i]] | o[i]) == v[i] for the
// first n of up to three bytes; off[0] may be -1 (the byte before).
struct Probe {
    int n = 1;
    Pos off[3] = {};
    Byte v[3] = {}, o[3] = {};

    Pos reach() const noexcept { return off[n - 1] + 1; }
};

// A search text as symbols, and how a body is decoded to meet it.
struct FoldForm {
    bool utf8 = true;   // the body decoded as UTF-8 (else as code page 932)
    bool fuzzy = false; // fuzzy matching (else the exact UTF-8 form)
    bool lower = false; // ASCII letters lowered
    std::u32string needle;
    std::vector<std::size_t> border; // KMP border lengths over the symbols
    std::size_t anchor = 0;          // the symbol whose encodings are the candidates
    std::vector<Probe> probes;       // tests of the start of each encoding
    Pos reach = 1;                   // bytes from a candidate that its probes read
    Pos backBudget = 0; // bytes other than white space a match may hold before its anchor
    Pos fullBudget = 0; // ... and in all
    // The neighbour of the anchor (+1 the next symbol, -1 the one before, 0
    // none) and the encodings of its symbol, packed (PackBytes): a character
    // next to a candidate that is none of them rules the candidate out.
    int neighbour = 0;
    std::vector<std::uint64_t> neighbourCodes;
};

// Up to four bytes and their count in one number.
constexpr std::uint64_t PackBytes(const Byte* b, std::size_t n) noexcept {
    std::uint64_t v = n;
    for (std::size_t i = 0; i < n; ++i) {
        v = v << 8 | b[i];
    }
    return v;
}

// The form of a search text (already folded) for bodies in one encoding;
// null when no body can match it.
std::shared_ptr<const FoldForm> MakeFoldForm(std::u32string needle, bool utf8, bool fuzzy,
                                             bool lower);

struct FormState;

// The scan of folded forms over a stream fed block by block: up to n bytes
// are read or copied into Space(n), then Commit(n) tests them; Commit(0)
// says the stream has ended. An answer ends the scan: Match, End (a 0x1A
// before any match, at EndPos()), or None. A match counts when it starts in
// [first, limit).
class FoldScan final {
  public:
    FoldScan(const std::vector<const FoldForm*>& forms, Pos first, Pos limit);
    FoldScan(const FoldScan&) = delete;
    FoldScan& operator=(const FoldScan&) = delete;
    ~FoldScan();

    Byte* Space(std::size_t n);
    std::optional<Outcome> Commit(long got);
    Pos EndPos() const noexcept { return base_ + eof_; }
    // Another scan found the first 0x1A at stream position z. Match or None.
    Outcome EndAt(Pos z);
    // Once Commit or EndAt answered Match, where the match that decided lies:
    // the stream positions of its first symbol's character and of the byte
    // after its last character (with a voiced mark composed into it), and
    // the encoding its form decodes; before that, or after None or End, at
    // is -1.
    MatchSpan Span() const noexcept {
        return done_ && result_ == Outcome::Match ? span_ : MatchSpan{};
    }

    // The buffer, which holds the stream positions [Base(), Base() + End()).
    const Byte* Data() const noexcept { return buf_.data(); }
    Pos Base() const noexcept { return base_; }
    Pos End() const noexcept { return end_; }
    // The bytes the scan leaves behind go to recorder first.
    void Record(HitRecorder* recorder) noexcept { recorder_ = recorder; }

    static constexpr int kMaxProbes = 16;
    struct alignas(32) Lane {
        Byte b[32];
    };

  private:
    enum class Run : unsigned char { Idle, More, Match, Ended };

    // Streams form s from its position up to end (final: the input ends
    // there); untilIdle stops once its window holds no more.
    Run Stream(FormState& s, bool untilIdle, bool final);
    // The window of form s around a candidate at c.
    Run Window(FormState& s, Pos c, bool final);
    // Where a fresh stream of s may start so that it sees every match that
    // holds position c with at most budget other bytes before c.
    Pos RestartPoint(const FormState& s, Pos c, Pos budget) const;
    void Restart(FormState& s, Pos at);
    bool IsCharStart(const FormState& s, Pos x) const;
    // Windows of every form whose probes pass at c; true for a match.
    bool TestCandidate(Pos c, bool atEnd);
    // False when no match can hold the form's anchor at c.
    bool Plausible(FormState& s, Pos c, bool atEnd);
    // False when the character next to the anchor's at c cannot be the
    // anchor's neighbour in the search text.
    bool NeighbourFits(const FormState& s, Pos c) const;
    std::optional<Outcome> Step(bool final);

    std::vector<std::unique_ptr<FormState>> forms_;
    // The probes of all forms, and the form each belongs to.
    int probeCount_ = 0;
    std::array<Probe, kMaxProbes> probes_{};
    std::array<Lane, kMaxProbes * 3 * 2> lanes_{};
    Pos reach_ = 1;
    Pos back_ = 0; // bytes before a candidate that a probe reads
    Pos first_, limit_;

    std::vector<Byte>& buf_;
    Pos end_ = 0;            // bytes in the buffer
    Pos base_ = 0;           // stream position of buf_[0]
    Pos next_ = 0;           // the next candidate
    Pos eof_ = -1;           // where the input ends (a 0x1A, or the end of the stream), -1: not yet
    bool eofIsMark_ = false; // eof_ holds a 0x1A
    bool pastLimit_ = false; // every candidate below the limit is tested
    bool done_ = false;
    Outcome result_ = Outcome::None;
    MatchSpan span_;
    HitRecorder* recorder_ = nullptr;
};

} // namespace mildas::search::detail
