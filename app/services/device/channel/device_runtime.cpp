#include "services/device/channel/device_runtime.h"

#include "foundation/async.h"
#include "foundation/services.h"
#include "platform/platform.h"
#include "services/device/channel/device_tool_service.h"
#include "services/device/device_tools.h"

#include <QCoreApplication>

namespace qm {

DeviceRuntime &DeviceRuntime::instance() {
    return StaticService<DeviceRuntime>::instance([] { return new DeviceRuntime(); });
}

void DeviceRuntime::start() {
    if (m_started)
        return;
    m_started = true;
    platform::AuthService &auth = platform::Platform::instance().auth();
    m_signIns.follow(auth, this, [this](const std::optional<platform::AuthUser> &user) { onSignIn(user); });
    // The channel says goodbye when the program ends.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, this, [this]() {
            if (m_client)
                m_client->dispose();
        });
    }
    onSignIn(auth.currentUser());
}

void DeviceRuntime::onSignIn(const std::optional<platform::AuthUser> &user) {
    if (!user) {
        if (m_client) {
            m_client->dispose();
            m_client.reset();
        }
        m_uid.clear();
        return;
    }
    if (m_client && m_uid == user->uid)
        return;
    if (m_client)
        m_client->dispose(); // another person signed in without a sign-out between
    m_uid = user->uid;
    m_client = DeviceToolService::create(std::make_shared<DeviceTools>());
    spawn(m_client->start());
}

void DeviceRuntime::resetForTests() {
    m_signIns.stop();
    if (m_client) {
        m_client->dispose();
        m_client.reset();
    }
    m_started = false;
    QObject::disconnect(QCoreApplication::instance(), nullptr, this, nullptr);
}

} // namespace qm
