#include "features/main/view/video/scene_list_history.h"

#include "common/text/time_text.h"
#include "core/failure_words.h"
#include "widgets/toast/qm_toast.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"

#include <QPointer>

#include <algorithm>

namespace qm {

namespace {

SceneListHistoryState::PageSource &historySourceSlot() {
    static SceneListHistoryState::PageSource slot;
    return slot;
}
SceneListHistoryState::Archiver &historyArchiverSlot() {
    static SceneListHistoryState::Archiver slot;
    return slot;
}

const QColor kDeletingGround(0x42, 0x42, 0x42);
const QColor kDeletedGround(0x1B, 0x5E, 0x20);
const QColor kDeleteFailedGround(0x8E, 0x1B, 0x1B);

} // namespace

SceneListHistoryState::SceneListHistoryState(QObject *parent) : QObject(parent) {}

void SceneListHistoryState::setPageSource(PageSource source) { historySourceSlot() = std::move(source); }
void SceneListHistoryState::setArchiver(Archiver archiver) { historyArchiverSlot() = std::move(archiver); }

void SceneListHistoryState::setAvatarId(const QString &id) {
    const std::optional<QString> next = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    if (next == m_avatarId)
        return;
    m_avatarId = next;
    Q_EMIT changed();
}

void SceneListHistoryState::setAvatarName(const QString &name) {
    if (name == m_avatarName)
        return;
    m_avatarName = name;
    Q_EMIT changed();
}

QVariantList SceneListHistoryState::rows() const {
    const QDateTime now = Clock::instance().now();
    QVariantList out;
    for (const SceneListMetadata &list : m_lists)
        out << QVariantMap{{QStringLiteral("id"), list.id},
                           {QStringLiteral("title"), list.title},
                           {QStringLiteral("line"), QStringLiteral("%1 scenes \u2022 %2 \u2022 %3")
                                                        .arg(list.totalScenes)
                                                        .arg(list.status, formatDate(list.updatedAt, now))},
                           {QStringLiteral("thumbnail"), list.thumbnailUrl.value_or(QString()).trimmed()}};
    return out;
}

QString SceneListHistoryState::emptyLine() const {
    return m_avatarId ? QStringLiteral("No scene lists for ") + m_avatarName
                      : QStringLiteral("Create scenes to get started!");
}

QString SceneListHistoryState::formatDate(const QDateTime &changed, const QDateTime &now) {
    if (const std::optional<QString> ago = shortAgo(changed.secsTo(now), {.justNow = QStringLiteral("Just now")}))
        return *ago;
    const QDate day = changed.toLocalTime().date();
    return QStringLiteral("%1/%2/%3").arg(day.month()).arg(day.day()).arg(day.year());
}

void SceneListHistoryState::start() {
    if (m_started)
        return;
    m_started = true;
    loadMore();
}

void SceneListHistoryState::loadMore() { spawn(runLoadMore()); }

void SceneListHistoryState::refresh() {
    m_lists.clear();
    m_cursor.reset();
    m_hasMore = true;
    m_firstLoad = true;
    Q_EMIT changed();
    loadMore();
}

void SceneListHistoryState::scrolled(double offset, double maximum) {
    if (maximum > 0 && offset >= 0.8 * maximum)
        loadMore();
}

QCoro::Task<void> SceneListHistoryState::runLoadMore() {
    if (m_loading || !m_hasMore)
        co_return;
    QPointer<SceneListHistoryState> self(this);
    m_loading = true;
    m_errorText.clear();
    Q_EMIT changed();
    try {
        ListPage<SceneListMetadata> page;
        if (const auto &source = historySourceSlot()) {
            auto asking = source(m_avatarId, m_cursor);
            page = co_await std::move(asking);
        } else {
            auto asking = SceneListService::getSceneListsPaginated(m_avatarId, m_cursor);
            page = co_await std::move(asking);
        }
        if (!self)
            co_return;
        // A deleted list is only marked archived in the store; the sheet leaves it out.
        page.items.erase(
            std::remove_if(page.items.begin(), page.items.end(),
                           [](const SceneListMetadata &list) { return list.status == QLatin1String("archived"); }),
            page.items.end());
        std::stable_sort(
            page.items.begin(), page.items.end(),
            [](const SceneListMetadata &a, const SceneListMetadata &b) { return a.updatedAt > b.updatedAt; });
        for (const SceneListMetadata &list : page.items)
            log::devLog(QStringLiteral("scene-lists"),
                        QStringLiteral("page: ") + list.id + QStringLiteral(" ") + list.title);
        m_lists << page.items;
        // A page that kept no list goes on after the last document it looked at, rather
        // than from the newest list again.
        m_cursor = page.lastDoc ? page.lastDoc : page.lastRead;
        m_hasMore = page.hasMore;
        m_loading = false;
        m_firstLoad = false;
        Q_EMIT changed();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        log::devLog(QStringLiteral("scenes"),
                    QStringLiteral("history load failed: ") + QString::fromUtf8(error.what()));
        m_errorText = FailureWords::reasonOf(error);
        m_loading = false;
        m_firstLoad = false;
        Q_EMIT changed();
    }
}

void SceneListHistoryState::deleteList(const QString &listId, const QString &title) { spawn(runDelete(listId, title)); }

QCoro::Task<void> SceneListHistoryState::runDelete(QString listId, QString title) {
    QPointer<SceneListHistoryState> self(this);
    QmToast::instance().showBusySnackbar(QStringLiteral("Deleting scene list..."), 2000, kDeletingGround);
    try {
        if (const auto &archiver = historyArchiverSlot()) {
            auto archiving = archiver(listId);
            co_await std::move(archiving);
        } else {
            auto archiving = SceneListService::deleteSceneList(listId);
            co_await std::move(archiving);
        }
        if (!self)
            co_return;
        m_lists.erase(std::remove_if(m_lists.begin(), m_lists.end(),
                                     [&](const SceneListMetadata &list) { return list.id == listId; }),
                      m_lists.end());
        Q_EMIT changed();
        QmToast::instance().showBottomSnackbar(QStringLiteral("Deleted \"") + title + QLatin1Char('"'), QString(),
                                               kDeletedGround, 2000);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        log::devLog(QStringLiteral("scenes"), QStringLiteral("delete failed: ") + QString::fromUtf8(error.what()));
        QmToast::instance().showBottomSnackbar(
            FailureWords::after(QStringLiteral("Failed to delete: "), FailureWords::reasonOf(error)), QString(),
            kDeleteFailedGround, 3000);
    }
}

} // namespace qm
