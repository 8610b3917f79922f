#include "mainwindow/AppPaths.h"

#include <QDir>
#include <QStandardPaths>

namespace mildas::ui {

namespace {

// An XDG base directory: the variable when it holds an absolute path, else
// the fallback under the home directory, as the XDG rules say.
QString XdgDir(const char* variable, const QString& fallbackUnderHome) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) {
        return QDir::cleanPath(value);
    }
    return QDir::cleanPath(HomeDirectory() + QLatin1Char('/') + fallbackUnderHome);
}

} // namespace

QString HomeDirectory() {
    return QDir::homePath();
}

QString SettingsFilePath() {
    return XdgDir("XDG_CONFIG_HOME", QStringLiteral(".config")) +
           QStringLiteral("/mildas/MILDAS.INI");
}

QString DefaultDataFilePath() {
    return XdgDir("XDG_DATA_HOME", QStringLiteral(".local/share")) +
           QStringLiteral("/mildas/MILDAS.DAT");
}

QString RuntimeDirectory() {
    // Qt checks XDG_RUNTIME_DIR (ownership, mode 0700) and falls back to a
    // private directory of its own under /tmp.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

} // namespace mildas::ui
