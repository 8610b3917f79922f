// The strict encoding tests and the decoder of Japanese text (EUC-JP, JIS,
// code page 932, UTF-8), and the parser of plain text in EUC-JP or JIS.

#include "search/extract/jp_text.h"

#include "search/extract/formats.h"

#include <cerrno>
#include <iconv.h>

namespace mildas::extract {

namespace {

// Tells Japanese encodings apart by strict byte tests and turns the bytes into UTF-8 piece by
// piece. GuessEncoding runs the tests in a fixed order, and their shared helpers treat a character
// cut by the end of the bytes as no error. A Decoder checks UTF-8 itself, rewrites JIS as EUC-JP,
// and passes that and the other encodings through iconv. Unfinished bytes and the JIS shift state
// stay in the Decoder between calls, so pieces must come in input order with End last. The plain
// text parser at the bottom splits the decoded text into lines for its sink.
constexpr char kEsc = '\x1B';
constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

bool In(unsigned char b, unsigned lo, unsigned hi) noexcept {
    return b >= lo && b <= hi;
}

// A control byte that plain Japanese text may hold.
bool TextControl(unsigned char b) noexcept {
    // 0x1A is the end-of-file mark of DOS text. ESC is not in the list, so IsEucJp refuses text
    // that holds one.
    return b == '\t' || b == '\n' || b == '\r' || b == '\f' || b == 0x1A;
}

// The length of the well-formed UTF-8 sequence at s[i], 0 when it is not one,
// or -1 when it is cut by the end of s.
int Utf8Length(std::string_view s, std::size_t i) noexcept {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        return 1;
    }
    int need = 0;
    unsigned lo = 0x80, hi = 0xBF; // the range of the second byte
    // C0 and C1 are left out: they could only start overlong forms of ASCII.
    if (In(b, 0xC2, 0xDF)) {
        need = 1;
    } else if (In(b, 0xE0, 0xEF)) {
        need = 2;
        // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would
        // be a surrogate.
        lo = b == 0xE0 ? 0xA0 : 0x80;
        hi = b == 0xED ? 0x9F : 0xBF;
    } else if (In(b, 0xF0, 0xF4)) {
        need = 3;
        // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
        // U+10FFFF.
        lo = b == 0xF0 ? 0x90 : 0x80;
        hi = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    for (int k = 1; k <= need; ++k) {
        // The bytes present are checked before the end is reached, so E3 81 at the end gives -1
        // (cut) but E3 41 gives 0 (broken).
        if (i + static_cast<std::size_t>(k) >= s.size()) {
            return -1;
        }
        const auto t = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if (k == 1 ? !In(t, lo, hi) : !In(t, 0x80, 0xBF)) {
            return 0;
        }
    }
    return need + 1;
}

// The escape sequences of ISO-2022-JP after ESC, with the set each selects.
enum class Escape : unsigned char { Ascii, Kana, Jis0208, Jis0212, Announce, Unknown, Cut };

// s[i] is the ESC itself, and length counts it: ESC $ B gives 3. On Cut length is left as it was,
// so callers must not advance by it.
Escape EscapeAt(std::string_view s, std::size_t i, std::size_t& length) noexcept {
    struct Seq {
        std::string_view bytes;
        Escape set;
    };
    static constexpr Seq kSeqs[] = {
        {"(B", Escape::Ascii},    {"(J", Escape::Ascii},    {"(I", Escape::Kana},
        {"$@", Escape::Jis0208},  {"$B", Escape::Jis0208},  {"$(Q", Escape::Jis0208},
        {"$(O", Escape::Jis0208}, {"$(D", Escape::Jis0212}, {"&@", Escape::Announce},
    };
    const std::string_view rest = s.substr(i + 1);
    for (const Seq& q : kSeqs) {
        if (rest.substr(0, q.bytes.size()) == q.bytes) {
            length = 1 + q.bytes.size();
            return q.set;
        }
    }
    // Only after no whole sequence matched is a shorter remainder compared as a prefix: ESC alone,
    // or ESC $ ( at the end, may still be completed by the next piece.
    for (const Seq& q : kSeqs) {
        if (rest.size() < q.bytes.size() && q.bytes.substr(0, rest.size()) == rest) {
            return Escape::Cut;
        }
    }
    // Only the ESC counts as read; the decoder then takes the bytes after it as text.
    length = 1;
    return Escape::Unknown;
}

// Bytes read as code page 932: false when they break its rules; else the
// number of double-byte characters and of half-width kana.
bool Cp932Counts(std::string_view s, std::size_t& doubles, std::size_t& halfKana) noexcept {
    doubles = halfKana = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            continue;
        }
        if (In(b, 0xA1, 0xDF)) {
            ++halfKana;
        } else if (In(b, 0x81, 0x9F) || In(b, 0xE0, 0xFC)) {
            // A lead byte cut off by the end is neither counted nor an error.
            if (i + 1 >= s.size()) {
                break;
            }
            // The second byte is consumed here, so one in A1..DF is not counted again as
            // half-width kana.
            const auto t = static_cast<unsigned char>(s[++i]);
            if (!In(t, 0x40, 0x7E) && !In(t, 0x80, 0xFC)) {
                return false;
            }
            ++doubles;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

bool IsUtf8(std::string_view bytes) noexcept {
    for (std::size_t i = 0; i < bytes.size();) {
        const int n = Utf8Length(bytes, i);
        if (n < 0) {
            return true;
        }
        if (n == 0) {
            return false;
        }
        i += static_cast<std::size_t>(n);
    }
    return true;
}

// Follows the escapes as JisToEuc does, but refuses what that decoder tolerates, such as eight-bit
// kana or a line end inside a double-byte set.
bool IsJis(std::string_view bytes) noexcept {
    Escape set = Escape::Ascii;
    bool shiftOut = false, half = false, sawDouble = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x80 || b == 0) {
            return false;
        }
        if (b == static_cast<unsigned char>(kEsc)) {
            std::size_t length = 1;
            const Escape e = EscapeAt(bytes, i, length);
            // An escape between the two bytes of a character breaks the pair, so the text is
            // refused.
            if (half || e == Escape::Unknown) {
                return false;
            }
            if (e == Escape::Cut) {
                break;
            }
            // The announcer ESC & @ selects no set of its own; the set in force stays.
            if (e != Escape::Announce) {
                set = e;
            }
            i += length;
            continue;
        }
        ++i;
        if (b == 0x0E || b == 0x0F) {
            shiftOut = b == 0x0E;
            continue;
        }
        const bool doubleSet = set == Escape::Jis0208 || set == Escape::Jis0212;
        if (doubleSet && !shiftOut) {
            if (In(b, 0x21, 0x7E)) {
                // half is true between the two bytes of a character, so sawDouble is set only at a
                // second byte: ESC $ B 24 22 sets it at 22.
                sawDouble = sawDouble || half;
                half = !half;
            } else if (half || (b != '\t' && b != '\f')) {
                return false;
            }
        } else if ((set == Escape::Kana || shiftOut) && b >= 0x20 && !In(b, 0x21, 0x5F)) {
            return false;
        } else if (b < 0x20 && !TextControl(static_cast<unsigned char>(b))) {
            return false;
        }
    }
    // ASCII alone, or kana alone, is not enough; plain ASCII is thus left for the UTF-8 test.
    return sawDouble;
}

bool IsEucJp(std::string_view bytes) noexcept {
    std::size_t doubles = 0, kana = 0, others = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            if (b < 0x20 && !TextControl(b)) {
                return false;
            }
            continue;
        }
        // The bytes a character takes after its first, each in A1..FE (DF for kana).
        const std::size_t trail = b == 0x8F ? 2 : 1;
        // 8E introduces one byte of half-width kana, 8F two bytes of JIS X 0212; other lead bytes
        // take one more.
        const unsigned hi = b == 0x8E ? 0xDF : 0xFE;
        if (b != 0x8E && b != 0x8F && !In(b, 0xA1, 0xFE)) {
            return false;
        }
        if (i + trail >= bytes.size()) {
            break; // cut by the end of the head
        }
        for (std::size_t k = 1; k <= trail; ++k) {
            if (!In(static_cast<unsigned char>(bytes[i + k]), 0xA1, hi)) {
                return false;
            }
        }
        i += trail;
        if (b == 0xA1 || b == 0xA4 || b == 0xA5) {
            ++kana; // punctuation, hiragana, katakana
            ++doubles;
        } else if (In(b, 0xA1, 0xFE)) {
            ++doubles;
        } else {
            ++others;
        }
    }
    // At least two multi-byte characters are needed, and a fifth of the doubles must be kana or
    // punctuation: with 10 doubles, 1 kana fails (5 < 10) and 2 pass.
    if (doubles + others < 2 || kana * 5 < doubles) {
        return false;
    }
    // The bytes A4 A2 A4 A4 are two hiragana in EUC-JP but four half-width kana in code page 932,
    // so 4 > 0 accepts them. On a tie code page 932 wins.
    std::size_t cpDoubles = 0, cpHalfKana = 0;
    return !Cp932Counts(bytes, cpDoubles, cpHalfKana) || cpHalfKana > cpDoubles;
}

