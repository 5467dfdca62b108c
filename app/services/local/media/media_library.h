#pragma once
// The person's media on this computer: the local media library that the local helper
// service catalogues (search and previews), and the agent's own project, into which
// what the agent makes or fetches is filed under a stamped name with a manifest entry.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

#include "core/shared_stream.h"

#include <QList>
#include <QPair>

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
    // The same asset with other tags; every other field carried over.
    LocalAsset copyWithTags(QStringList newTags) const {
        LocalAsset copy = *this;
        copy.tags = std::move(newTags);
        return copy;
    }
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

// One kind of media the library can import, as the service lists it.
struct ImportType {
    QString group;
    QString label;
    QString status = QStringLiteral("ready");
    QString searchable = QStringLiteral("name");
    QStringList kinds;
    std::optional<QString> note;
    // Whether it can be imported now (any other status is not ready yet).
    bool ready() const { return status == QLatin1String("ready"); }
    // Whether its files are found by what they show, not only by name.
    bool searchableByMeaning() const { return searchable == QLatin1String("meaning"); }
    // Throws std::invalid_argument for a "kinds" that is not a list or a "note" that is
    // not text.
    static ImportType fromJson(const QVariantMap &map);
};

// A place to import from.
struct ImportSource {
    QString path;
    QString label;
    QString kind = QStringLiteral("home");
};

// How far one kind of media is searchable by description.
struct LocalModalityStatus {
    QString modality;
    bool modelCached = false;
    qint64 total = 0;
    qint64 embedded = 0;
    QString label() const {
        return modality == QLatin1String("audio") ? QStringLiteral("Sound") : QStringLiteral("Visuals");
    }
};

struct LibraryStats {
    qint64 total = 0;
    qint64 bytes = 0;
    qint64 percent = 0;
    qint64 pending = 0;
    qint64 unreadable = 0;
    QList<QPair<qint64, QString>> unreadableReasons; // count, reason
    QList<LocalModalityStatus> modalities;
    static LibraryStats fromMap(const QVariantMap &map);
};

struct LocalImport {
    QString path;
    QStringList only;
    std::optional<QString> collection;
    QStringList extraTags;
    bool move = false;
    bool includeSequences = false;
    bool include3d = false;
};

class LocalMediaLibrary {
public:
    // Whether the service runs (after starting it when needed).
    static QCoro::Task<bool> isAvailable();
    // "media.search" (120 s). Throws LocalServiceException.
    static QCoro::Task<LocalSearchResult> search(LocalSearch request);
    // "media.resolve"; none when the service cannot be reached or named no address.
    static QCoro::Task<std::optional<PreviewInfo>> preview(QString id);
    // "<base address>|<encoded token>", from which thumbnail addresses are made; none
    // while the service does not run or has no token.
    static QCoro::Task<std::optional<QString>> mediaUrlPrefix();
    // The 360-pixel thumbnail address of an item from a prefix; none for a malformed one.
    static std::optional<QString> mediaUrl(const QString &prefix, const QString &id);
    static QCoro::Task<std::optional<QString>> fileUrl(QString id);
    // Asks for the item's playable proxy ("bytes=0-0") every 2 s while it is being made
    // (202) or unreachable, up to 300 s; true once it is there (200, 206). With `wanted`,
    // it stops asking (false) as soon as that says the proxy is no longer wanted.
    static QCoro::Task<bool> waitForProxy(QString id, std::function<bool()> wanted = {});
    static constexpr qint64 kProxyWaitMs = 300'000;
    static constexpr qint64 kProxyPollMs = 2'000;

    static QCoro::Task<QList<ImportType>> importTypes();
    static QCoro::Task<QList<ImportSource>> importSources();
    static QCoro::Task<LibraryStats> stats();
    // Job ids.
    static QCoro::Task<QString> startScan(QString path, bool includeSequences);
    static QCoro::Task<QString> startImport(LocalImport request);
    static QCoro::Task<QString> startIndexing(QString modality);
    static StreamSubscription watchIndex(QString jobId, StreamHandlers<QVariantMap> handlers);
    static QCoro::Task<void> cancelIndexing(QString jobId);
    static QCoro::Task<void> reveal(QString id);
    static QCoro::Task<QVariantMap> remove(QStringList ids, bool deleteFiles);
    static QCoro::Task<QVariantMap> updateAsset(QString id, QStringList addTags, QStringList removeTags);
    // The cloud operations carry the person's ID token, passed by the caller.
    static QCoro::Task<QVariantMap> planCloudUpload(QStringList assetIds, QString token);
    static QCoro::Task<QVariantMap> pushToCloud(QStringList assetIds, QString token);
    static QCoro::Task<QVariantMap> shareAsset(QString assetId, QString token, bool confirmPersonal = false);
    static QCoro::Task<QVariantMap> unshareAsset(QString assetId, QString token);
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
