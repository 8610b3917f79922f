/*
 * Works out the program's paths from the XDG variables and the home directory. The settings and
 * data functions only build text and touch nothing on disk, while RuntimeDirectory checks a
 * directory and may make one.
 */
#include "ui/support/AppPaths.h"

#include "platform/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace mildas::ui {

namespace {

// An XDG base directory: the variable when it holds an absolute path, else
// the fallback under the home directory, as the XDG rules say.
QString XdgDir(const char* variable, const QString& fallbackUnderHome) {
    const QString value = qEnvironmentVariable(variable);
    // A relative value counts as unset. cleanPath drops a trailing slash, so "/cfg/" leads to
    // "/cfg/mildas/MILDAS.INI".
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

// Prefers the runtime directory itself, with no subfolder, and falls back to a private one under
// the cache. Returns an empty string when both fail; problem may be null.
QString RuntimeDirectory(QString* problem) {
    if (problem) {
        problem->clear();
    }
    QStringList causes;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        const files::Status usable =
            files::CheckPrivateDirectory(QFile::encodeName(runtime).toStdString());
        if (usable) {
            return QDir::cleanPath(runtime);
        }
        causes << QString::fromStdString(usable.Why());
    }
    const QString cache =
        XdgDir("XDG_CACHE_HOME", QStringLiteral(".cache")) + QStringLiteral("/mildas");
    const files::Status made = files::MakePrivateDirectory(QFile::encodeName(cache).toStdString());
    QString dir;
    if (made) {
        dir = cache;
    } else {
        causes << QString::fromStdString(made.Why());
    }
    // Also filled when the fallback worked after the runtime directory was refused, so a non-empty
    // problem does not mean failure. An unset variable adds no cause.
    if (problem) {
        *problem = causes.join(QStringLiteral("; "));
    }
    return dir;
}

} // namespace mildas::ui
