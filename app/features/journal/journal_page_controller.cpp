#include "features/journal/journal_page_controller.h"

#include "common/text/html_utils.h"
#include "features/journal/chakra_energy.h"
#include "features/main/controller/home_controller.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "services/privacy/journal_privacy_service.h"
#include "widgets/toast/qm_toast.h"

#include <algorithm>
#include <cmath>

namespace qm {

JournalPageController::JournalPageController(QObject *parent)
    : QObject(parent), m_composer(new JournalComposerController(this)), m_rows(this) {
    connect(m_composer, &JournalComposerController::tempEntryChanged, this, &JournalPageController::recompute);
    // The home controller is registered lazily: the page looks it up as it opens,
    // and again shortly after while it is missing.
    Timer::singleShot(0, this, [this] { tryAttach(); });
}

JournalPageController::~JournalPageController() {
    *m_alive = false;
    for (const auto &c : m_connections)
        disconnect(c);
}

void JournalPageController::tryAttach() {
    if (m_home)
        return;
    if (auto home = Services::instance().tryFind<HomeController>()) {
        attach(home, JournalPrivacyService::registered());
        // A read already under way brings the entries; a second would read them all again.
        if (m_home->entries().isEmpty() && !m_home->readingEntries())
            m_home->refresh();
        return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    Clock::instance().schedule(250, [this, alive] {
        if (*alive)
            tryAttach();
    });
}

void JournalPageController::attach(std::shared_ptr<HomeController> home,
                                   std::shared_ptr<JournalPrivacyService> privacy) {
    for (const auto &c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_home = std::move(home);
    m_privacy = privacy ? std::move(privacy) : JournalPrivacyService::registered();
    m_composer->setHome(m_home);
    if (m_home) {
        m_connections << connect(m_home.get(), &HomeController::entriesChanged, this, [this] { recompute(); });
        m_connections << connect(m_home.get(), &QObject::destroyed, this, [this] {
            m_home.reset();
            Q_EMIT readyChanged();
        });
    }
    if (m_privacy) {
        m_connections << connect(m_privacy.get(), &JournalPrivacyService::versionChanged, this, [this] {
            Q_EMIT privacyChanged();
            recompute();
        });
    }
    Q_EMIT readyChanged();
    Q_EMIT privacyChanged();
    recompute();
}

void JournalPageController::setQuery(const QString &query) {
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
    recompute();
}

bool JournalPageController::lockEnabled() const { return m_privacy && m_privacy->lockEnabled(); }
bool JournalPageController::contentLocked() const { return m_privacy && m_privacy->contentLocked(); }
bool JournalPageController::isLoadingMore() const { return m_home && m_home->isLoadingMore(); }
bool JournalPageController::hasMoreEntries() const { return m_home && m_home->hasMoreEntries(); }
bool JournalPageController::loading() const { return m_home && m_home->isLoadingEntries(); }

QString JournalPageController::footerText() const { return footerTextFor(visibleCount()); }

QString JournalPageController::footerTextFor(int count) {
    return QStringLiteral("That’s everything — %1 %2")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("entry") : QStringLiteral("entries"));
}

bool JournalPageController::isProcessing(const Analysis &entry) {
    return !entry.isError && Analysis::isPendingTitleText(entry.title);
}

QString JournalPageController::dayLabel(const std::optional<QDateTime> &date, const QDateTime &now,
                                        const QLocale &locale) {
    if (!date || !date->isValid())
        return QString();
    const QDate day = date->toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    const qint64 days = day.daysTo(today);
    QString text;
    if (days == 0)
        text = QStringLiteral("Today");
    else if (days == 1)
        text = QStringLiteral("Yesterday");
    else if (days < 7)
        text = locale.toString(day, QStringLiteral("dddd"));
    else if (day.year() == today.year())
        text = locale.toString(day, QStringLiteral("ddd d MMM"));
    else
        text = locale.toString(day, QStringLiteral("d MMM yyyy"));
    return locale.toUpper(text);
}

bool JournalPageController::sameDay(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b) {
    if (!a || !b || !a->isValid() || !b->isValid())
        return false;
    return a->toLocalTime().date() == b->toLocalTime().date();
}

bool JournalPageController::matches(const Analysis &entry, const QString &loweredQuery) {
    // The texts joined, so that words may run from one into the next ("joy garden"
    // finds the emotion "joy" followed by the keyword "garden").
    QString text;
    text.reserve(512);
    auto add = [&text](const QString &part) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += part;
    };
    for (const auto *part : {&entry.title, &entry.entry, &entry.analysis}) {
        if (*part)
            add(**part);
    }
    for (const auto *list : {&entry.emotions, &entry.keywords, &entry.tags}) {
        if (*list)
            for (const QString &word : **list)
                add(word);
    }
    return text.contains(loweredQuery, Qt::CaseInsensitive);
}

QList<Analysis> JournalPageController::search(const QList<Analysis> &entries, const QString &query) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return entries;
    QList<Analysis> out;
    for (const Analysis &e : entries) {
        if (matches(e, q))
            out.append(e);
    }
    return out;
}

