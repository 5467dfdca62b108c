#include "features/main/view/journal_post/widgets/post_list_history_model.h"

#include "common/text/time_text.h"
#include "core/failure_words.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "services/publishing/post_list_service.h"

#include <algorithm>

namespace qm {

PostListHistoryModel::PostListHistoryModel(QObject *parent) : QObject(parent) {}

PostListHistoryModel::~PostListHistoryModel() { *m_alive = false; }

QVariantList PostListHistoryModel::items() const {
    const QDateTime now = Clock::instance().now();
    QVariantList out;
    for (const PostListMetadata &s : m_items)
        out.append(QVariantMap{{QStringLiteral("id"), s.id},
                               {QStringLiteral("title"), s.title},
                               {QStringLiteral("line"), summaryLine(int(s.totalPosts), s.status, s.updatedAt, now)},
                               {QStringLiteral("current"), !m_currentListId.isEmpty() && s.id == m_currentListId}});
    return out;
}

bool PostListHistoryModel::reachesNextPage(double position, double maxExtent) {
    return maxExtent > 0 && position >= 0.8 * maxExtent;
}

QString PostListHistoryModel::formatDate(const QDateTime &time, const QDateTime &now) {
    if (const std::optional<QString> ago = shortAgo(time.secsTo(now), {.justNow = QStringLiteral("Just now")}))
        return *ago;
    const QDate d = time.toLocalTime().date();
    return QStringLiteral("%1/%2/%3").arg(d.month()).arg(d.day()).arg(d.year());
}

QString PostListHistoryModel::summaryLine(int posts, const QString &status, const QDateTime &time,
                                          const QDateTime &now) {
    return QString::number(posts) + QStringLiteral(" post") + (posts == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" • ") + status + QStringLiteral(" • ") + formatDate(time, now);
}

void PostListHistoryModel::loadMore() { spawn(loadMoreAsync()); }

QCoro::Task<void> PostListHistoryModel::loadMoreAsync() {
    if (m_loading || !m_hasMore)
        co_return;
    m_loading = true;
    m_error.clear();
    Q_EMIT changed();
    const std::shared_ptr<bool> alive = m_alive;
    const int generation = m_generation;
    try {
        const std::optional<QString> avatar = m_avatarId.isEmpty() ? std::nullopt : std::optional<QString>(m_avatarId);
        auto reading = PostListService::getPostListsPaginated(avatar, m_cursor, true);
        const ListPage<PostListMetadata> page = co_await std::move(reading);
        if (!*alive || generation != m_generation)
            co_return;
        // Each page shows newest first on its own; the store's order is not relied on.
        QList<PostListMetadata> sorted = page.items;
        std::stable_sort(sorted.begin(), sorted.end(), [](const PostListMetadata &a, const PostListMetadata &b) {
            return a.updatedAt > b.updatedAt;
        });
        m_items.append(sorted);
        if (page.lastDoc)
            m_cursor = page.lastDoc;
        m_hasMore = page.hasMore;
    } catch (const std::exception &error) {
        if (!*alive || generation != m_generation)
            co_return;
        log::devLog(QStringLiteral("posts"), QStringLiteral("history load failed: ") + QString::fromUtf8(error.what()));
        m_error = FailureWords::reasonOf(error);
    }
    m_loading = false;
    m_firstLoad = false;
    Q_EMIT changed();
}

void PostListHistoryModel::refresh() {
    ++m_generation;
    m_items.clear();
    m_cursor.reset();
    m_hasMore = true;
    m_firstLoad = true;
    m_loading = false;
    Q_EMIT changed();
    loadMore();
}

void PostListHistoryModel::deleteList(const QString &id, const QString &title) { spawn(deleteListAsync(id, title)); }

QCoro::Task<void> PostListHistoryModel::deleteListAsync(QString id, QString title) {
    const std::shared_ptr<bool> alive = m_alive;
    try {
        auto deleting = PostListService::deletePostList(id);
        co_await std::move(deleting);
        if (!*alive)
            co_return;
        m_items.erase(
            std::remove_if(m_items.begin(), m_items.end(), [&](const PostListMetadata &s) { return s.id == id; }),
            m_items.end());
        Q_EMIT changed();
        Q_EMIT deleted(title);
    } catch (const std::exception &error) {
        if (*alive) {
            log::devLog(QStringLiteral("posts"), QStringLiteral("delete failed: ") + QString::fromUtf8(error.what()));
            Q_EMIT deleteFailed(FailureWords::reasonOf(error));
        }
    }
}

} // namespace qm
