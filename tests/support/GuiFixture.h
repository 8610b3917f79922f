#pragma once
// A private home for one widget test: HOME and the XDG directories point into
// a temporary directory that is removed afterwards, so the program's settings
// and catalogue files are the test's own.

#include "catalogue/catalogue_file.h"
#include "support/Cp932.h"
#include "support/TempDir.h"
#include "ui/support/QtText.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <filesystem>
#include <string>

namespace mildas::test {

// Code page 932 bytes of a text as the program's edit boxes would store it.
inline std::string Cp(const QString& s) {
    return ui::ToCp932(s);
}

inline QString Q(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// A record with the given name, path and marker, dated 2020-01-02 03:04.
inline TDocInfo MakeDoc(std::string_view name, std::string_view path, int marker = 0) {
    TDocInfo doc = EmptyDocInfo();
    doc.DocName.assign(name);
    doc.PathName.assign(path);
    doc.Marker = static_cast<std::int16_t>(marker);
    doc.ShowDate = datetime::Encode({2020, 1, 2, 3, 4, 0, 0});
    doc.UpdateDate = doc.ShowDate;
    doc.ShowTimes = 1;
    return doc;
}

class GuiFixture final {
  public:
    GuiFixture() {
        for (const char* sub : {"home", "config", "data", "runtime"}) {
            std::filesystem::create_directories(dir_.path() / sub);
        }
        std::filesystem::permissions(dir_.path() / "runtime", std::filesystem::perms::owner_all);
        Set("HOME", "home");
        Set("XDG_CONFIG_HOME", "config");
        Set("XDG_DATA_HOME", "data");
        Set("XDG_RUNTIME_DIR", "runtime");
        Set("XDG_CACHE_HOME", "cache"); // made by the program when it needs it
    }

    std::string Path(std::string_view relative) const { return dir_.file(relative); }
    QString QPath(std::string_view relative) const {
        return QString::fromStdString(Path(relative));
    }
    std::string SettingsPath() const { return Path("config/mildas/MILDAS.INI"); }
    std::string DataPath() const { return Path("data/mildas/MILDAS.DAT"); }

    // Writes the settings file; lines are joined with CRLF.
    void WriteSettings(const std::string& content) const {
        std::filesystem::create_directories(dir_.path() / "config/mildas");
        WriteBytes(SettingsPath(), content);
    }
    void WriteCatalogue(Catalogue catalogue, const std::string& path = {}) const {
        const std::string target = path.empty() ? DataPath() : path;
        std::filesystem::create_directories(std::filesystem::path(target).parent_path());
        WriteBytes(target, SerializeCatalogue(catalogue, false));
    }

  private:
    void Set(const char* variable, const char* sub) const {
        qputenv(variable, QFile::encodeName(QPath(sub)));
    }

    TempDir dir_;
};

} // namespace mildas::test
