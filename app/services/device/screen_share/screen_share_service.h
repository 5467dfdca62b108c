#pragma once
// Sharing this computer's screen with another of the person's devices: the capture
// sources, opening a share (its WebRTC offer), the viewer's answer and closing, as the
// device tools reach them; whether a share is open now (the device channel reports it
// in its service manifest); and the self-test that QUILLMERE_SCREENSHARE_SELFTEST "1"
// asks for at start-up. Screen capture arrives with the screen-share host; until then
// no share is ever open and each share call raises a state error that tells the agent
// so.

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class ScreenShareService {
public:
    static QCoro::Task<QVariantMap> open(int fps, std::optional<QString> sourceId, int maxSize);
    static QCoro::Task<QVariantList> sources();
    static QCoro::Task<void> answer(QString sessionId, QString answer);
    static QCoro::Task<void> close(QString sessionId);

    // Whether a share of this computer is open now.
    static bool hasCurrentShare();

    // Prints what the self-test finds, each line beginning "[screenshare-selftest] ".
    static void selfTest();
};

} // namespace qm
