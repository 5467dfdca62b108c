#include "services/device/screen_share/screen_share_host.h"

#include "services/agent/contract/tool_errors.h"

namespace qm {

namespace {

ToolStateError shareNotAvailable() {
    return ToolStateError::notAvailable(QStringLiteral("Sharing this computer's screen"),
                                        QStringLiteral("Tell the user the screen of this computer cannot be shown "
                                                       "from here yet; do not retry it."));
}

} // namespace

QCoro::Task<QVariantMap> ScreenShareHost::open(int fps, std::optional<QString> sourceId, int maxSize) {
    Q_UNUSED(fps);
    Q_UNUSED(sourceId);
    Q_UNUSED(maxSize);
    throw shareNotAvailable();
    co_return QVariantMap();
}

QCoro::Task<QVariantList> ScreenShareHost::sources() {
    throw shareNotAvailable();
    co_return QVariantList();
}

QCoro::Task<void> ScreenShareHost::answer(QString sessionId, QString answer) {
    Q_UNUSED(sessionId);
    Q_UNUSED(answer);
    throw shareNotAvailable();
    co_return;
}

QCoro::Task<void> ScreenShareHost::close(QString sessionId) {
    Q_UNUSED(sessionId);
    throw shareNotAvailable();
    co_return;
}

} // namespace qm