// JIS must be tested first: its bytes are all below 0x80 and would pass as UTF-8 too. An empty or
// pure ASCII head comes out as UTF-8.
Encoding GuessEncoding(std::string_view head) noexcept {
    if (IsJis(head)) {
        return Encoding::Jis;
    }
    if (IsUtf8(head)) {
        return Encoding::Utf8;
    }
    return IsEucJp(head) ? Encoding::EucJp : Encoding::Cp932;
}

bool EncodingOfLabel(std::string_view label, Encoding& encoding) noexcept {
    struct Name {
        std::string_view label;
        Encoding encoding;
    };
    // Labels are stored in lower case, as the lookup compares them with a lowered copy. The
    // Latin-1 and ASCII names select code page 1252, as browsers do.
    static constexpr Name kNames[] = {
        {"utf-8", Encoding::Utf8},
        {"utf8", Encoding::Utf8},
        {"unicode-1-1-utf-8", Encoding::Utf8},
        {"shift_jis", Encoding::Cp932},
        {"shift-jis", Encoding::Cp932},
        {"sjis", Encoding::Cp932},
        {"x-sjis", Encoding::Cp932},
        {"ms_kanji", Encoding::Cp932},
        {"csshiftjis", Encoding::Cp932},
        {"windows-31j", Encoding::Cp932},
        {"cp932", Encoding::Cp932},
        {"ms932", Encoding::Cp932},
        {"euc-jp", Encoding::EucJp},
        {"x-euc-jp", Encoding::EucJp},
        {"eucjp", Encoding::EucJp},
        {"eucjp-ms", Encoding::EucJp},
        {"euc-jp-ms", Encoding::EucJp},
        {"cseucpkdfmtjapanese", Encoding::EucJp},
        {"iso-2022-jp", Encoding::Jis},
        {"csiso2022jp", Encoding::Jis},
        {"jis", Encoding::Jis},
        {"iso-8859-1", Encoding::Cp1252},
        {"iso8859-1", Encoding::Cp1252},
        {"latin1", Encoding::Cp1252},
        {"l1", Encoding::Cp1252},
        {"us-ascii", Encoding::Cp1252},
        {"ascii", Encoding::Cp1252},
        {"windows-1252", Encoding::Cp1252},
        {"cp1252", Encoding::Cp1252},
    };
    // The longest name in the table has 19 characters, so the limit loses no match and bounds the
    // copy below. When false is returned, encoding is unchanged.
    if (label.size() > 32) {
        return false;
    }
    std::string lower(label);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    for (const Name& n : kNames) {
        if (n.label == lower) {
            encoding = n.encoding;
            return true;
        }
    }
    return false;
}

