/*
 * Keeps one flag, battery or mains, in step with the power service. The constructor subscribes to
 * property changes and then asks for the current value. The reply and the later signals both end
 * in Set, which stores the value and tells listeners. A bus that is not connected or a failed
 * reply leaves the flag as it was, false at the start.
 */
#include "ui/window/BatteryWatch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace mildas::ui {

namespace {
const QString Service = QStringLiteral("org.freedesktop.UPower");
const QString Path = QStringLiteral("/org/freedesktop/UPower");
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");
} // namespace

BatteryWatch::BatteryWatch(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return;
    }
    // Subscribed before the value is asked for, so a change that comes while the call is under way
    // is not missed.
    bus.connect(Service, Path, Properties, QStringLiteral("PropertiesChanged"), this,
                SLOT(PropertiesChanged(QString, QVariantMap, QStringList)));
    QDBusMessage get =
        QDBusMessage::createMethodCall(Service, Path, Properties, QStringLiteral("Get"));
    get << Service << QStringLiteral("OnBattery");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                const QDBusPendingReply<QDBusVariant> reply = *call;
                if (!reply.isError()) {
                    Set(reply.value().variant().toBool());
                }
                call->deleteLater();
            });
}

void BatteryWatch::PropertiesChanged(const QString& interface, const QVariantMap& changed,
                                     const QStringList& /*invalidated*/) {
    if (interface != Service) {
        return;
    }
    const auto it = changed.find(QStringLiteral("OnBattery"));
    if (it != changed.end()) {
        Set(it->toBool());
    }
}

void BatteryWatch::Set(bool onBattery) {
    // The reply and a signal may bring the same value; Changed goes out just when the flag flips.
    if (onBattery != onBattery_) {
        onBattery_ = onBattery;
        Q_EMIT Changed(onBattery);
    }
}

} // namespace mildas::ui