QString JournalPageController::subtitleFor(int visible, int total, bool searching) {
    const QString word = total == 1 ? QStringLiteral("entry") : QStringLiteral("entries");
    if (!searching)
        return QStringLiteral("%1 %2").arg(total).arg(word);
    return QStringLiteral("%1 of %2 %3").arg(visible).arg(total).arg(word);
}

QList<Analysis> JournalPageController::historyBefore(const Analysis &entry, const QList<Analysis> &all) {
    if (!entry.date)
        return {};
    QList<Analysis> out;
    for (const Analysis &e : all) {
        if (e.id == entry.id || !e.date || !(*e.date < *entry.date) || !e.chakras || e.chakras->isEmpty())
            continue;
        out.append(e);
    }
    std::stable_sort(out.begin(), out.end(), [](const Analysis &a, const Analysis &b) { return *a.date > *b.date; });
    if (out.size() > kHistoryLimit)
        out.resize(kHistoryLimit);
    return out;
}

namespace {

// The three readings of largest |score| (a missing score counts as 0), ties in their
// given order.
QList<Chakra> strongestThree(const QList<Chakra> &chakras) {
    QList<Chakra> sorted = chakras;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Chakra &a, const Chakra &b) {
        return std::abs(a.score.value_or(0)) > std::abs(b.score.value_or(0));
    });
    if (sorted.size() > 3)
        sorted.resize(3);
    return sorted;
}

} // namespace

QVariantList JournalPageController::cardDots(const QList<Chakra> &chakras) {
    QVariantList dots;
    for (const Chakra &c : strongestThree(chakras))
        dots << QVariantMap{{QStringLiteral("color"), energy::energyDotColor(c.name, false)},
                            {QStringLiteral("darkColor"), energy::energyDotColor(c.name, true)}};
    return dots;
}

QVariantList JournalPageController::chakraDots(const QList<Chakra> &chakras) {
    const QList<Chakra> sorted = strongestThree(chakras);
    QVariantList dots;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const Chakra &c = sorted.at(i);
        QString tip = c.name.value_or(QString());
        if (c.score)
            tip += QStringLiteral("  ") + QString::number(*c.score, 'f', 2);
        dots << QVariantMap{{QStringLiteral("color"), energy::chakraColorFor(c.name)}, {QStringLiteral("tip"), tip}};
    }
    return dots;
}

void JournalPageController::recompute() {
    const QList<Analysis> filtered = m_home ? m_home->filteredEntries() : QList<Analysis>();
    QList<Analysis> all;
    if (m_composer && m_composer->hasTempEntry()) {
        all.reserve(filtered.size() + m_composer->tempEntries().size());
        all.append(m_composer->tempEntries());
        all.append(filtered);
    } else {
        all = filtered;
    }
    m_total = int(filtered.size());
    m_visible = search(all, m_query);
    const bool locked = contentLocked();

    // The entry the right pane shows: none while locked, else the selected one, else
    // the first.
    QString resolved;
    const Analysis *selected = nullptr;
    if (!locked && !m_visible.isEmpty()) {
        for (const Analysis &e : m_visible) {
            if (m_selectedId && e.id == *m_selectedId) {
                selected = &e;
                break;
            }
        }
        if (!selected)
            selected = &m_visible.first();
        resolved = selected->id.value_or(QString());
    }
    QVariantList history;
    if (selected) {
        for (const Analysis &e : historyBefore(*selected, filtered)) {
            QVariantList readings;
            for (const Chakra &c : *e.chakras)
                readings << c.toJson();
            history << QVariant(readings);
        }
    }
    m_resolvedId = resolved;
    m_history = history;

    JournalRowsModel::Context context;
    context.now = Clock::instance().now();
    context.locked = locked;
    context.selectedId = resolved;
    if (m_privacy)
        context.hiddenIds = m_privacy->hiddenIds();
    if (m_home) {
        context.failureReasons = m_home->failureReasons();
        context.failedIds = m_home->wrongIds();
        context.unsavedReasons = m_home->unsavedReasons();
        context.unsentIds = m_home->unsentIds();
    }
    m_rows.show(m_visible, std::move(context));
    Q_EMIT rowsChanged();
}

