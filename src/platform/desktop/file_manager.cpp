/*
 * Sends one ShowItems method call with the paths as file URIs, without waiting, and turns the
 * reply into an Outcome for done. The reply is watched by an object that belongs to context, while
 * a missing bus connection is reported through an event queued to context. On both routes done
 * runs after ShowItems has returned.
 */
#include "platform/desktop/file_manager.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace mildas::desktop {

namespace {

// The bus name also serves as the interface name, so the call below passes Service for both.
const QString Service = QStringLiteral("org.freedesktop.FileManager1");
const QString Path = QStringLiteral("/org/freedesktop/FileManager1");

} // namespace

void ShowItems(const std::vector<std::string>& nativePaths, QObject* context,
               std::function<void(const Outcome&)> done, int timeoutMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        const std::string message = bus.lastError().message().toStdString();
        // Answered through the event loop as a bus's answer would be.
        QMetaObject::invokeMethod(
            context,
            [done, message] {
                done({Result::Failed, "no session bus: " + message, 0, message});
            },
            Qt::QueuedConnection);
        return;
    }
    QStringList uris;
    for (const std::string& native : nativePaths) {
        const QString path =
            QFile::decodeName(QByteArray(native.data(), static_cast<qsizetype>(native.size())));
        uris.append(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(Service, Path, Service, QStringLiteral("ShowItems"));
    call << uris << QString(); // no startup notification id
    // As a child of context the watcher dies with it, so a late reply finds nothing left to call
    // done.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [done](QDBusPendingCallWatcher* finished) {
                         // Deleted later because the watcher is still emitting the signal that
                         // runs this.
                         finished->deleteLater();
                         const QDBusPendingReply<> reply = *finished;
                         if (!reply.isError()) {
                             done({});
                             return;
                         }
                         const std::string message = reply.error().message().toStdString();
                         done({Result::Failed,
                               "no file manager answered (" + reply.error().name().toStdString() +
                                   "): " + message,
                               0, message});
                     });
}

} // namespace mildas::desktop
