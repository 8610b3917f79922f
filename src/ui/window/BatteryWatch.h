#pragma once
// Whether the machine runs on battery, as UPower tells it over the system
// D-Bus (its OnBattery property and the changes it signals). Without a
// system bus or UPower the machine counts as on mains power. Nothing here
// waits on the bus: the first value comes from an asynchronous call.

#include <QObject>

namespace mildas::ui {

class BatteryWatch final : public QObject {
    Q_OBJECT
  public:
    explicit BatteryWatch(QObject* parent = nullptr);
    bool OnBattery() const noexcept { return onBattery_; }

  Q_SIGNALS:
    void Changed(bool onBattery);

  private Q_SLOTS:
    void PropertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated);

  private:
    void Set(bool onBattery);
    bool onBattery_ = false;
};

} // namespace mildas::ui
