#pragma once
// What every text parser's output must be, whatever the input: lines ended
// by CR LF, with no other CR, no LF alone, no NUL and no 0x1A.

#include "search/extract/formats.h"
#include "search/extract/text_sink.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace mildas::extract::fuzz {

class CheckedSink final {
  public:
    CheckedSink()
        : sink_([this](std::string_view s) {
              out_ += s;
              return true;
          }) {}
    TextSink& sink() { return sink_; }
    // Finishes the sink and aborts when the text breaks the line rules.
    void Check() {
        sink_.Finish();
        for (std::size_t i = 0; i < out_.size(); ++i) {
            const char c = out_[i];
            const bool crlf = c == '\r' && i + 1 < out_.size() && out_[i + 1] == '\n';
            const bool lfAfterCr = c == '\n' && i > 0 && out_[i - 1] == '\r';
            if (c == '\0' || c == '\x1A' || (c == '\r' && !crlf) || (c == '\n' && !lfAfterCr)) {
                std::abort();
            }
        }
    }

  private:
    std::string out_;
    TextSink sink_;
};

// Feeds bytes to parser in pieces of the given size, then ends it.
inline void FeedInPieces(Parser& parser, std::string_view bytes, std::size_t piece) {
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        if (!parser.Feed(bytes.substr(at, piece))) {
            break;
        }
    }
    parser.End();
}

} // namespace mildas::extract::fuzz
