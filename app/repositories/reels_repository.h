#pragma once
// The short-video feed's repository: registered for the whole process by the
// start-up bindings, deleted at sign-out. It holds no players yet.

#include "foundation/diagnostics.h"

#include <QObject>

namespace qm {

class ReelsRepository : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    int controllerCount() const { return m_controllers; }

    // Disposes every short-video player it holds.
    void disposeAllControllers() {
        log::debug(QStringLiteral("🧹 [ReelsRepository] Disposing all ") + QString::number(m_controllers) +
                   QStringLiteral(" controllers"));
        m_controllers = 0;
    }

private:
    int m_controllers = 0;
};

} // namespace qm
