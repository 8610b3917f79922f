/*
 * Converts between Qt strings, CP932 bytes and native paths, with UTF-8 as the step between
 * QString and CP932.
 */
#include "ui/support/QtText.h"

#include "catalogue/docinfo.h"
#include "platform/text.h"

#include <QFile>

namespace mildas::ui {

QString FromCp932(std::string_view bytes) {
    const std::string utf8 = text::ToUtf8(bytes);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::optional<std::string> ToCp932Exact(const QString& text) {
    // Kept in a variable because the view below points into it.
    const QByteArray utf8 = text.toUtf8();
    return text::FromUtf8Exact(std::string_view(utf8.constData(), utf8.size()));
}

std::string ToCp932(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return text::FromUtf8(std::string_view(utf8.constData(), utf8.size())).bytes;
}

// Counts encoded bytes, not characters: "aあ" is 3.
std::optional<std::size_t> Cp932Length(const QString& text) {
    const auto bytes = ToCp932Exact(text);
    if (!bytes) {
        return std::nullopt;
    }
    return bytes->size();
}

std::string NativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

std::optional<std::string> RecordPath(const QString& path) {
    auto bytes = ToCp932Exact(path);
    if (!bytes || bytes->size() > MaxPathBytes) {
        return std::nullopt;
    }
    return bytes;
}

// Only a path that fits a record goes through the map, whose answer may be empty; others are taken
// as native.
std::optional<std::string> LocalPath(const QString& path, const PathMap& map) {
    if (const auto bytes = RecordPath(path)) {
        return map.Map(*bytes);
    }
    return NativePath(path);
}

// Without a slash, lastIndexOf gives -1, so this returns the whole path and FolderPartOf nothing.
QString FileNamePartOf(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString FolderPartOf(const QString& path) {
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace mildas::ui
