#include "ui/support/QtDialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QScreen>
#include <QTranslator>

#include <algorithm>
#include <cstring>

namespace mildas::ui {

namespace {

// The texts of Qt's file icon provider, which Qt 6 moved to a context that
// Debian 12's Japanese catalogue does not have yet. The words are the ones
// that catalogue uses for the same texts in the file dialog.
class QtJapaneseSupplement final : public QTranslator {
  public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                      int /*n*/) const override {
        if (context == nullptr || sourceText == nullptr ||
            std::strcmp(context, "QAbstractFileIconProvider") != 0) {
            return {};
        }
        static const struct {
            const char* source;
            const char* japanese;
        } texts[] = {
            {"Drive", "ドライブ"},
            {"File", "ファイル"},
            {"Folder", "フォルダ"},
            {"File Folder", "ファイルフォルダ"},
            {"Shortcut", "ショートカット"},
            {"Alias", "エイリアス"},
            {"Unknown", "不明"},
        };
        for (const auto& text : texts) {
            if (std::strcmp(sourceText, text.source) == 0) {
                return QString::fromUtf8(text.japanese);
            }
        }
        return {};
    }
};

// The list of a file dialog without a proxy model of its own.
class FileListColumns final : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole) {
            if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel())) {
                const QVariant text = FileListText(*files, mapToSource(index));
                if (text.isValid()) {
                    return text;
                }
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// The first control of a group in tab order that can take the focus.
QWidget* FirstFocusable(QGroupBox* group) {
    const auto canTakeFocus = [group](QWidget* w) {
        return group->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
               w->isEnabled() && w->isVisibleTo(group);
    };
    // The window's focus chain runs in tab order from the window itself.
    QWidget* window = group->window();
    for (QWidget* w = window->nextInFocusChain(); w != nullptr && w != window;
         w = w->nextInFocusChain()) {
        if (canTakeFocus(w)) {
            return w;
        }
    }
    return nullptr;
}

class GroupMnemonicFocus final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* group = qobject_cast<QGroupBox*>(watched);
        if (event->type() != QEvent::Shortcut || group == nullptr || group->isCheckable()) {
            return false;
        }
        if (QWidget* first = FirstFocusable(group)) {
            first->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
        return false;
    }
};

} // namespace

void UseJapaneseForQt() {
    QCoreApplication* app = QCoreApplication::instance();
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    auto* catalogue = new QTranslator(app);
    if (catalogue->load(QStringLiteral("qtbase_ja"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(catalogue);
    }
    // Installed last, asked first; it answers only what the catalogue lacks.
    QCoreApplication::installTranslator(new QtJapaneseSupplement(app));
}

QVariant FileListText(const QFileSystemModel& files, const QModelIndex& source) {
    if (!source.isValid()) {
        return {};
    }
    switch (source.column()) {
    case 1:
        if (files.isDir(source)) {
            return {};
        }
        return QLocale().formattedDataSize(files.size(source));
    case 3:
        return QLocale().toString(files.lastModified(source), QLocale::ShortFormat);
    default:
        return {};
    }
}

void PrepareFileDialog(QFileDialog* dialog) {
    if (dialog->proxyModel() == nullptr) {
        dialog->setProxyModel(new FileListColumns(dialog));
    }
    // The popup is a window of its own and holds the keyboard while it is
    // up; closing the dialog with it open would leave it on the screen.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
        for (auto* edit : dialog->findChildren<QLineEdit*>()) {
            if (QCompleter* completer = edit->completer()) {
                completer->popup()->hide();
            }
        }
    });
}

QRect PlaceOver(const QRect& parentFrame, const QSize& frameSize, const QRect& available) {
    QRect placed(QPoint(0, 0), frameSize);
    placed.moveCenter(parentFrame.center());
    if (placed.top() < available.top()) {
        placed.moveTop(parentFrame.top());
    }
    const auto inside = [](int start, int length, int from, int room) {
        return std::max(from, std::min(start, from + room - length));
    };
    placed.moveTopLeft(
        {inside(placed.left(), placed.width(), available.left(), available.width()),
         inside(placed.top(), placed.height(), available.top(), available.height())});
    return placed;
}

void PlaceOverParent(QDialog* dialog) {
    QWidget* parent = dialog->parentWidget();
    if (parent == nullptr) {
        return;
    }
    parent = parent->window();
    if (!dialog->testAttribute(Qt::WA_Resized)) {
        dialog->adjustSize(); // the size it would take when first shown
    }
    // Before its first showing the dialog has no frame yet; the parent's
    // frame is the best guess of the one it will get.
    const QRect outer = parent->frameGeometry();
    const QRect inner = parent->geometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    const QScreen* screen = parent->screen();
    if (screen == nullptr) {
        return;
    }
    const QRect placed =
        PlaceOver(outer, dialog->size().grownBy(frame), screen->availableGeometry());
    dialog->move(placed.topLeft());
}

void FocusFirstOnMnemonic(QGroupBox* group) {
    group->installEventFilter(new GroupMnemonicFocus(group));
}

} // namespace mildas::ui
