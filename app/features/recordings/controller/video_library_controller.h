#pragma once
// The video tab of the recordings library: the teleprompter takes on this computer,
// newest first, twelve at a time, with their number and total size, and the few
// changes the person can make (delete, rename the script, star). A reload that fails
// ends with loadFailed set, so the tab shows its retry line instead of skeletons.

#include "services/local/media/teleprompter_store.h"

#include <QObject>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class VideoLibraryController : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 12;
    using Loader = std::function<QList<VideoTakeEntry>()>;

    // loader reads every take whose file exists (the takes library by default).
    explicit VideoLibraryController(Loader loader = {}, QObject *parent = nullptr);

    void onInit();
    QCoro::Task<void> reload();
    void loadMore();
    QCoro::Task<void> deleteTake(VideoTakeEntry entry);
    QCoro::Task<void> rename(VideoTakeEntry entry, QString title);
    QCoro::Task<void> toggleFavourite(VideoTakeEntry entry);

    const QList<VideoTakeEntry> &visible() const { return m_visible; }
    bool loading() const { return m_loading; }
    bool loadingMore() const { return m_loadingMore; }
    bool hasMore() const { return m_hasMore; }
    bool loadFailed() const { return m_loadFailed; }
    qsizetype count() const { return m_all.size(); }
    qint64 totalBytes() const { return m_totalBytes; }

    // "—" for nothing, else "512 B", "1.5 KB", "12 MB", "2.0 GB".
    static QString formatSize(qint64 bytes);

Q_SIGNALS:
    void changed();

private:
    void appendPage();

    Loader m_loader;
    QList<VideoTakeEntry> m_all;
    QList<VideoTakeEntry> m_visible;
    qsizetype m_shown = 0;
    bool m_loading = true;
    bool m_loadingMore = false;
    bool m_hasMore = false;
    bool m_loadFailed = false;
    qint64 m_totalBytes = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace qm
