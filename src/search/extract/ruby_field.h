#pragma once
// The ruby that Word and RTF write as an EQ field, for example
//   EQ \* jc2 \* "Font:MS Mincho" \* hps10 \o\ad(\s\up 9(あじさい),紫陽花)
// : the overstrike \o of the base text and the raised \s\up reading.

#include <string>
#include <string_view>

namespace mildas::extract {

struct RubyField {
    std::string base;
    std::string reading;
};

// The base and reading of an EQ ruby field's instruction (UTF-8), or false
// when the instruction is no such field.
bool ParseRubyField(std::string_view instruction, RubyField& out);

} // namespace mildas::extract
