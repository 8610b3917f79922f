#include "platform/desktop/icons.h"

#include "platform/desktop/associations.h"

#include <QCoreApplication>
#include <QString>

#include <string>
#include <unordered_map>

namespace mildas::desktop {

namespace {

struct IconState final {
    QIcon fallback;
    std::unordered_map<std::string, QIcon> byContentType; // a null icon: the type has none
};

void ReleaseIcons();

IconState& State() {
    static IconState state;
    static const bool registered = [] {
        // QIcons must go while the application still exists, not at exit.
        qAddPostRoutine(ReleaseIcons);
        return true;
    }();
    (void)registered;
    return state;
}

void ReleaseIcons() {
    IconState& state = State();
    state.byContentType.clear();
    state.fallback = QIcon();
}

QIcon ToQIcon(const IconSource& source) {
    for (const std::string& name : source.themeNames) {
        const QString themeName = QString::fromStdString(name);
        if (QIcon::hasThemeIcon(themeName)) {
            return QIcon::fromTheme(themeName);
        }
    }
    if (!source.file.empty()) {
        QIcon icon(QString::fromStdString(source.file));
        if (!icon.isNull()) {
            return icon;
        }
    }
    return {};
}

} // namespace

void SetFallbackIcon(const QIcon& icon) {
    State().fallback = icon;
}

QIcon FallbackIcon() {
    return State().fallback;
}

QIcon DocumentIcon(std::string_view nativePath) {
    IconState& state = State();
    const std::string type = ContentType(nativePath);
    if (type.empty()) {
        return state.fallback;
    }
    auto it = state.byContentType.find(type);
    if (it == state.byContentType.end()) {
        it = state.byContentType.emplace(type, ToQIcon(DefaultAppIconSource(type))).first;
    }
    return it->second.isNull() ? state.fallback : it->second;
}

QIcon IconOf(const IconSource& source) {
    const QIcon icon = ToQIcon(source);
    return icon.isNull() ? State().fallback : icon;
}

QIcon ProgramIcon(std::string_view cp932Program) {
    const QIcon icon = ToQIcon(ProgramIconSource(cp932Program));
    return icon.isNull() ? State().fallback : icon;
}

void ClearIconCache() {
    State().byContentType.clear();
}

} // namespace mildas::desktop
