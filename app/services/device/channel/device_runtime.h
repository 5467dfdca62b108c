#pragma once
// Ties the device channel to the signed-in state: while a person is signed in one
// device channel client runs (made with its own tool dispatcher); signing out
// disposes it. start() follows the sign-ins once per process.

#include "platform/auth/auth_service.h"

#include <QObject>

#include <memory>
#include <optional>

namespace qm {

class DeviceToolService;

class DeviceRuntime : public QObject {
    Q_OBJECT
public:
    static DeviceRuntime &instance();

    // Follows the sign-ins from now on (the current state first); a second call does
    // nothing.
    void start();
    bool isStarted() const { return m_started; }
    // The client of the signed-in period; null while nobody is signed in.
    DeviceToolService *client() const { return m_client.get(); }

    // Disposes the client and stops following (tests).
    void resetForTests();

private:
    DeviceRuntime() = default;
    void onSignIn(const std::optional<platform::AuthUser> &user);

    bool m_started = false;
    platform::AuthStateFollower m_signIns;
    std::shared_ptr<DeviceToolService> m_client;
    QString m_uid;
};

} // namespace qm
