#pragma once
// The host side of sharing this computer's screen with another of the person's
// devices, as the device tools reach it: the capture sources, opening a share (its
// WebRTC offer), the viewer's answer and closing. Screen capture arrives with the
// screen-share host; until then each call raises a state error that tells the agent so.

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class ScreenShareHost {
public:
    static QCoro::Task<QVariantMap> open(int fps, std::optional<QString> sourceId, int maxSize);
    static QCoro::Task<QVariantList> sources();
    static QCoro::Task<void> answer(QString sessionId, QString answer);
    static QCoro::Task<void> close(QString sessionId);
};

} // namespace qm
