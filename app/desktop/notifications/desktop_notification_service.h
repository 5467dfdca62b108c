#pragma once
// Desktop notifications. initialize() marks the service ready, once, and takes the
// "notification" frames of the device channel from then on: each is shown once (the
// last 200 ids are remembered), one without a title is ignored.

#include "foundation/services.h"

#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace qm {

class DesktopNotificationService {
public:
    static constexpr int kRememberedIds = 200;

    static DesktopNotificationService &instance() { return StaticService<DesktopNotificationService>::instance(); }
    QCoro::Task<void> initialize();
    bool isReady() const { return m_ready; }

    // Shows a device-channel notification: "id" (a repeat is ignored), "title"
    // (required), "body", and in "data" the picture ("imageUrl"), the sender
    // ("senderName", else "agentName") and quick-reply actions. Failures are printed
    // as "[desktop-notify] frame handling failed: "; it never throws.
    QCoro::Task<void> handleChannelFrame(QVariantMap frame);

    void resetForTests();

private:
    bool m_ready = false;
    QStringList m_seenIds;
};

} // namespace qm
