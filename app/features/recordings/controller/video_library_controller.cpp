#include "features/recordings/controller/video_library_controller.h"

#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "utils/local_media_store.h"

#include <cmath>

namespace qm {

VideoLibraryController::VideoLibraryController(Loader loader, QObject *parent)
    : QObject(parent), m_loader(loader ? std::move(loader) : Loader(&VideoTakesLibrary::allExisting)) {}

void VideoLibraryController::onInit() { spawn(reload()); }

QCoro::Task<void> VideoLibraryController::reload() {
    m_loading = true;
    m_loadFailed = false;
    Q_EMIT changed();
    try {
        LocalMediaStore::warmUp();
        m_all = m_loader();
        m_totalBytes = VideoTakesLibrary::totalBytes(m_all);
    } catch (const std::exception &e) {
        // The skeletons give way to the retry line; what was shown stays.
        log::devLog(QStringLiteral("VideoLibraryController"),
                    QStringLiteral("reload failed: ") + QString::fromUtf8(e.what()));
        m_loadFailed = true;
        m_loading = false;
        Q_EMIT changed();
        co_return;
    }
    m_shown = 0;
    m_visible.clear();
    appendPage();
    m_loading = false;
    Q_EMIT changed();
}

void VideoLibraryController::appendPage() {
    const qsizetype end = std::min<qsizetype>(m_shown + kPageSize, m_all.size());
    for (qsizetype i = m_shown; i < end; ++i)
        m_visible.append(m_all[i]);
    m_shown = end;
    m_hasMore = m_shown < m_all.size();
}

void VideoLibraryController::loadMore() {
    if (m_loadingMore || !m_hasMore)
        return;
    m_loadingMore = true;
    appendPage();
    m_loadingMore = false;
    Q_EMIT changed();
}

QCoro::Task<void> VideoLibraryController::deleteTake(VideoTakeEntry entry) {
    const std::weak_ptr<int> alive = m_alive;
    auto removing = VideoTakesLibrary::remove(entry);
    co_await std::move(removing);
    if (alive.expired())
        co_return;
    auto reloading = reload();
    co_await std::move(reloading);
}

QCoro::Task<void> VideoLibraryController::rename(VideoTakeEntry entry, QString title) {
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        co_return;
    const std::shared_ptr<TeleprompterScript> script = TeleprompterStore::instance().byId(entry.scriptId);
    if (!script)
        co_return;
    script->title = trimmed;
    TeleprompterStore::instance().save(script);
    auto reloading = reload();
    co_await std::move(reloading);
}

QCoro::Task<void> VideoLibraryController::toggleFavourite(VideoTakeEntry entry) {
    VideoTakesLibrary::setFavourite(entry, !entry.take.favourite);
    auto reloading = reload();
    co_await std::move(reloading);
}

QString VideoLibraryController::formatSize(qint64 bytes) {
    if (bytes <= 0)
        return QStringLiteral("—");
    static const char *units[] = {"B", "KB", "MB", "GB"};
    double value = double(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    const bool decimal = value < 10 && unit > 0;
    return QString::number(value, 'f', decimal ? 1 : 0) + QLatin1Char(' ') + QString::fromLatin1(units[unit]);
}

} // namespace qm
