#include "platform/desktop/icons.h"

#include "platform/bounded.h"
#include "platform/desktop/associations.h"

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>

namespace mildas::desktop {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a row's drawing may wait for a file's content type, and how long
// a file that did not answer is drawn with the fallback before it is asked
// again.
constexpr std::chrono::milliseconds TypeBound = 150ms;
constexpr Clock::duration SlowForget = 10s;

struct IconState final {
    QIcon fallback;
    std::unordered_map<std::string, QIcon> byContentType;    // a null icon: the type has none
    std::unordered_map<std::string, Clock::time_point> slow; // files that did not answer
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
    state.slow.clear();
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
    std::string type;
    if (files::OnInteractiveThread()) {
        // A row is drawn at once: a file in a folder that does not answer
        // gets the fallback, and is not asked again for a while.
        const std::string path(nativePath);
        const Clock::time_point now = Clock::now();
        if (const auto it = state.slow.find(path); it != state.slow.end()) {
            if (now - it->second < SlowForget) {
                return state.fallback;
            }
            state.slow.erase(it);
        }
        std::optional<std::string> found =
            files::CallWithin<std::string>(TypeBound, [path] { return ContentType(path); });
        if (!found) {
            if (state.slow.size() >= 4096) {
                state.slow.clear();
            }
            state.slow.emplace(path, now);
            return state.fallback;
        }
        type = std::move(*found);
    } else {
        type = ContentType(nativePath);
    }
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
    const QIcon icon = ToQIcon(files::Answered<IconSource>(
        [program = std::string(cp932Program)] { return ProgramIconSource(program); }, {}));
    return icon.isNull() ? State().fallback : icon;
}

void ClearIconCache() {
    State().byContentType.clear();
}

} // namespace mildas::desktop
