/*
 * Converts between CP932 bytes and Qt strings by way of UTF-8, leaving the character mapping to
 * the text functions. Cp932Length encodes the whole text to measure it, so it gives no length when
 * the exact conversion gives no bytes.
 */
#include "mainwindow/QtText.h"

#include "platform/text.h"

namespace mildas::ui {

QString FromCp932(std::string_view bytes) {
    const std::string utf8 = text::ToUtf8(bytes);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::optional<std::string> ToCp932Exact(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return text::FromUtf8Exact(std::string_view(utf8.constData(), utf8.size()));
}

std::string ToCp932(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return text::FromUtf8(std::string_view(utf8.constData(), utf8.size())).bytes;
}

std::optional<std::size_t> Cp932Length(const QString& text) {
    const auto bytes = ToCp932Exact(text);
    if (!bytes) {
        return std::nullopt;
    }
    return bytes->size();
}

} // namespace mildas::ui
