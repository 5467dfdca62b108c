#pragma once
// Following a video project's production on this computer (the video driver): the
// website hands a card's video here when this computer says it can drive videos.
// The driver itself is not built on this platform yet, so this computer does not say
// it can (available() is false) and a call answers what the agent should do instead.

#include <QString>
#include <QVariantMap>

#include <functional>

#include <qcoro/qcorotask.h>

namespace qm {

class VideoDriverRunner {
public:
    using Progress = std::function<void(const QString &)>;

    static VideoDriverRunner &instance();

    // Whether videos can be driven on this computer.
    bool available() const { return false; }
    // Follows the project's production here and renders it when asked; a result map
    // with "ok". An empty project id answers the project_id sentence.
    QCoro::Task<QVariantMap> drive(Progress progress, QString projectId, bool render);
};

} // namespace qm
