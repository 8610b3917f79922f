/*
 * Writes UTF-8 text to a stream in the locale's character set. Line and Prompt pass their text
 * through ToCodeset, which either returns it as it is or runs it through a Converter made for that
 * one call, and then flush the stream. SetTitle sends a terminal escape sequence instead.
 */
#include "converter/console.h"

#include <cerrno>
#include <cstring>
#include <strings.h>

namespace milcnv {

namespace {

// Names are compared without regard to case. "ANSI_X3.4-1968" is what glibc calls ASCII, the set
// of the C locale.
bool IsPassThrough(const char* codeset) {
    return codeset == nullptr || *codeset == '\0' || ::strcasecmp(codeset, "UTF-8") == 0 ||
           ::strcasecmp(codeset, "UTF8") == 0 || ::strcasecmp(codeset, "ANSI_X3.4-1968") == 0 ||
           ::strcasecmp(codeset, "ASCII") == 0;
}

// Length of the UTF-8 sequence starting with lead (1 for a stray byte).
std::size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xF0) {
        return 4;
    }
    if (lead >= 0xE0) {
        return 3;
    }
    if (lead >= 0xC0) {
        return 2;
    }
    return 1;
}

class Converter final {
  public:
    explicit Converter(const char* codeset) : cd_(::iconv_open(codeset, "UTF-8")) {}
    ~Converter() {
        if (Valid()) {
            ::iconv_close(cd_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // iconv_open reports failure as -1 cast to iconv_t, not as null. The destructor relies on this
    // test to avoid closing a descriptor that was never opened.
    bool Valid() const noexcept { return cd_ != reinterpret_cast<iconv_t>(-1); }

    std::string Convert(std::string_view utf8) {
        std::string out;
        char buffer[256];
        char* in = const_cast<char*>(utf8.data());
        std::size_t inLeft = utf8.size();
        while (inLeft > 0) {
            char* dst = buffer;
            std::size_t dstLeft = sizeof buffer;
            // iconv moves in and inLeft past what it has converted. E2BIG only means that the 256
            // bytes are full, so the loop empties them and goes on.
            const std::size_t r = ::iconv(cd_, &in, &inLeft, &dst, &dstLeft);
            out.append(buffer, static_cast<std::size_t>(dst - buffer));
            if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
                // A character the set lacks (or a broken sequence): one "?".
                const std::size_t skip =
                    std::min(inLeft, SequenceLength(static_cast<unsigned char>(*in)));
                in += skip;
                inLeft -= skip;
                out += '?';
            }
        }
        // Stateful sets such as ISO-2022-JP may end in a shifted state, and the line end that
        // follows would then be misread.
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        ::iconv(cd_, nullptr, nullptr, &dst, &dstLeft); // back to the initial shift state
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        return out;
    }

  private:
    iconv_t cd_;
};

} // namespace

std::string ToCodeset(std::string_view utf8, const char* codeset) {
    if (IsPassThrough(codeset)) {
        return std::string(utf8);
    }
    Converter converter(codeset);
    if (!converter.Valid()) {
        return std::string(utf8);
    }
    return converter.Convert(utf8);
}

Console::Console(std::FILE* out, bool isTerminal, std::string codeset)
    : out_(out), isTerminal_(isTerminal), codeset_(std::move(codeset)) {}

void Console::Put(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), out_);
}

// The line end is added after the conversion, so empty text gives a blank line.
void Console::Line(std::string_view utf8) {
    Put(ToCodeset(utf8, codeset_.c_str()));
    Put("\n");
    std::fflush(out_);
}

void Console::Prompt(std::string_view utf8) {
    Put(ToCodeset(utf8, codeset_.c_str()));
    std::fflush(out_);
}

void Console::SetTitle(std::string_view title) {
    // Keeps the escape sequence out of redirected output.
    if (!isTerminal_) {
        return;
    }
    // The title is a path: a control byte in it could end the escape sequence
    // and start another, so control bytes show as "?".
    std::string safe(title);
    for (char& c : safe) {
        // Where char is signed, the bytes of Japanese text are negative and would pass for control
        // bytes without this cast.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            c = '?';
        }
    }
    Put("\033]0;");
    Put(safe);
    Put("\007");
    std::fflush(out_);
}

} // namespace milcnv
