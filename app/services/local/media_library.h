#pragma once
// The person's media on this computer: the local media library that the local helper
// service catalogues (search and previews), and the agent's own project, into which
// what the agent makes or fetches is filed under a stamped name with a manifest entry.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// One item of the local media library.
struct LocalAsset {
    QString id;
    QString kind;
    QString name;
    QString slug;
    std::optional<QString> relPath;
    qint64 bytes = 0;
    QStringList tags;
    std::optional<double> durationSec;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<QString> capturedAt;
    std::optional<QString> dateForSort;
    bool dateIsApprox = true;
    std::optional<QString> orientation;
    std::optional<QString> durationBand;
    std::optional<double> vectorScore;
    qint64 keywordScore = 0;

    static LocalAsset fromMap(const QVariantMap &map);
};

struct LocalSearchResult {
    QList<LocalAsset> items;
    qint64 total = 0;
    bool vectorSearchActive = false;
    bool fused = false;
    std::optional<QString> note;
};

// How one item can be shown; the addresses are absolute and carry the service token.
struct PreviewInfo {
    QString id;
    QString kind;
    QString name;
    QString path;
    std::optional<QString> preview;
    std::optional<QString> fileUrl;
    std::optional<QString> thumbUrl;
    std::optional<QString> proxyUrl;
    bool proxyReady = false;
    bool directPlayable = false;
};

struct LocalSearch {
    QString kind;
    QString query;
    QString sort;
    int limit = 24;
    int offset = 0;
    QStringList tags;
    std::optional<QString> orientation;
    std::optional<QString> durationBand;
};

class LocalMediaLibrary {
public:
    // "media.search" (120 s). Throws LocalServiceException.
    static QCoro::Task<LocalSearchResult> search(LocalSearch request);
    // "media.resolve"; none when the service cannot be reached or named no address.
    static QCoro::Task<std::optional<PreviewInfo>> preview(QString id);
};

// A file filed into the agent's project.
struct MediaItem {
    QString kind;
    QString title;
    QString libraryPath; // relative to the data folder, with "/"
    QString localPath;
    qint64 bytes = 0;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<qint64> durationMs;
};

struct SaveRender {
    QString kind = QStringLiteral("render");
    QString extension = QStringLiteral("mp4");
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<qint64> durationMs;
    std::optional<QString> prompt;
};

class MediaLibrary {
public:
    // Moves file into the agent project's folder of the kind as "<stamp>-<slug>.<ext>",
    // records it in the project's manifest.json and gives the item; none on any failure
    // (the source stays where it was unless the copy already succeeded). model names the
    // producer ("fetch_to_library", "export", ...).
    static QCoro::Task<std::optional<MediaItem>> saveRender(QDateTime time, QString file, QString model, QString title,
                                                            QString accountId, SaveRender options = {});
};

} // namespace qm