// UTF-8 needs no converter and leaves cd_ null. JIS opens the EUC-JP one because JisToEuc hands
// iconv EUC-JP bytes.
Decoder::Decoder(Encoding encoding) : encoding_(encoding) {
    const char* from = nullptr;
    switch (encoding) {
    case Encoding::Utf8:
        return;
    case Encoding::Cp932:
        from = "CP932";
        break;
    case Encoding::EucJp:
    case Encoding::Jis:
        from = "EUC-JP-MS";
        break;
    case Encoding::Cp1252:
        from = "CP1252";
        break;
    }
    iconv_t cd = iconv_open("UTF-8", from);
    // An iconv without the eucJP-ms table may still know plain EUC-JP.
    if (cd == reinterpret_cast<iconv_t>(-1) && encoding != Encoding::Cp932 &&
        encoding != Encoding::Cp1252) {
        cd = iconv_open("UTF-8", "EUC-JP");
    }
    // iconv_open reports failure as -1; storing null instead gives Convert and the destructor one
    // simple test.
    cd_ = cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd;
}

Decoder::~Decoder() {
    if (cd_ != nullptr) {
        iconv_close(static_cast<iconv_t>(cd_));
    }
}

// Appends to out without clearing it; text already there stays.
void Decoder::Feed(std::string_view bytes, std::string& out) {
    switch (encoding_) {
    case Encoding::Utf8:
        Utf8(bytes, out);
        break;
    case Encoding::Jis:
        JisToEuc(bytes, out);
        break;
    default:
        Convert(bytes, out, false);
        break;
    }
}

