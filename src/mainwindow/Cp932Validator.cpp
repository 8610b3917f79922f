/*
 * Refuses an edit when the text has no exact CP932 form or its encoded size exceeds the limit,
 * which counts bytes, not characters.
 */
#include "mainwindow/Cp932Validator.h"

#include "mainwindow/QtText.h"

namespace mildas::ui {

Cp932Validator::Cp932Validator(int maxBytes, QObject* parent)
    : QValidator(parent), maxBytes_(maxBytes) {}

QValidator::State Cp932Validator::validate(QString& input, int& /*pos*/) const {
    const auto length = Cp932Length(input);
    if (!length || *length > static_cast<std::size_t>(maxBytes_)) {
        return Invalid;
    }
    return Acceptable;
}

} // namespace mildas::ui
