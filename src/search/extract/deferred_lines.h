#pragma once
// Lines held back while a paragraph is being written and written after it:
// the footnotes, comments and ruby readings met inside the paragraph, so
// that the paragraph's own sentence stays whole on its line.

#include "search/extract/text_sink.h"

#include <string>
#include <string_view>

namespace mildas::extract {

class DeferredLines final {
  public:
    DeferredLines()
        : sink_([this](std::string_view s) {
              held_ += s;
              return true;
          }) {}
    DeferredLines(const DeferredLines&) = delete;
    DeferredLines& operator=(const DeferredLines&) = delete;

    // Where the held text is written (its lines as the text sink makes them).
    TextSink& sink() { return sink_; }

    // Whether so much is held that it is to be written now, paragraph or not.
    bool Large() const { return sink_.Bytes() - base_ >= kLargeBytes; }

    // Ends out's current line and writes the held lines after it.
    void WriteTo(TextSink& out) {
        sink_.Finish();
        if (held_.empty()) {
            return;
        }
        out.Break();
        std::size_t from = 0;
        while (from < held_.size()) {
            std::size_t end = held_.find("\r\n", from);
            if (end == std::string::npos) {
                end = held_.size();
            }
            out.Text(std::string_view(held_).substr(from, end - from));
            out.Break();
            from = end + 2;
        }
        held_.clear();
        base_ = sink_.Bytes();
    }

  private:
    static constexpr std::size_t kLargeBytes = 1u << 20;
    std::string held_;
    TextSink sink_;
    std::size_t base_ = 0;
};

} // namespace mildas::extract
