#include "services/device/screen_share/screen_share_service.h"

#include "foundation/diagnostics.h"
#include "services/agent/contract/tool_errors.h"

#include <QGuiApplication>
#include <QScreen>

namespace qm {

namespace {

ToolStateError shareNotAvailable() {
    return ToolStateError::notAvailable(QStringLiteral("Sharing this computer's screen"),
                                        QStringLiteral("Tell the user the screen of this computer cannot be shown "
                                                       "from here yet; do not retry it."));
}

} // namespace

QCoro::Task<QVariantMap> ScreenShareService::open(int fps, std::optional<QString> sourceId, int maxSize) {
    Q_UNUSED(fps);
    Q_UNUSED(sourceId);
    Q_UNUSED(maxSize);
    throw shareNotAvailable();
    co_return QVariantMap();
}

QCoro::Task<QVariantList> ScreenShareService::sources() {
    throw shareNotAvailable();
    co_return QVariantList();
}

QCoro::Task<void> ScreenShareService::answer(QString sessionId, QString answer) {
    Q_UNUSED(sessionId);
    Q_UNUSED(answer);
    throw shareNotAvailable();
    co_return;
}

QCoro::Task<void> ScreenShareService::close(QString sessionId) {
    Q_UNUSED(sessionId);
    throw shareNotAvailable();
    co_return;
}

bool ScreenShareService::hasCurrentShare() { return false; }

void ScreenShareService::selfTest() {
    const QString tag = QStringLiteral("[screenshare-selftest] ");
    log::print(tag + QStringLiteral("platform: ") + QGuiApplication::platformName());
    const auto screens = QGuiApplication::screens();
    log::print(tag + QStringLiteral("displays: ") + QString::number(screens.size()));
    for (const QScreen *screen : screens) {
        const QRect g = screen->geometry();
        log::print(tag + QStringLiteral("display ") + screen->name() + QLatin1Char(' ') + QString::number(g.width()) +
                   QLatin1Char('x') + QString::number(g.height()));
    }
    log::print(tag + QStringLiteral("capture sources: none (screen capture is not built yet)"));
}

} // namespace qm