void Decoder::End(std::string& out) {
    if (encoding_ == Encoding::Utf8) {
        if (!pending_.empty()) {
            out += kReplacement;
            pending_.clear();
        }
        return;
    }
    // Covers a cut escape as well as half a double-byte character: either becomes a single U+FFFD.
    if (!jisPending_.empty()) {
        out += kReplacement;
        jisPending_.clear();
    }
    // With end set, bytes held in pending_ no longer wait for more input but are converted or
    // replaced.
    Convert({}, out, true);
}

void Decoder::Utf8(std::string_view bytes, std::string& out) {
    // Declared outside the if because bytes becomes a view of it and is read until the function
    // returns.
    std::string joined;
    if (!pending_.empty()) {
        joined = pending_ + std::string(bytes);
        pending_.clear();
        bytes = joined;
    }
    // from is the start of the well-formed run not yet copied; runs are appended whole, not
    // character by character.
    std::size_t from = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const int n = Utf8Length(bytes, i);
        if (n > 0) {
            i += static_cast<std::size_t>(n);
            continue;
        }
        out.append(bytes.substr(from, i - from));
        if (n < 0) {
            // At most three bytes wait here. Fed E3 81 and then 82, the first call writes nothing
            // and the second writes U+3042.
            pending_.assign(bytes.substr(i));
            return;
        }
        out += kReplacement;
        // Only the offending byte is skipped, so E3 41 gives U+FFFD and then the letter A.
        from = ++i;
    }
    out.append(bytes.substr(from));
}

void Decoder::Convert(std::string_view bytes, std::string& out, bool end) {
    std::string in = pending_;
    in.append(bytes);
    pending_.clear();
    if (cd_ == nullptr) {
        return;
    }
    const auto cd = static_cast<iconv_t>(cd_);
    char* src = in.data();
    std::size_t left = in.size();
    char buf[4096];
    while (left > 0) {
        char* dst = buf;
        std::size_t room = sizeof buf;
        const std::size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, static_cast<std::size_t>(dst - buf));
        // E2BIG only means that buf is full: its text is already in out, and the loop goes on with
        // an empty buffer from where src now stands.
        if (r != static_cast<std::size_t>(-1) || errno == E2BIG) {
            continue;
        }
        if (errno == EINVAL && !end) {
            pending_.assign(src, left); // a character cut by the end of the piece
            return;
        }
        // No character here (or one cut by the end of the input): one byte
        // becomes U+FFFD and conversion goes on after it.
        out += kReplacement;
        ++src;
        --left;
        // Puts the converter back in its initial state, so the failed sequence has no effect on
        // the bytes that follow.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
}

