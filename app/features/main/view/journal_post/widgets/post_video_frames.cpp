#include "features/main/view/journal_post/widgets/post_video_frames.h"

#include "features/main/view/journal_post/post_media.h"
#include "foundation/async.h"

#include <QPointer>

namespace qm {

QCoro::Task<void> PostVideoFrames::decodeFrame(QString id, QString source, std::shared_ptr<bool> alive,
                                               QPointer<PostVideoFrames> self) {
    QByteArray jpeg;
    try {
        auto grabbing = PostMedia::videoFrameJpeg(source, PostMedia::kPreviewFrameWidth,
                                                  PostMedia::kPreviewFrameQuality, PostMedia::kPreviewFrameTimeoutMs);
        jpeg = co_await std::move(grabbing);
    } catch (const std::exception &) {
        jpeg.clear();
    }
    if (!*alive || !self)
        co_return;
    self->m_frames.insert(id, jpeg.isEmpty()
                                  ? QString()
                                  : QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64()));
    Q_EMIT self->framesChanged();
}

PostVideoFrames::PostVideoFrames(QObject *parent) : QObject(parent) {}

PostVideoFrames::~PostVideoFrames() { *m_alive = false; }

void PostVideoFrames::request(const QString &videoId, const QString &url) {
    if (m_started.contains(videoId))
        return;
    m_started.insert(videoId, true);
    const QString address = url.trimmed();
    if (address.isEmpty()) {
        m_frames.insert(videoId, QString());
        Q_EMIT framesChanged();
        return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    const QPointer<PostVideoFrames> self(this);
    spawn(decodeFrame(videoId, address, alive, self));
}

} // namespace qm
