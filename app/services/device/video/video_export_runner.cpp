#include "services/device/video/video_export_runner.h"

#include "foundation/clock.h"
#include "foundation/services.h"

#include <QRegularExpression>

namespace qm {

VideoExportRunner &VideoExportRunner::instance() { return StaticService<VideoExportRunner>::instance(); }

bool VideoExportRunner::isJobId(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("^export_[0-9a-f]{8,64}$"));
    return pattern.match(text).hasMatch();
}

bool VideoExportRunner::cancel(const QString &jobId) {
    const qint64 now = Clock::instance().nowMs();
    for (auto it = m_earlyCancels.begin(); it != m_earlyCancels.end();) {
        if (now - it.value() >= kRememberCancelMs)
            it = m_earlyCancels.erase(it);
        else
            ++it;
    }
    // No export job runs on this computer yet, so there is nothing to cancel now.
    if (isJobId(jobId))
        m_earlyCancels.insert(jobId, now);
    return false;
}

bool VideoExportRunner::cancelledBeforeStart(const QString &jobId) {
    const auto it = m_earlyCancels.constFind(jobId);
    return it != m_earlyCancels.constEnd() && Clock::instance().nowMs() - it.value() < kRememberCancelMs;
}

void VideoExportRunner::resetForTests() {
    m_running = 0;
    m_waiting = 0;
    m_earlyCancels.clear();
}

} // namespace qm