// Rewrites JIS as EUC-JP in euc_ and converts that. set_ and shiftOut_ are members, so a piece may
// end anywhere, even between an escape and the text it governs.
void Decoder::JisToEuc(std::string_view bytes, std::string& out) {
    std::string in = jisPending_;
    in.append(bytes);
    jisPending_.clear();
    euc_.clear();
    const std::string_view s = in;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b == static_cast<unsigned char>(kEsc)) {
            std::size_t length = 1;
            const Escape e = EscapeAt(s, i, length);
            if (e == Escape::Cut) {
                jisPending_.assign(s.substr(i));
                break;
            }
            // The announcer and unknown escapes keep the current set.
            set_ = e == Escape::Ascii     ? JisSet::Ascii
                   : e == Escape::Kana    ? JisSet::Kana
                   : e == Escape::Jis0208 ? JisSet::Jis0208
                   : e == Escape::Jis0212 ? JisSet::Jis0212
                                          : set_;
            i += length;
            continue;
        }
        if (b == 0x0E || b == 0x0F) {
            shiftOut_ = b == 0x0E;
            ++i;
            continue;
        }
        if (b == '\r' || b == '\n') {
            // A line ends in ASCII; a writer that forgot to switch back is forgiven.
            set_ = JisSet::Ascii;
            shiftOut_ = false;
            euc_ += static_cast<char>(b);
            ++i;
            continue;
        }
        const bool doubleSet = set_ == JisSet::Jis0208 || set_ == JisSet::Jis0212;
        if (doubleSet && !shiftOut_ && In(b, 0x21, 0x7E)) {
            // The first byte of a pair waits in jisPending_ and is read again, in the same set, in
            // front of the next piece.
            if (i + 1 >= s.size()) {
                jisPending_.assign(s.substr(i));
                break;
            }
            const auto t = static_cast<unsigned char>(s[i + 1]);
            if (In(t, 0x21, 0x7E)) {
                if (set_ == JisSet::Jis0212) {
                    euc_ += '\x8F';
                }
                // EUC-JP is the JIS pair with the high bits set: 24 22 becomes A4 A2. A JIS X 0212
                // pair gets 8F in front.
                euc_ += static_cast<char>(b | 0x80);
                euc_ += static_cast<char>(t | 0x80);
                i += 2;
            } else {
                // FF starts no EUC-JP character, so Convert replaces it. Only the first byte is
                // consumed: the second may be an ESC or a line end that must still take effect.
                euc_ += '\xFF'; // no character: U+FFFD
                ++i;
            }
        } else if ((set_ == JisSet::Kana || shiftOut_) && In(b, 0x21, 0x5F)) {
            // Seven-bit kana 21..5F become A1..DF behind 8E: 31 gives 8E B1.
            euc_ += '\x8E';
            euc_ += static_cast<char>(b | 0x80);
            ++i;
        } else if (In(b, 0xA1, 0xDF)) {
            euc_ += '\x8E'; // eight-bit JIS: kana as they stand
            euc_ += static_cast<char>(b);
            ++i;
        } else {
            // ASCII and control bytes pass unchanged, also a space inside a double-byte set; other
            // high bytes become FF and so U+FFFD.
            euc_ += static_cast<char>(b < 0x80 ? b : 0xFF);
            ++i;
        }
    }
    Convert(euc_, out, false);
}

namespace {

// Plain text in EUC-JP or JIS: CR, LF and CR LF end lines.
class JpTextParser final : public Parser {
  public:
    JpTextParser(TextSink& sink, Encoding encoding) : sink_(sink), decoder_(encoding) {}
    bool Feed(std::string_view bytes) override {
        utf8_.clear();
        decoder_.Feed(bytes, utf8_);
        Lines();
        // False tells the caller that the sink has failed.
        return !sink_.Failed();
    }
    bool End() override {
        utf8_.clear();
        // A character still cut at the end comes out as U+FFFD and must reach the sink too, hence
        // the second call of Lines.
        decoder_.End(utf8_);
        Lines();
        return true;
    }

  private:
    // CR and LF each end a line on their own, so CR LF calls Break twice with an empty Text
    // between. No state is needed when a piece ends between the two.
    void Lines() {
        std::size_t from = 0;
        for (std::size_t i = 0; i < utf8_.size(); ++i) {
            if (utf8_[i] == '\r' || utf8_[i] == '\n') {
                sink_.Text(std::string_view(utf8_).substr(from, i - from));
                sink_.Break();
                from = i + 1;
            }
        }
        // The rest has no Break: the line may go on in the next piece.
        sink_.Text(std::string_view(utf8_).substr(from));
    }

    // Held by reference: the sink must outlive the parser.
    TextSink& sink_;
    Decoder decoder_;
    // The decoded text of the current piece only, cleared before each decoding; cut characters
    // wait in decoder_, not here.
    std::string utf8_;
};

} // namespace

std::unique_ptr<Parser> MakeJpTextParser(TextSink& sink, Encoding encoding) {
    return std::make_unique<JpTextParser>(sink, encoding);
}

} // namespace mildas::extract
