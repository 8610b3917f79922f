#include "ui/window/SingleInstance.h"

#include "platform/atomic_file.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace mildas::ui {

namespace {

constexpr char Message[] = "activate\n";
// A well-behaved client sends exactly the message; anything more is dropped.
constexpr qint64 MaxMessageBytes = sizeof(Message) - 1;

} // namespace

SingleInstance::SingleInstance(const QString& directory, QObject* parent)
    : QObject(parent), dir_(directory), lock_(directory + QStringLiteral("/mildas.lock")) {
    // The lock lives as long as the program, however long that is; it goes
    // stale only when its process no longer runs.
    lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::Start(int timeoutMs) {
    if (dir_.isEmpty()) {
        problem_ = QStringLiteral("no private folder for the instance lock; "
                                  "running without one");
        return Role::Primary;
    }
    // Never a folder another user could have made or could swap.
    const files::Status usable = files::MakePrivateDirectory(QFile::encodeName(dir_).toStdString());
    if (!usable) {
        problem_ = QString::fromStdString(usable.Why()) +
                   QStringLiteral("; running without the instance lock");
        return Role::Primary;
    }
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (lock_.tryLock(0)) {
            if (!Listen()) {
                // The lock is ours, so no other copy runs; a later start
                // simply cannot reach this one.
                problem_ = QStringLiteral("cannot listen on ") + SocketPath() +
                           QStringLiteral(": ") + server_->errorString();
            }
            return Role::Primary;
        }
        if (lock_.error() != QLockFile::LockFailedError) {
            // Not held by another copy: the lock file cannot be made at all.
            problem_ = QStringLiteral("cannot create the lock ") + LockPath() +
                       QStringLiteral("; running without it");
            return Role::Primary;
        }
        if (AskRunningCopy()) {
            return Role::Secondary;
        }
        // The holder is starting and does not listen yet, or has just died
        // (the next tryLock removes a lock whose process is gone).
        if (deadline.hasExpired()) {
            return Role::Failed;
        }
        QThread::msleep(20);
    }
}

bool SingleInstance::Listen() {
    // Only the lock holder gets here, so a socket file left is a dead one's.
    QLocalServer::removeServer(SocketPath());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(SocketPath())) {
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            client->setParent(this);
            client->setReadBufferSize(MaxMessageBytes);
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                const QByteArray got = client->read(MaxMessageBytes);
                client->disconnectFromServer();
                if (got == QByteArrayView(Message, MaxMessageBytes)) {
                    Q_EMIT ActivationRequested();
                }
            });
        }
    });
    return true;
}

bool SingleInstance::AskRunningCopy() {
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (!socket.waitForConnected(500)) {
        return false;
    }
    socket.write(Message, MaxMessageBytes);
    const bool sent = socket.waitForBytesWritten(1000);
    // The server closes the connection once it has read the message.
    if (sent && socket.state() == QLocalSocket::ConnectedState) {
        socket.waitForDisconnected(1000);
    }
    return sent;
}

} // namespace mildas::ui
