// Another program that takes dropped files, as a file manager or a mail
// composer does: a window titled "mildas-drop-target" at the place given
// (x y width height) that accepts any drop as a copy and writes what it
// carried to the file named first: its formats, "--", its URLs, "--", its
// text, one item a line (through a side file, so a reader never sees half).
// It says "ready" on stdout once its window is on the screen.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class Target final : public QWidget {
  public:
    explicit Target(QString record) : record_(std::move(record)) { setAcceptDrops(true); }

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override {
        QStringList lines = event->mimeData()->formats();
        lines << QStringLiteral("--");
        for (const QUrl& url : event->mimeData()->urls()) {
            lines << QString::fromLatin1(url.toEncoded());
        }
        lines << QStringLiteral("--") << event->mimeData()->text();
        event->setDropAction(Qt::CopyAction);
        event->accept();
        QFile part(record_ + QStringLiteral(".part"));
        if (part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            part.write(lines.join(QLatin1Char('\n')).toUtf8());
            part.close();
            QFile::remove(record_);
            part.rename(record_);
        }
    }
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        std::puts("ready");
        std::fflush(stdout);
    }

  private:
    QString record_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 6) {
        return 2;
    }
    Target target(QString::fromLocal8Bit(argv[1]));
    target.setWindowTitle(QStringLiteral("mildas-drop-target"));
    target.setGeometry(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                       std::atoi(argv[5]));
    target.show();
    return app.exec();
}
