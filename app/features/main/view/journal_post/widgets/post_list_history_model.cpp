#include "features/main/view/journal_post/widgets/post_list_history_model.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/publishing/post_list_service.h"

#include <algorithm>

namespace qm {

namespace {

QString historyUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

QDateTime historyTime(const QVariant &value, const QDateTime &now) {
    if (value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid())
        return value.toDateTime();
    if (value.typeId() == QMetaType::QString) {
        const QDateTime parsed = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (parsed.isValid())
            return parsed;
    }
    return now;
}

} // namespace

PostListSummary PostListSummary::fromDocument(const platform::DocumentSnapshot &doc, const QDateTime &now) {
    PostListSummary out;
    const QVariantMap d = doc.data;
    const QVariant id = d.value(QStringLiteral("post_list_id"));
    out.id = id.typeId() == QMetaType::QString && !id.toString().isEmpty() ? id.toString() : doc.id;
    const QVariant title = d.value(QStringLiteral("title"));
    out.title = title.typeId() == QMetaType::QString ? title.toString() : QStringLiteral("Untitled Post");
    const QVariant avatar = d.value(QStringLiteral("avatar_id"));
    if (avatar.typeId() == QMetaType::QString)
        out.avatarId = avatar.toString();
    out.updatedAt = historyTime(d.value(QStringLiteral("updated_at")), now);
    out.totalPosts = d.value(QStringLiteral("total_posts")).toInt();
    const QVariant status = d.value(QStringLiteral("status"));
    out.status = status.typeId() == QMetaType::QString ? status.toString() : QStringLiteral("active");
    return out;
}

PostListHistoryModel::PostListHistoryModel(QObject *parent) : QObject(parent) {}

PostListHistoryModel::~PostListHistoryModel() { *m_alive = false; }

QVariantList PostListHistoryModel::items() const {
    const QDateTime now = Clock::instance().now();
    QVariantList out;
    for (const PostListSummary &s : m_items)
        out.append(QVariantMap{{QStringLiteral("id"), s.id},
                               {QStringLiteral("title"), s.title},
                               {QStringLiteral("line"), summaryLine(s.totalPosts, s.status, s.updatedAt, now)},
                               {QStringLiteral("current"), !m_currentListId.isEmpty() && s.id == m_currentListId}});
    return out;
}

bool PostListHistoryModel::reachesNextPage(double position, double maxExtent) {
    return maxExtent > 0 && position >= 0.8 * maxExtent;
}

QString PostListHistoryModel::formatDate(const QDateTime &time, const QDateTime &now) {
    const qint64 seconds = time.secsTo(now);
    if (seconds < 60)
        return QStringLiteral("Just now");
    if (seconds < 3600)
        return QString::number(seconds / 60) + QStringLiteral("m ago");
    if (seconds < 86400)
        return QString::number(seconds / 3600) + QStringLiteral("h ago");
    if (seconds < 7 * 86400)
        return QString::number(seconds / 86400) + QStringLiteral("d ago");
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
    const QString uid = historyUid();
    try {
        if (uid.isEmpty()) {
            m_loading = false;
            m_firstLoad = false;
            m_hasMore = false;
            Q_EMIT changed();
            co_return;
        }
        platform::Query query = platform::DocumentStore::collection(QStringLiteral("users/%1/post_lists").arg(uid))
                                    .orderBy(QStringLiteral("updated_at"), true)
                                    .limit(kPageSize);
        if (m_cursor)
            query = query.startAfter(*m_cursor);
        auto reading = platform::Platform::instance().documents().query(query);
        const platform::QuerySnapshot page = co_await std::move(reading);
        if (!*alive || generation != m_generation)
            co_return;
        const QDateTime now = Clock::instance().now();
        QList<PostListSummary> kept;
        for (const platform::DocumentSnapshot &doc : page.documents) {
            const PostListSummary s = PostListSummary::fromDocument(doc, now);
            if (!m_avatarId.isEmpty() && s.avatarId && *s.avatarId != m_avatarId)
                continue;
            kept.append(s);
        }
        std::stable_sort(kept.begin(), kept.end(),
                         [](const PostListSummary &a, const PostListSummary &b) { return a.updatedAt > b.updatedAt; });
        m_items.append(kept);
        if (!page.documents.isEmpty())
            m_cursor = page.documents.last();
        m_hasMore = page.documents.size() >= kPageSize;
    } catch (const std::exception &error) {
        if (!*alive || generation != m_generation)
            co_return;
        m_error = QString::fromUtf8(error.what());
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
            std::remove_if(m_items.begin(), m_items.end(), [&](const PostListSummary &s) { return s.id == id; }),
            m_items.end());
        Q_EMIT changed();
        Q_EMIT deleted(title);
    } catch (const std::exception &error) {
        if (*alive)
            Q_EMIT deleteFailed(QString::fromUtf8(error.what()));
    }
}

} // namespace qm
