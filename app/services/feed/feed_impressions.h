#pragma once
// The feed's impression reporting. Nothing is queued until the feed screens report
// what was seen, so a flush has nothing to send and only forgets the viewer.

#include "foundation/services.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace qm {

class FeedImpressions {
public:
    static FeedImpressions &instance() { return StaticService<FeedImpressions>::instance(); }

    // Sends the queued batches (at most 4 s), then forgets everything queued.
    QCoro::Task<void> flushAndReset() {
        m_viewer.clear();
        co_return;
    }

    void setViewer(const QString &viewer) { m_viewer = viewer; }
    const QString &viewer() const { return m_viewer; }

private:
    QString m_viewer;
};

} // namespace qm
