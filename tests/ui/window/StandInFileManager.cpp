// A file manager as far as the session bus sees one: it owns
// org.freedesktop.FileManager1 and writes the URIs of each ShowItems call,
// NUL-separated, to the file named by its argument (through a side file, so
// a reader never sees half). It says "ready" on stdout once it owns the name.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QObject>
#include <QStringList>

#include <cstdio>

class FileManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
  public:
    explicit FileManager(QString record) : record_(std::move(record)) {}

  public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        QFile part(record_ + QStringLiteral(".part"));
        if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return;
        }
        for (const QString& uri : uris) {
            part.write(uri.toUtf8());
            part.write("", 1);
        }
        part.close();
        QFile::remove(record_);
        part.rename(record_);
    }
    void ShowFolders(const QStringList& uris, const QString& startupId) {
        ShowItems(uris, startupId);
    }

  private:
    QString record_;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        return 2;
    }
    FileManager manager(QString::fromLocal8Bit(argv[1]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.FileManager1"))) {
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}

#include "StandInFileManager.moc"
