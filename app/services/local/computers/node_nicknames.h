#pragma once
// The names the person gave their devices and computers, so that every place that
// names one shows the person's name for it. They live in the person's user document,
// in the map "nodeNicknames" (written by the person's other clients; read here):
// "device:" + a device id for a device, the device's name + "/" + the computer's name
// for a computer of the roster. Start-up registers one instance for the process.

#include "foundation/services.h"
#include "platform/auth/auth_service.h"

#include <QObject>
#include <QVariantMap>

#include <memory>

namespace qm {

class UserDocWatch;

class NodeNicknames : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap nicknames READ nicknames NOTIFY nicknamesChanged)
public:
    explicit NodeNicknames(QObject *parent = nullptr);
    ~NodeNicknames() override;

    // The registered service (throws ServiceNotFound before start-up registered it).
    static NodeNicknames &instance() { return *Services::instance().get<NodeNicknames>(); }

    static QString keyFor(const QString &deviceName, const QString &computerName) {
        return deviceName + QLatin1Char('/') + computerName;
    }
    static QString keyForDevice(const QString &deviceId) { return QStringLiteral("device:") + deviceId; }

    // Follows the signed-in person's user document, and follows sign-ins to switch to
    // the next person's (signed out: no nicknames). Once.
    void start();
    bool isStarted() const { return m_started; }
    // Stops following the document.
    void close();

    QVariantMap nicknames() const { return m_nicknames; }
    // The nickname of a computer, else its name.
    Q_INVOKABLE QString display(const QString &deviceName, const QString &computerName) const;
    // The nickname of a device; empty when there is none.
    Q_INVOKABLE QString displayDevice(const QString &deviceId) const;
    // Replaces the nicknames whole (from a snapshot's "nodeNicknames").
    void setNicknames(QVariantMap nicknames);
    // The nicknames of a "nodeNicknames" value: texts trimmed, blank and non-text values
    // dropped; none when the value is not a map.
    static std::optional<QVariantMap> read(const QVariant &field);

Q_SIGNALS:
    void nicknamesChanged();

private:
    void listen();

    bool m_started = false;
    QVariantMap m_nicknames;
    std::unique_ptr<UserDocWatch> m_watch;
    platform::AuthStateFollower m_signIns;
};

} // namespace qm
