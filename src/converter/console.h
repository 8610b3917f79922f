#pragma once
// The terminal milcnv talks to: lines and prompts in the locale's encoding,
// and the window title, which is set only when the output is a terminal.

#include <cstdio>
#include <iconv.h>
#include <string>
#include <string_view>

namespace milcnv {

// utf8 in the character set named by codeset (as nl_langinfo(CODESET) gives
// it). Unchanged for UTF-8, for plain ASCII (a C locale, where Japanese has
// no form at all) and for a character set iconv does not know; a character
// the set lacks becomes "?".
std::string ToCodeset(std::string_view utf8, const char* codeset);

class Console final {
  public:
    Console(std::FILE* out, bool isTerminal, std::string codeset);

    void Line(std::string_view utf8 = {});
    // Text without a line end, flushed so that it shows before input is read.
    void Prompt(std::string_view utf8);
    void SetTitle(std::string_view title);

  private:
    void Put(std::string_view bytes);

    std::FILE* out_;
    bool isTerminal_;
    std::string codeset_;
};

} // namespace milcnv
