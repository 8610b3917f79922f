#pragma once
// A main window over a private desktop: the test process's sandbox (made in
// main before GIO or Qt start) holds the settings file, the desktop entries
// and mimeapps.list; each window gets a directory of its own for the
// catalogue file and the documents.

#include "catalogue/catalogue_file.h"
#include "platform/DesktopSandbox.h"
#include "support/GuiFixture.h"
#include "support/ModalHelper.h"
#include "support/TempDir.h"
#include "ui/dialogs/Newdoc.h"
#include "ui/support/MessageBoxes.h"
#include "ui/support/QtText.h"
#include "ui/window/FolderModel.h"
#include "ui/window/Start.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>
#include <utime.h>

namespace mildas::test {

// The catalogue file at path as the program would load it.
inline Catalogue LoadFile(const std::string& path) {
    Catalogue c;
    LoadCatalogueFile(path, c);
    return c;
}

// The record at index i of folder 0 of a catalogue, as a copy.
inline TDocInfo DocAt(const Catalogue& c, std::size_t i) {
    return c.Folders[0].Entries.at(i).Doc;
}

// Names of the entries of a folder, top first.
inline QStringList Names(const Folder& folder) {
    QStringList names;
    for (const Entry& e : folder.Entries) {
        names.append(ui::FromCp932(e.Doc.DocName.view()));
    }
    return names;
}

// Runs fn once control is back in an event loop, for a button whose click
// opens another modal window.
inline void Later(QObject* context, std::function<void()> fn) {
    QTimer::singleShot(0, context, std::move(fn));
}

// Picks path in a file dialog as a person types it.
inline ModalAnswers::Answer PickFile(const QString& path) {
    return [path](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        QVERIFY(dialog != nullptr);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name != nullptr);
        name->setFocus();
        name->setText(path);
        static_cast<QDialog*>(dialog)->accept();
    };
}

// Answers dialogs and message boxes as each is shown, one answer per
// showing, in order; unlike ModalAnswers it also sees a dialog that is
// closed and shown again without the event loop running in between.
class EachShowing final : public QObject {
  public:
    using Answer = ModalAnswers::Answer;
    explicit EachShowing(std::vector<Answer> answers) : answers_(std::move(answers)) {
        qApp->installEventFilter(this);
    }
    ~EachShowing() override { qApp->removeEventFilter(this); }

    int Count() const { return static_cast<int>(titles_.size()); }
    bool AllAnswered() const { return Count() == static_cast<int>(answers_.size()); }
    QString Title(int i = 0) const { return titles_.value(i); }
    QString Text(int i = 0) const { return texts_.value(i); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (event->type() != QEvent::Show || dialog == nullptr || !dialog->isWindow() ||
            Count() >= static_cast<int>(answers_.size())) {
            return false;
        }
        const auto i = static_cast<std::size_t>(Count());
        titles_.append(dialog->windowTitle());
        auto* box = qobject_cast<QMessageBox*>(dialog);
        texts_.append(box != nullptr ? box->text() : QString());
        QPointer<QDialog> target = dialog;
        // Answered once its own event loop runs.
        QTimer::singleShot(0, this, [this, i, target] {
            if (target) {
                answers_[i](target);
            }
        });
        return false;
    }

  private:
    std::vector<Answer> answers_;
    QStringList titles_;
    QStringList texts_;
};

class Window final {
  public:
    // A window over catalogue, with extra settings lines ("Key=value").
    explicit Window(Catalogue catalogue = Catalogue(), const QStringList& settings = {}) {
        std::filesystem::create_directories(dir_.path() / "docs");
        if (!catalogue.Folders.empty()) {
            std::filesystem::create_directories(dir_.path());
            WriteBytes(DataPath(), SerializeCatalogue(catalogue, false));
        }
        std::string ini =
            "[MILDAS]\r\nDataFile=" + DataPath() + "\r\nCurrentDir=" + DocsDir() + "\r\n";
        for (const QString& line : settings) {
            ini += Cp(line) + "\r\n";
        }
        const auto config = Sandbox().root() / "config/mildas";
        std::filesystem::create_directories(config);
        WriteBytes((config / "MILDAS.INI").string(), ini);
        w = std::make_unique<ui::TStartUp>();
        w->show();
    }

    std::unique_ptr<ui::TStartUp> w;

    std::string DataPath() const { return dir_.file("MILDAS.DAT"); }
    std::string DocsDir() const { return dir_.file("docs") + "/"; }
    // A document in the window's directory (name relative to docs/); the
    // path as screen text.
    QString MakeFile(const QString& name, std::string_view content = "text\n") const {
        const std::string path = DocsDir() + name.toStdString();
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteBytes(path, content);
        return QString::fromStdString(path);
    }
    // Sets a file's last-write time.
    static void SetTime(const QString& path, std::time_t when) {
        const utimbuf times{when, when};
        utime(path.toStdString().c_str(), &times);
    }

    ui::FolderModel& Model() const { return *w->CurrentModel(); }
    Folder& CurrentFolder() const { return Model().folder(); }
    TDocInfo Doc(int row) const { return *Model().Doc(row); }
    void Select(int row) const {
        w->CurrentList->setCurrentIndex(w->ViewIndex(w->CurrentList, row));
    }
    bool DocCommandsEnabled() const {
        return w->KOpenDoc->isEnabled() && w->KEditDoc->isEnabled() && w->K2->isEnabled() &&
               w->KPrint->isEnabled();
    }
    bool DocCommandsDisabled() const {
        return !w->KOpenDoc->isEnabled() && !w->KEditDoc->isEnabled() && !w->K2->isEnabled() &&
               !w->KPrint->isEnabled();
    }
    Catalogue OnDisk() const { return LoadFile(DataPath()); }
    bool FileExists() const { return std::filesystem::exists(DataPath()); }
    void RemoveFile() const { std::filesystem::remove(DataPath()); }

  private:
    TempDir dir_;
};

// A catalogue whose first folder holds the given (name, path) records, top
// first; paths are screen text.
inline Catalogue CatalogueOf(const std::vector<std::pair<QString, QString>>& docs) {
    Catalogue c;
    for (auto it = docs.rbegin(); it != docs.rend(); ++it) {
        c.Folders[0].InsertTop(MakeDoc(Cp(it->first), Cp(it->second)));
    }
    return c;
}

} // namespace mildas::test

// The main of a test class over the main window: the sandbox comes first.
#define MILDAS_COMMANDS_TEST_MAIN(TestClass)                                                       \
    namespace {                                                                                    \
    const mildas::test::DesktopSandbox* sandboxOfThisTest = nullptr;                               \
    }                                                                                              \
    const mildas::test::DesktopSandbox& mildas::test::Sandbox() {                                  \
        return *sandboxOfThisTest;                                                                 \
    }                                                                                              \
    int main(int argc, char** argv) {                                                              \
        const mildas::test::DesktopSandbox desktop;                                                \
        sandboxOfThisTest = &desktop;                                                              \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
