#include "ui/window/SingleInstance.h"

#include "platform/atomic_file.h"
#include "ui/support/MessageBoxes.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>

namespace mildas::ui {

namespace {

constexpr char Message[] = "activate\n";
// A well-behaved client sends exactly the message; anything more is dropped.
constexpr qint64 MaxMessageBytes = sizeof(Message) - 1;
// The running copy's answer, sent from its event loop: a copy whose window
// hangs sends none.
constexpr char Answer[] = "ok\n";
constexpr qint64 AnswerBytes = sizeof(Answer) - 1;

} // namespace

SingleInstance::SingleInstance(const QString& directory, QObject* parent)
    : QObject(parent), dir_(directory), lock_(directory + QStringLiteral("/mildas.lock")) {
    // The lock lives as long as the program, however long that is; it goes
    // stale only when its process no longer runs.
    lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::Start(int timeoutMs, int answerMs, int startingMs) {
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
        const Asked asked = AskRunningCopy(answerMs);
        if (asked == Asked::Answered) {
            return Role::Secondary;
        }
        // A copy that is starting may not answer yet; one that has run for
        // a while and takes the request without answering hangs.
        if ((asked == Asked::NoAnswer && LockAgeMs() >= startingMs) || deadline.hasExpired()) {
            return Role::NotAnswering;
        }
        // The holder is starting, or has just died (the next tryLock removes
        // a lock whose process is gone).
        QThread::msleep(20);
    }
}

qint64 SingleInstance::LockAgeMs() const {
    const QFileInfo info(LockPath());
    const QDateTime since = info.lastModified();
    return since.isValid() ? std::max<qint64>(0, since.msecsTo(QDateTime::currentDateTime())) : 0;
}

SingleInstance::Role SingleInstance::TakeOver() {
    // Not shared: the lock becomes this copy's, and the socket with it; the
    // copy that hangs keeps only what it has open.
    QFile::remove(LockPath());
    if (!lock_.tryLock(0)) {
        problem_ = QStringLiteral("cannot take over the lock ") + LockPath();
        return Role::NotAnswering;
    }
    if (!Listen()) {
        problem_ = QStringLiteral("cannot listen on ") + SocketPath() + QStringLiteral(": ") +
                   server_->errorString();
    }
    return Role::Primary;
}

SingleInstance::Role SingleInstance::AskToStartAnyway() {
    if (!ConfirmBox(QStringLiteral("起動中のミルダスが応答しません。\n"
                                   "このまま起動しますか？"))) {
        return Role::NotAnswering;
    }
    return TakeOver();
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
                const bool request = got == QByteArrayView(Message, MaxMessageBytes);
                if (request) {
                    client->write(Answer, AnswerBytes);
                }
                // Written out before the connection closes.
                client->disconnectFromServer();
                if (request) {
                    Q_EMIT ActivationRequested();
                }
            });
        }
    });
    return true;
}

SingleInstance::Asked SingleInstance::AskRunningCopy(int answerMs) {
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (!socket.waitForConnected(500)) {
        return Asked::NoServer;
    }
    // A server that hangs still takes the connection and the bytes (the
    // system queues them); only its answer shows it is there.
    socket.write(Message, MaxMessageBytes);
    const QDeadlineTimer deadline(answerMs);
    if (socket.bytesToWrite() > 0 &&
        !socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
        return Asked::NoAnswer;
    }
    QByteArray got;
    while (got.size() < AnswerBytes && !deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            break;
        }
        got += socket.read(AnswerBytes - got.size());
    }
    if (got != QByteArrayView(Answer, AnswerBytes)) {
        return Asked::NoAnswer;
    }
    if (socket.state() == QLocalSocket::ConnectedState) {
        socket.waitForDisconnected(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)));
    }
    return Asked::Answered;
}

} // namespace mildas::ui