void JournalPageController::select(const QString &id) {
    if (!m_privacy || !m_privacy->contentLocked()) {
        m_selectedId = id;
        recompute();
        return;
    }
    auto selecting = [](QPointer<JournalPageController> self, std::shared_ptr<JournalPrivacyService> privacy,
                        QString id) -> QCoro::Task<void> {
        auto unlocking = privacy->unlockForReading();
        const bool ok = co_await std::move(unlocking);
        if (!ok || !self)
            co_return;
        self->m_selectedId = id;
        self->recompute();
    };
    spawn(selecting(this, m_privacy, id));
}

bool JournalPageController::opens(const Analysis &entry) {
    return !entry.isError && entry.title && *entry.title != QLatin1String(Analysis::kPendingTitle) &&
           !entry.id.value_or(QString()).startsWith(QLatin1String("temp_"));
}

void JournalPageController::open(const QString &id) {
    const auto found =
        std::find_if(m_visible.cbegin(), m_visible.cend(), [&id](const Analysis &e) { return e.id && *e.id == id; });
    if (found == m_visible.cend() || !opens(*found))
        return;
    if (!m_privacy || !m_privacy->contentLocked()) {
        Q_EMIT openRequested(id);
        return;
    }
    auto opening = [](QPointer<JournalPageController> self, std::shared_ptr<JournalPrivacyService> privacy,
                      QString id) -> QCoro::Task<void> {
        auto unlocking = privacy->unlockForReading();
        const bool ok = co_await std::move(unlocking);
        if (ok && self)
            Q_EMIT self->openRequested(id);
    };
    spawn(opening(this, m_privacy, id));
}

void JournalPageController::retry(const QString &id) {
    if (m_home)
        m_home->retryEntry(id);
}

void JournalPageController::retrySave(const QString &id) {
    if (m_home)
        m_home->retrySave(id);
}

void JournalPageController::toggleHidden(const QString &id) {
    if (!m_privacy)
        return;
    auto toggling = [](QPointer<JournalPageController> self, std::shared_ptr<JournalPrivacyService> privacy,
                       QString id) -> QCoro::Task<void> {
        const bool wasHidden = privacy->isEntryHidden(id);
        auto setting = privacy->setEntryHidden(id, !wasHidden);
        const bool ok = co_await std::move(setting);
        if (!ok || !self)
            co_return;
        if (wasHidden) {
            QmToast::instance().showSuccessToast(QStringLiteral("Entry visible again"));
            co_return;
        }
        if (self->m_resolvedId == id)
            self->m_selectedId.reset();
        self->recompute();
        if (privacy->revealHidden()) {
            if (self->m_confirmsHideWhileShown)
                QmToast::instance().showSuccessToast(QStringLiteral("Entry hidden"));
        } else {
            std::weak_ptr<JournalPrivacyService> weak = privacy;
            QmToast::instance().showActionToast(
                QStringLiteral("Undo"), QStringLiteral("Entry hidden"),
                [weak, id] {
                    if (auto p = weak.lock())
                        p->undoHide(id);
                },
                QmToast::kActionMs);
        }
    };
    spawn(toggling(this, m_privacy, id));
}

void JournalPageController::unlock() {
    if (!m_privacy)
        return;
    auto unlocking = [](std::shared_ptr<JournalPrivacyService> privacy) -> QCoro::Task<void> {
        auto asking = privacy->unlockForReading();
        co_await std::move(asking);
    };
    spawn(unlocking(m_privacy));
}

void JournalPageController::lockNow() {
    if (m_privacy)
        m_privacy->lockNow();
}

void JournalPageController::loadMore() {
    if (m_home && !m_home->isLoadingMore() && m_home->hasMoreEntries())
        m_home->loadMoreEntries();
}

void JournalPageController::listScrolled(qreal contentY, qreal contentHeight, qreal viewHeight) {
    const qreal maxExtent = std::max<qreal>(0, contentHeight - viewHeight);
    if (contentY >= maxExtent - kLoadMoreWithinPx)
        loadMore();
}

void JournalPageController::listSettled(qreal contentY, qreal contentHeight, qreal viewHeight) {
    const qreal below = contentHeight - viewHeight - contentY;
    if (below < kLoadMoreAtRestWithinPx)
        loadMore();
}

void JournalPageController::refresh() {
    if (!m_home || m_refreshing)
        return;
    m_refreshing = true;
    Q_EMIT refreshingChanged();
    auto refreshing = [](QPointer<JournalPageController> self,
                         std::shared_ptr<HomeController> home) -> QCoro::Task<void> {
        auto reading = home->refreshEntries();
        co_await std::move(reading);
        if (!self)
            co_return;
        self->m_refreshing = false;
        Q_EMIT self->refreshingChanged();
    };
    spawn(refreshing(this, m_home));
}

} // namespace qm
