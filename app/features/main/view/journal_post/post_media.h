#pragma once
// The post creator's media before publishing: local pictures and videos uploaded to
// cloud storage (post_images/{uid}/{ms}_{index}.jpg, post_videos/{uid}/{ms}.{ext}),
// and a thumbnail file for a loop (the draft's thumbnail, else a picture of the post,
// else the video's first frame).
//
// Files made on the way (downloaded thumbnails and videos, video frames) go into a
// PostMediaScratch: a folder only this user can enter (0700), deleted with everything
// in it when the scratch goes, which is when the publish that made it has ended.
//
// A local entry that cannot be uploaded is reported with its reason, never left out
// silently, so the caller can stop instead of publishing less than was written.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct PostDraftVideo;

// The private folder of one publish.
class PostMediaScratch {
public:
    PostMediaScratch();
    bool isValid() const { return m_dir.isValid(); }
    QString folder() const { return m_dir.path(); }
    // A new path in the folder: prefix + ms since the epoch (+ "_n" when taken) + suffix.
    QString newPath(const QString &prefix, const QString &suffix) const;

private:
    QTemporaryDir m_dir;
};

// An entry is remote when it begins with "http://" or "https://" (exact case).
bool isRemoteMediaEntry(const QString &entry);
// The local file an entry names: a file: URL's path, else the entry itself.
QString localMediaPath(const QString &entry);

struct ImageUploads {
    QStringList urls;     // in the order of the entries that gave one
    QStringList failures; // one line per local entry that gave none
};

class PostMedia {
public:
    static constexpr int kLoopFrameWidth = 1024;
    static constexpr int kLoopFrameQuality = 70;
    static constexpr int kPreviewFrameWidth = 300;
    static constexpr int kPreviewFrameQuality = 60;
    static constexpr qint64 kPreviewFrameTimeoutMs = 8000;
    static constexpr qint64 kLoopFrameTimeoutMs = 60000;

    // Signed out: nothing (remote entries are not passed through either). Remote
    // entries unchanged; an existing local picture compressed (over 300 KB it becomes
    // a JPEG) and uploaded as post_images/{uid}/{ms}_{index}.jpg.
    static QCoro::Task<ImageUploads> uploadImagesToStorage(QStringList entries);
    // The download address of the uploaded video; throws with the reason (signed out,
    // missing file, a failed upload).
    static QCoro::Task<QString> uploadVideoToStorage(QString localPath);
    // The object name of a video upload: post_videos/{uid}/{ms}.{ext}, ext lower-cased,
    // "mp4" when the file name has none.
    static QString videoObjectPath(const QString &uid, qint64 ms, const QString &fileName);

    // The trimmed thumbnail address the drafts' videos (all drafts, in order) hold for
    // the video url, or none.
    static std::optional<QString> findDraftVideoThumbnailUrl(const QList<PostDraftVideo> &videos, const QString &url);
    // A candidate (address or local path) as a local picture file, or none.
    static QCoro::Task<std::optional<QString>> materializeThumbnailFile(QString candidate,
                                                                        std::shared_ptr<PostMediaScratch> scratch);
    // The loop's thumbnail: the draft's, else the first picture of the post that can
    // be had, else the video's first frame (at most 1024 wide, quality 70); or none.
    static QCoro::Task<std::optional<QString>> prepareLoopThumbnailFile(QStringList imageUrls, QString videoPath,
                                                                        std::optional<QString> draftThumbnailUrl,
                                                                        std::shared_ptr<PostMediaScratch> scratch);

    // The frame at 0 ms of a video file or address as JPEG bytes, at most maxWidth
    // wide (the height follows), at quality; empty when it cannot be had in time
    // (no ffmpeg, a failing video, the time-out).
    static QCoro::Task<QByteArray> videoFrameJpeg(QString source, int maxWidth, int quality, qint64 timeoutMs);
    // Scales and encodes one decoded frame (PNG or any picture QImage reads).
    static QByteArray encodeFrame(const QByteArray &picture, int maxWidth, int quality);
    // The ffmpeg arguments that write the first frame of source as PNG to standard output.
    static QStringList frameArguments(const QString &source);
};

} // namespace qm
