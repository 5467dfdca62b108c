#include "features/main/view/search_agent/thread/agent_chat_thread.h"

#include "features/main/view/search_agent/thread/agent_thread_approvals.h"
#include "features/main/view/search_agent/thread/moment_actions.h"
#include "features/main/view/search_agent/thread/stored_turn_events.h"
#include "services/requests/standing_permission_cards.h"

#include "features/main/controller/search_agent_controller.h"
#include "features/main/view/search_agent/text/agent_chat_words.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/let_go.h"
#include "foundation/values.h"
#include "platform/backend/relay/model_provider.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/loop/turn_stopped.h"
#include "services/agent/runs/agent_run_status.h"
#include "utils/text_utils.h"

#include <QMutex>
#include <QRegularExpression>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>

namespace qm {

namespace {

// The names of the rows' kinds met so far, by their place (0: no kind), in slices that
// never move: a name is written under the lock before the count that shows it, so a
// reader that sees the count reads the name whole, without the lock.
constexpr qsizetype kKindSlice = 256;
constexpr qsizetype kKindSlices = 256;
struct KindTable {
    std::array<std::atomic<QString *>, kKindSlices> slices{};
    std::atomic<quint32> count{1};
    QMutex lock;
    ~KindTable() {
        for (auto &slice : slices)
            delete[] slice.load();
    }
    const QString &at(quint32 id) const {
        return slices[id / kKindSlice].load(std::memory_order_acquire)[id % kKindSlice];
    }
};

KindTable &kindTable() {
    static KindTable table;
    return table;
}

} // namespace

quint16 AgentChatThread::Kind::idOf(const QString &name) {
    if (name.isEmpty())
        return 0;
    KindTable &table = kindTable();
    const auto find = [&](quint32 from, quint32 to) -> quint16 {
        for (quint32 id = from; id < to; ++id) {
            if (table.at(id) == name)
                return static_cast<quint16>(id);
        }
        return 0;
    };
    const quint32 seen = table.count.load(std::memory_order_acquire);
    if (const quint16 id = find(1, seen))
        return id;
    QMutexLocker locker(&table.lock);
    const quint32 now = table.count.load(std::memory_order_relaxed);
    if (const quint16 id = find(seen, now))
        return id;
    // The kinds are the list's own few names: sixty-five thousand of them is a fault.
    if (now >= kKindSlice * kKindSlices)
        qFatal("AgentChatThread: more row kinds than the table holds");
    std::atomic<QString *> &slice = table.slices[now / kKindSlice];
    if (!slice.load(std::memory_order_relaxed))
        slice.store(new QString[kKindSlice], std::memory_order_release);
    slice.load(std::memory_order_relaxed)[now % kKindSlice] = name;
    table.count.store(now + 1, std::memory_order_release);
    return static_cast<quint16>(now);
}

const QString &AgentChatThread::Kind::nameOf(quint16 id) {
    static const QString none;
    return id == 0 ? none : kindTable().at(id);
}

namespace {

QVariantList attachmentMaps(const QList<ChatMediaAttachment> &attachments) {
    QVariantList out;
    for (const ChatMediaAttachment &a : attachments) {
        if (!a.url.isEmpty())
            out.append(a.toJson());
    }
    return out;
}

// Lists of more rows than this, and texts longer than kLetGoChars, are let go off the
// moment (a list the rows shown share, and words, on a worker; the last hold on rows, a
// slice at a time): freeing a long answer's rows or words held the window's thread for
// tens of milliseconds.
constexpr qsizetype kLetGoRows = 4096;
constexpr qsizetype kLetGoChars = 1024 * 1024;

template <class T>
void letGoOfLong(T &value, qsizetype limit) {
    if (value.size() > limit)
        letGoOnWorker(std::exchange(value, T()));
}

QString authorOf(const AgentChatMessage &m) { return m.meta(QStringLiteral("author")).toString().trimmed(); }

// A message the person typed that never got its answer although they wrote again after
// it (a program that ended before answering it): it keeps its card where it stands.
// The last message's card is the one at the end of the thread, with its retry.
bool unansweredBeforeNext(const QList<AgentChatMessage> &messages, qsizetype at, const QDateTime &now, qint64 afterMs) {
    const AgentChatMessage &m = messages.at(at);
    if (!m.isUser() || ConversationBlocksAdapter::isSystemAuthor(authorOf(m)) ||
        ConversationBlocksAdapter::isSystemTurnStart(m) || m.content.trimmed().isEmpty())
        return false;
    if (!m.timestamp.isValid() || m.timestamp.msecsTo(now) < afterMs)
        return false;
    for (qsizetype next = at + 1; next < messages.size(); ++next) {
        const AgentChatMessage &n = messages.at(next);
        if (n.isUser())
            return !ConversationBlocksAdapter::isSystemAuthor(authorOf(n)) &&
                   !ConversationBlocksAdapter::isSystemTurnStart(n);
        // An empty placeholder is no answer.
        if (!n.content.trimmed().isEmpty() || !n.streamingEvents.value_or(QVariantList()).isEmpty())
            return false;
    }
    return false;
}

} // namespace

AgentChatThread::AgentChatThread(QObject *parent)
    : QAbstractListModel(parent), m_approvals(new AgentThreadApprovals(this)) {
    connect(m_approvals, &AgentThreadApprovals::changed, this, &AgentChatThread::scheduleRefresh);
}

QObject *AgentChatThread::controllerObject() const { return m_controller.data(); }

void AgentChatThread::setControllerObject(QObject *controller) {
    setController(qobject_cast<SearchAgentController *>(controller));
}

void AgentChatThread::setController(SearchAgentController *controller) {
    if (m_controller == controller)
        return;
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    m_replyCache.clear();
    m_contentHashes.clear();
    if (controller) {
        const auto later = [this] { scheduleRefresh(); };
        for (auto signal : {&SearchAgentController::changed, &SearchAgentController::conversationChanged,
                            &SearchAgentController::openingChanged, &SearchAgentController::turnChanged,
                            &SearchAgentController::queuesChanged, &SearchAgentController::stopChanged,
                            &SearchAgentController::remoteTurnChanged, &SearchAgentController::mediaChanged})
            connect(controller, signal, this, later);
        connect(controller, &SearchAgentController::liveTextChanged, this, &AgentChatThread::scheduleTextRefresh);
        // Pending requests move in and out of the turns' approval places.
        connect(controller->pendingActionRequiredModel(), &QAbstractItemModel::modelReset, this, later);
        for (QAbstractItemModel *model : {static_cast<QAbstractItemModel *>(controller->liveEventsModel()),
                                          static_cast<QAbstractItemModel *>(controller->heldMessagesModel())}) {
            connect(model, &QAbstractItemModel::modelReset, this, later);
            connect(model, &QAbstractItemModel::rowsInserted, this, later);
            connect(model, &QAbstractItemModel::rowsRemoved, this, later);
            connect(model, &QAbstractItemModel::dataChanged, this, later);
        }
    }
    Q_EMIT controllerChanged();
    refresh();
}

int AgentChatThread::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant AgentChatThread::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size())
        return {};
    const Item &item = m_items.at(index.row());
    switch (role) {
    case KeyRole:
        return item.key();
    case KindRole:
        return item.kind.name();
    case DataRole:
        return dataOf(item);
    default:
        return {};
    }
}

bool AgentChatThread::isLiveTextRow(const Item &item) const {
    if (m_live.entranceKey.isEmpty() || item.kind != QLatin1String("text"))
        return false;
    // "turn_text_<the live answer's key>_<block>"
    const QString &base = item.keyBase.str();
    return item.block >= 0 && base.size() == 11 + m_live.blockKey.size() &&
           base.startsWith(QLatin1String("turn_text_")) &&
           QStringView(base).sliced(10, m_live.blockKey.size()) == m_live.blockKey;
}

QVariantMap AgentChatThread::dataOf(const Item &item) const {
    if (item.kind != QLatin1String("text"))
        return item.data;
    QVariantMap data = item.data;
    data.insert(QStringLiteral("text"), item.text);
    data.insert(QStringLiteral("first"), item.first);
    // The live turn's text rows carry its key, so the box can play its entrance.
    if (isLiveTextRow(item))
        data.insert(QStringLiteral("entranceKey"), m_live.entranceKey);
    return data;
}

QHash<int, QByteArray> AgentChatThread::roleNames() const {
    return {{KeyRole, "key"}, {KindRole, "kind"}, {DataRole, "rowData"}};
}

QVariantMap AgentChatThread::get(int row) const {
    if (row < 0 || row >= m_items.size())
        return {};
    const Item &item = m_items.at(row);
    return {{QStringLiteral("key"), item.key()},
            {QStringLiteral("kind"), item.kind.name()},
            {QStringLiteral("rowData"), dataOf(item)}};
}

int AgentChatThread::indexOfFocus(const QString &notificationId) const {
    if (notificationId.isEmpty())
        return -1;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).data.value(QStringLiteral("focusId")).toString() == notificationId)
            return static_cast<int>(i);
    }
    return -1;
}

int AgentChatThread::indexOfKey(const QString &key) const {
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).hasKey(key))
            return static_cast<int>(i);
    }
    return -1;
}

void AgentChatThread::scheduleRefresh() {
    m_fullRefreshPending = true;
    scheduleTextRefresh();
}

void AgentChatThread::scheduleTextRefresh() {
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_refreshPending)
                rebuild(kStepChars);
        },
        Qt::QueuedConnection);
}

void AgentChatThread::refresh() { rebuild(-1); }

void AgentChatThread::setCatchingUp(bool value) {
    if (m_catchingUp == value)
        return;
    m_catchingUp = value;
    Q_EMIT catchingUpChanged();
}

void AgentChatThread::rebuild(qsizetype stepChars) {
    const bool textOnly = m_refreshPending && !m_fullRefreshPending;
    const bool fullPending = m_fullRefreshPending;
    // While the live answer's rows are still being cut in steps, they go on alone first,
    // also once its turn has ended: a whole rebuild at each step would build and compare
    // every row of the answer again. What else changed waits for the last step.
    const bool liveFirst = m_liveInPart && stepChars >= 0;
    m_refreshPending = false;
    m_fullRefreshPending = false;
    m_liveInPart = false;
    m_searched = 0;
    m_cut = 0;
    m_stepChars = stepChars;
    m_more = false;
    if ((textOnly || liveFirst) && growLiveText(liveFirst)) {
        m_stepChars = -1;
        const bool more = std::exchange(m_more, false);
        m_liveInPart = more;
        if (more) {
            scheduleTextRefresh();
            m_fullRefreshPending = m_fullRefreshPending || fullPending;
        } else if (fullPending) {
            scheduleRefresh();
        }
        setCatchingUp(more);
        return;
    }
    m_live = {};
    m_holdRuns = true;
    QList<Item> rows = buildItems();
    m_holdRuns = false;
    if (m_more)
        setCatchingUp(true);
    apply(std::move(rows));
    // Where the live answer's rows begin, for the flushes that only grow it.
    m_live.first = -1;
    if (m_live.growable) {
        const QString firstKey = QStringLiteral("turn_text_") + m_live.blockKey + QStringLiteral("_0");
        m_live.first = indexOfKey(firstKey);
        const qsizetype count = m_textRows.value(m_live.blockKey).items.size();
        if (count == 0 || m_live.first < 0 || m_live.first + count > m_items.size() ||
            !m_items.at(m_live.first + count - 1).sameKey(m_textRows.value(m_live.blockKey).items.last()) ||
            (m_live.first + count < m_items.size() && m_items.at(m_live.first + count).kind == QLatin1String("text")))
            m_live.growable = false;
    }
    m_stepChars = -1;
    // The live answer cut in part goes on at the next turn of the event loop: its rows
    // alone where they may grow alone, else in a whole rebuild.
    const bool more = std::exchange(m_more, false);
    if (more) {
        m_liveInPart = m_live.growable && m_live.first >= 0;
        if (m_liveInPart)
            scheduleTextRefresh();
        else
            scheduleRefresh();
    }
    setCatchingUp(more);
}

bool AgentChatThread::growLiveText(bool ended) {
    SearchAgentController *c = m_controller;
    if (!c || !m_live.growable || m_live.first < 0 || (!ended && !c->isStreaming()))
        return false;
    const QString text = c->responseText();
    // Only a text that goes on from the one the rows were made for.
    const qsizetype from = grewFrom(m_live.blockKey, text);
    if (from < 0)
        return false;
    const TextRows &kept = m_textRows[m_live.blockKey];
    const qsizetype oldCount = kept.items.size();
    if (oldCount == 0 || m_live.first + oldCount > m_items.size() ||
        !m_items.at(m_live.first + oldCount - 1).sameKey(kept.items.last()))
        return false;
    // The kept runs from the live answer on no longer stand as recorded (and the live
    // rows, held by none, grow in place).
    while (!m_spans.isEmpty() && m_spans.last().begin + m_spans.last().size > m_live.first)
        m_spans.removeLast();
    qsizetype changedFrom = 0;
    bool shownEmpty = false;
    const QList<Item> &rows = answerRows(m_live.blockKey, text, from, m_live.entranceKey, &changedFrom, &shownEmpty);
    // A text that strips down to nothing takes its rows away: the list is built again.
    if (shownEmpty)
        return false;
    // (Told before the rows go in, so that the view holds through this step already.)
    if (m_more)
        setCatchingUp(true);
    m_lastChanges = {};
    m_lastChanges.searched = m_searched;
    m_lastChanges.cut = m_cut;
    const qsizetype newCount = rows.size();
    const qsizetype common = std::min(oldCount, newCount);
    for (qsizetype i = changedFrom; i < common; ++i) {
        ++m_lastChanges.visited;
        Item &old = m_items[m_live.first + i];
        if (old.sameKey(rows.at(i)) && old.sharesDataWith(rows.at(i)))
            continue;
        old = rows.at(i);
        ++m_lastChanges.changed;
        const QModelIndex at = index(static_cast<int>(m_live.first + i));
        Q_EMIT dataChanged(at, at);
    }
    if (newCount < oldCount) {
        beginRemoveRows({}, static_cast<int>(m_live.first + newCount), static_cast<int>(m_live.first + oldCount - 1));
        m_items.remove(m_live.first + newCount, oldCount - newCount);
        endRemoveRows();
        m_lastChanges.removed = static_cast<int>(oldCount - newCount);
    } else if (newCount > oldCount) {
        beginInsertRows({}, static_cast<int>(m_live.first + oldCount), static_cast<int>(m_live.first + newCount - 1));
        for (qsizetype i = oldCount; i < newCount; ++i)
            m_items.insert(m_live.first + i, rows.at(i));
        endInsertRows();
        m_lastChanges.inserted = static_cast<int>(newCount - oldCount);
        m_lastChanges.visited += m_lastChanges.inserted;
    }
    // The live answer's rows, grown alone, are a kept run for the next build.
    if (newCount > 0)
        m_spans.append({m_live.first, newCount, rows.first().key(), m_textRows.constFind(m_live.blockKey)->edits});
    if (newCount != oldCount)
        Q_EMIT countChanged();
    Q_EMIT updated();
    return true;
}

void AgentChatThread::apply(QList<Item> next) {
    m_lastChanges = {};
    m_lastChanges.searched = m_searched;
    m_lastChanges.cut = m_cut;
    QList<Span> spans = std::move(m_nextSpans);
    m_nextSpans.clear();
    m_lastChanges.built = static_cast<int>(next.size());
    // The new rows are the rows built with the held runs between them: the runs placed
    // where they stand in the new rows, and a row read from the run or the built rows.
    struct Held {
        qsizetype begin = 0;
        qsizetype end = 0;
        // The held rows before this run's end.
        qsizetype through = 0;
        const QList<Item> *rows = nullptr;
        // A run whose rows stand only in the rows shown: where they stand there (read
        // there until the rows shown change), and its span.
        qsizetype oldBegin = -1;
        Span *span = nullptr;
    };
    QList<Held> holds;
    qsizetype heldRows = 0;
    for (Span &span : spans) {
        span.begin += heldRows;
        if (!span.isHeld())
            continue;
        heldRows += span.size;
        Held held{span.begin, span.begin + span.size, heldRows, &span.held};
        if (span.shownOnly) {
            held.rows = nullptr;
            held.span = &span;
            for (const Span &old : std::as_const(m_spans)) {
                if (old.sameRowsAs(span) && old.begin >= 0 && old.begin + old.size <= m_items.size())
                    held.oldBegin = old.begin;
            }
            // (The build refers to rows shown only where the rows shown hold them.)
            Q_ASSERT(held.oldBegin >= 0);
        }
        holds.append(held);
    }
    const auto rowAt = [&](qsizetype i) -> const Item & {
        const auto after =
            std::upper_bound(holds.cbegin(), holds.cend(), i, [](qsizetype at, const Held &h) { return at < h.begin; });
        if (after == holds.cbegin())
            return next.at(i);
        const Held &h = *(after - 1);
        if (i >= h.end)
            return next.at(i - h.through);
        return h.rows ? h.rows->at(i - h.begin) : m_items.at(h.oldBegin + (i - h.begin));
    };
    // The kept runs of the old and the new rows, by where they begin and end.
    QHash<qsizetype, qsizetype> oldByBegin, oldByEnd, newByBegin, newByEnd;
    for (qsizetype i = 0; i < m_spans.size(); ++i) {
        oldByBegin.insert(m_spans.at(i).begin, i);
        oldByEnd.insert(m_spans.at(i).begin + m_spans.at(i).size, i);
    }
    for (qsizetype i = 0; i < spans.size(); ++i) {
        newByBegin.insert(spans.at(i).begin, i);
        newByEnd.insert(spans.at(i).begin + spans.at(i).size, i);
    }
    const auto same = [&](const QHash<qsizetype, qsizetype> &olds, qsizetype oldAt,
                          const QHash<qsizetype, qsizetype> &news, qsizetype newAt) -> qsizetype {
        const auto o = olds.constFind(oldAt);
        const auto n = news.constFind(newAt);
        if (o == olds.constEnd() || n == news.constEnd())
            return 0;
        const Span &a = m_spans.at(*o);
        return a.sameRowsAs(spans.at(*n)) ? a.size : 0;
    };
    // The runs found unchanged, by where they begin in the new rows: none of their rows
    // is compared.
    QMap<qsizetype, qsizetype> skipped;

    // The rows that keep their keys at both ends stay; the middle is replaced.
    qsizetype prefix = 0;
    const qsizetype oldSize = m_items.size();
    const qsizetype newSize = next.size() + heldRows;
    while (prefix < oldSize && prefix < newSize) {
        if (const qsizetype run = same(oldByBegin, prefix, newByBegin, prefix);
            run > 0 && prefix + run <= oldSize && prefix + run <= newSize) {
            skipped.insert(prefix, run);
            prefix += run;
            continue;
        }
        if (!m_items.at(prefix).sameKey(rowAt(prefix)))
            break;
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < oldSize - prefix && suffix < newSize - prefix) {
        if (const qsizetype run = same(oldByEnd, oldSize - suffix, newByEnd, newSize - suffix);
            run > 0 && suffix + run <= oldSize - prefix && suffix + run <= newSize - prefix) {
            skipped.insert(newSize - suffix - run, run);
            suffix += run;
            continue;
        }
        if (!m_items.at(oldSize - 1 - suffix).sameKey(rowAt(newSize - 1 - suffix)))
            break;
        ++suffix;
    }

    const auto changeRange = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            if (const auto run = skipped.constFind(i); run != skipped.constEnd()) {
                i += *run - 1;
                continue;
            }
            ++m_lastChanges.visited;
            Item &old = m_items[i];
            const Item &fresh = rowAt(i);
            if (old.kind == fresh.kind && old.sameDataAs(fresh))
                continue;
            old = fresh;
            ++m_lastChanges.changed;
            const QModelIndex at = index(static_cast<int>(i));
            Q_EMIT dataChanged(at, at);
        }
    };
    const qsizetype oldMiddle = oldSize - prefix - suffix;
    const qsizetype newMiddle = newSize - prefix - suffix;
    // The old rows from at (count of them) replaced by the new rows from newFrom.
    const auto replace = [&](qsizetype at, qsizetype count, qsizetype newFrom, qsizetype newCount) {
        if (count > 0) {
            beginRemoveRows({}, static_cast<int>(at), static_cast<int>(at + count - 1));
            m_items.remove(at, count);
            endRemoveRows();
            m_lastChanges.removed += static_cast<int>(count);
        }
        if (newCount > 0) {
            beginInsertRows({}, static_cast<int>(at), static_cast<int>(at + newCount - 1));
            m_items.insert(at, newCount, Item{});
            for (qsizetype i = 0; i < newCount; ++i)
                m_items[at + i] = rowAt(newFrom + i);
            endInsertRows();
            m_lastChanges.inserted += static_cast<int>(newCount);
            m_lastChanges.visited += static_cast<int>(newCount);
        }
    };
    // The longest kept run found in both middles with the same keys (the answer's text
    // rows, when the rows around them change keys: the live turn saved as its reply)
    // stays where it is, its rows compared one by one (a row whose data is the same list
    // is not read); only the rows before and after it are replaced.
    // The old runs in the middle by their first row's key (the live answer's rows grown
    // alone since the list was last built among them).
    QHash<QString, qsizetype> oldRuns;
    for (qsizetype i = 0; i < m_spans.size(); ++i) {
        const Span &span = m_spans.at(i);
        if (span.size > 0 && span.begin >= prefix && span.begin + span.size <= oldSize - suffix)
            oldRuns.insert(span.key, i);
    }
    qsizetype runOld = -1, runNew = -1, runSize = 0;
    bool runSame = false;
    for (const Span &span : std::as_const(spans)) {
        if (span.size <= runSize || span.begin < prefix || span.begin + span.size > newSize - suffix)
            continue;
        const auto found = oldRuns.constFind(span.key);
        if (found == oldRuns.constEnd())
            continue;
        const Span &old = m_spans.at(*found);
        // The same list of rows: nothing of it is compared.
        const bool sameRows = old.sameRowsAs(span);
        qsizetype n = sameRows ? span.size : 0;
        while (n < span.size && old.begin + n < oldSize - suffix &&
               m_items.at(old.begin + n).sameKey(rowAt(span.begin + n)))
            ++n;
        if (n > runSize) {
            runOld = old.begin;
            runNew = span.begin;
            runSize = n;
            runSame = sameRows;
        }
    }
    // The runs whose rows stand only in the rows shown and that are read (neither found
    // unchanged nor the run that stays) are copied out before the rows shown change.
    for (Held &h : holds) {
        if (h.rows)
            continue;
        const auto run = skipped.constFind(h.begin);
        if ((run != skipped.constEnd() && *run == h.end - h.begin) ||
            (runSame && runNew == h.begin && runSize == h.end - h.begin))
            continue;
        h.span->held = m_items.mid(h.oldBegin, h.end - h.begin);
        h.rows = &h.span->held;
    }
    changeRange(0, prefix);
    if (runSize > 0) {
        // After the run first, while its old place still holds, then before it.
        replace(runOld + runSize, oldSize - suffix - (runOld + runSize), runNew + runSize,
                newSize - suffix - (runNew + runSize));
        replace(prefix, runOld - prefix, prefix, runNew - prefix);
        if (!runSame)
            changeRange(runNew, runNew + runSize);
    } else {
        replace(prefix, oldMiddle, prefix, newMiddle);
    }
    changeRange(prefix + newMiddle, m_items.size());
    // The kept lists are let go of again, so that they grow in place.
    for (Span &span : spans) {
        span.held = {};
        span.shownOnly = false;
    }
    m_spans = std::move(spans);
    letGoOfLong(next, kLetGoRows);
    letKeptRowsGo();
    if (oldMiddle != newMiddle)
        Q_EMIT countChanged();
    Q_EMIT updated();
}

QStringList AgentChatThread::textBlocks(const QString &text, QList<qsizetype> *starts) {
    return textBlocks(QStringView(text), starts);
}

QStringList AgentChatThread::textBlocks(QStringView text, QList<qsizetype> *starts) {
    BlockScan scan;
    return textBlocks(text, scan, starts);
}

QStringList AgentChatThread::textBlocks(QStringView text, BlockScan &scan, QList<qsizetype> *starts) {
    return cutBlocks(text, scan, starts, nullptr, 0);
}

QString AgentChatThread::partOf(const QString &source, qsizetype from, qsizetype size) {
    Q_ASSERT(from >= 0 && size >= 0 && from + size <= source.size());
    if (size <= 0)
        return QString();
    // A literal or raw data has no storage to share.
    if (!const_cast<QString &>(source).data_ptr().d_ptr())
        return source.mid(from, size);
    return sharedPart(source, from, size);
}

QString AgentChatThread::sharedPart(const QString &source, qsizetype from, qsizetype size) {
    QString::DataPointer &whole = const_cast<QString &>(source).data_ptr();
    whole.d_ptr()->ref();
    return QString(QString::DataPointer(whole.d_ptr(), whole.data() + from, size));
}

QString AgentChatThread::WordStore::keep(QStringView words) {
    if (words.isEmpty())
        return QString();
    if (chunk.isNull() || used + words.size() > chunk.capacity()) {
        QString fresh;
        fresh.reserve(std::max(kWordChunk, words.size()));
        chunk = std::move(fresh);
        used = 0;
    }
    // The chunk's own size stays nothing: its characters are written past it, where no
    // string that shares it reads, and each part reads its own.
    char16_t *at = const_cast<char16_t *>(std::as_const(chunk).data_ptr().data()) + used;
    std::copy(words.utf16(), words.utf16() + words.size(), at);
    QString part = sharedPart(chunk, used, words.size());
    used += words.size();
    return part;
}

QStringList AgentChatThread::cutBlocks(QStringView text, BlockScan &scan, QList<qsizetype> *starts,
                                       const QString *source, qsizetype offset, WordStore *store) {
    QStringList blocks;
    qsizetype blockStart = scan.blockStart;
    qsizetype blockEnd = scan.blockEnd;
    bool inFence = scan.inFence;
    bool blankPending = scan.blankPending;
    qsizetype closed = scan.blocksBefore;
    // Whether the line read is the last (the block it closes may still be cut again).
    bool lastLine = false;
    const auto close = [&] {
        if (blockStart < 0)
            return;
        const QStringView words = text.mid(blockStart, blockEnd - blockStart);
        blocks.append(source               ? partOf(*source, offset + blockStart, words.size())
                      : store && !lastLine ? store->keep(words)
                                           : words.toString());
        if (starts)
            starts->append(blockStart);
        ++closed;
        blockStart = -1;
    };
    qsizetype lineStart = std::min(scan.lineStart, text.size());
    while (lineStart <= text.size()) {
        qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0) {
            lineEnd = text.size();
            // The last line (it may still grow): the next cut goes on from its start.
            scan = {lineStart, blockStart, blockEnd, inFence, blankPending, closed};
            lastLine = true;
        }
        const QStringView line = text.mid(lineStart, lineEnd - lineStart).trimmed();
        if (line.startsWith(QLatin1String("```")) || line.startsWith(QLatin1String("~~~")))
            inFence = !inFence;
        if (!inFence && line.isEmpty()) {
            blankPending = true;
        } else {
            if (blankPending)
                close();
            blankPending = false;
            if (blockStart < 0)
                blockStart = lineStart;
            blockEnd = lineEnd;
        }
        lineStart = lineEnd + 1;
    }
    close();
    return blocks;
}

qsizetype AgentChatThread::grewFrom(const QString &blockKey, const QString &text) const {
    SearchAgentController *c = m_controller;
    const auto kept = m_textRows.constFind(blockKey);
    if (!c || kept == m_textRows.constEnd() || kept->liveSize < 0)
        return -1;
    // The controller counts the times it replaced its answer rather than adding to it,
    // so no text is compared: the same count and a text at least as long is the same
    // answer grown.
    const QString live = c->responseText();
    if (!text.isSharedWith(live) || kept->liveRewrites != c->responseRewrites() || text.size() < kept->liveSize)
        return -1;
    return kept->liveSize;
}

const QList<AgentChatThread::Item> &AgentChatThread::answerRows(const QString &blockKey, const QString &text,
                                                                qsizetype grewFrom, const QString &entranceKey,
                                                                qsizetype *firstChanged, bool *shownEmpty,
                                                                QString *shown) const {
    if (m_blockCache.size() > 256 && !m_blockCache.contains(blockKey)) {
        m_blockCache.clear();
        m_textRows.clear();
    }
    SearchAgentController *c = m_controller;
    const bool isLive = c && text.isSharedWith(c->responseText());
    // The live answer may still grow only while its turn streams: once it has ended, its
    // text is held like a stored one's, so that the saved reply that takes its place
    // (after the live text is cleared for the next question) finds its blocks as cut.
    const bool growing = isLive && c->isStreaming();
    // The same text as last cut: its rows stand as they are.
    const auto sameAsCut = [&](const BlockCache &cut) {
        return !growing && !cut.source.isNull() && (!shown || cut.shownKept) &&
               (cut.source.isSharedWith(text) || cut.source == text);
    };
    // Rows that stand only in the rows shown stay there for a build that refers to its long
    // runs where they stand (apply reads them there if it must); else the list takes them back.
    if (const auto held = m_textRows.constFind(blockKey); held != m_textRows.constEnd() && held->shownOnly > 0) {
        const auto cut = m_blockCache.constFind(blockKey);
        if (!m_holdRuns || !m_collect || cut == m_blockCache.constEnd() || !sameAsCut(*cut) || shownRunOf(*held) < 0)
            takeBackRows(blockKey);
    }
    BlockCache &cache = m_blockCache[blockKey];
    TextRows &kept = m_textRows[blockKey];
    if (kept.liveSize < 0)
        grewFrom = -1;
    // The saved reply of the answer the rows were last made for, with the same words as
    // the answer: it goes on from there (nothing new to search or cut but its last
    // block), instead of being searched and cut whole again.
    if (!isLive && grewFrom < 0 && kept.liveSize >= 0 && c && kept.liveRewrites == c->responseRewrites() &&
        text.size() == kept.liveSize && text == c->responseText())
        grewFrom = kept.liveSize;
    // The same text as last cut: its rows stand as they are. (The rows carry no
    // entrance, so the live turn's rows serve its saved reply.)
    if (sameAsCut(cache)) {
        kept.entranceKey = entranceKey;
        if (firstChanged)
            *firstChanged = kept.rowCount();
        if (shownEmpty)
            *shownEmpty = cache.shownEmpty;
        if (shown)
            *shown = cache.shown;
        return kept.items;
    }
    // A text that the last step cut only in part goes on from where that step stopped.
    const bool pending =
        !growing && !cache.pending.isNull() && (cache.pending.isSharedWith(text) || cache.pending == text);
    letGoOfLong(cache.pending, kLetGoChars);
    letGoOfLong(cache.source, kLetGoChars);
    letGoOfLong(cache.shown, kLetGoChars);
    cache.pending = QString();
    cache.source = QString();
    cache.shown = QString();
    cache.shownKept = false;
    const bool goesOn = grewFrom >= 0 || pending;
    // Only the live answer is taken in steps (the text that arrives); a stored reply is
    // cut whole when it is first shown.
    const qsizetype budget = isLive ? m_stepChars : -1;
    QString stripped;
    const bool plain = !kept.strip.grow(text, grewFrom >= 0 ? grewFrom : pending ? text.size() : -1, &stripped, budget);
    m_searched += kept.strip.searched();
    // The text as shown: the answer itself trimmed (a view of it, not a copy), or the
    // text left once its questions are taken out.
    const QStringView view = plain ? QStringView(text).trimmed() : QStringView(stripped);
    const qsizetype lead = plain && !view.isEmpty() ? view.data() - text.constData() : -1;
    if (shownEmpty)
        *shownEmpty = view.trimmed().isEmpty();
    // (The answer itself when nothing was trimmed: its words are not copied again.)
    if (shown)
        *shown = !plain ? stripped : view.size() == text.size() ? text : view.toString();
    if (isLive) {
        kept.liveSize = text.size();
        kept.liveRewrites = c->responseRewrites();
    } else {
        kept.liveSize = -1;
    }
    const bool fromTail = goesOn && lead >= 0 && cache.lead == lead && cache.blockCount > 0 &&
                          view.size() >= cache.tailStart && view.size() >= cache.cutTo;
    // One step cuts only as far as the text was searched, and at most its share of
    // characters past what the last step cut: the rest follows on the next turns of the
    // event loop, as if it streamed in.
    qsizetype cutEnd = view.size();
    if (plain && budget >= 0) {
        const qsizetype cutSoFar = fromTail ? std::max(cache.tailStart, cache.cutTo) : 0;
        cutEnd = std::min({cutEnd, kept.strip.reach() - lead, cutSoFar + budget});
        cutEnd = std::max(cutEnd, fromTail ? cache.tailStart : 0);
        // Each step takes the answer further (never the same share again and again).
        if (fromTail && cutEnd <= cache.cutTo)
            cutEnd = view.size();
    }
    const bool more = cutEnd < view.size();
    m_more = m_more || more;
    const QStringView cutView = view.first(cutEnd);
    // A text cut whole that no longer grows: its rows' words are parts of the text as shown
    // (the answer itself, or the text left once its questions were taken out), not copies.
    // The rows of a growing text cannot share it (a part would hold the answer's storage,
    // which its next piece would then copy whole): their words are kept in the word store
    // (the open last block, a copy) until the text is cut whole.
    const bool whole = !growing && !more;
    const QString &shownText = plain ? text : stripped;
    const qsizetype shownFrom = plain ? std::max<qsizetype>(lead, 0) : 0;
    // (A text that no longer grows, cut in steps, is shared as it is; the text left
    // once its questions were taken out is made again at each step.)
    const QString *share = whole || (!growing && plain) ? &shownText : nullptr;
    WordStore *store = growing ? &kept.words : nullptr;
    if (!growing)
        kept.words = {};
    if (!growing) {
        if (more) {
            cache.pending = text;
        } else {
            cache.source = text;
            cache.shownEmpty = view.trimmed().isEmpty();
            // What the footer's copy button takes is kept only when asked for.
            if (shown) {
                cache.shown = *shown;
                cache.shownKept = true;
            }
        }
    }
    qsizetype from = 0;
    // The blocks cut now (from the first made again on).
    QStringList blocks;
    if (fromTail && cache.scan.lineStart >= cache.tailStart && cache.scan.lineStart <= cutView.size() &&
        cache.scan.blocksBefore <= std::min(cache.blockCount, kept.items.size())) {
        // A growing answer keeps its earlier blocks: the cut goes on from the start of the
        // last line it read, and only the blocks from the one open there are made again.
        QList<qsizetype> starts;
        m_cut += cutView.size() - cache.scan.lineStart;
        from = cache.scan.blocksBefore;
        blocks = cutBlocks(cutView, cache.scan, &starts, share, shownFrom, store);
        if (!starts.isEmpty())
            cache.tailStart = starts.last();
        if (cache.starts.size() >= from) {
            cache.starts.resize(from);
            cache.starts.append(starts);
        } else {
            cache.starts.clear();
        }
    } else {
        QList<qsizetype> starts;
        m_cut += cutView.size();
        cache.scan = {};
        blocks = cutBlocks(cutView, cache.scan, &starts, share, shownFrom, store);
        cache.tailStart = starts.isEmpty() ? 0 : starts.last();
        cache.lead = lead;
        cache.starts = std::move(starts);
    }
    cache.blockCount = from + blocks.size();
    cache.cutTo = cutView.size();
    const QList<Item> &rows = blockRows(blockKey, entranceKey, from, blocks, firstChanged);
    if (whole)
        shareRows(blockKey, text, shownText, shownFrom);
    // (A whole text cut again lets go of its list of blocks, and of the words of those
    // it found unchanged, off the moment.)
    letGoOfLong(blocks, kLetGoRows);
    return rows;
}

const QList<AgentChatThread::Item> &AgentChatThread::blockRows(const QString &blockKey, const QString &entranceKey,
                                                               qsizetype from, QStringList &cut,
                                                               qsizetype *firstChanged) const {
    const qsizetype count = from + cut.size();
    // Rows of blocks that did not change are the same rows as before, so the list
    // compares them without reading their text.
    TextRows &kept = m_textRows[blockKey];
    Q_ASSERT(kept.shownOnly == 0);
    // A text row's entrance is not in its data (the list adds it to the live turn's rows
    // as they are read): the live answer saved as its reply keeps its rows, so the end of
    // a long answer does not make and send every one of them again.
    kept.entranceKey = entranceKey;
    const qsizetype keep = std::min(kept.items.size(), count);
    if (keep < kept.items.size())
        kept.edits = ++m_rowEdits;
    if (kept.items.size() - keep > kLetGoRows) {
        // Rows of a longer text (another answer under the same key) are freed a slice a
        // turn of the event loop.
        dropLater(std::exchange(kept.items, kept.items.first(keep)));
    }
    // (Resized only when the size changes: a resize copies a list another holds.)
    if (kept.items.size() != keep)
        kept.items.resize(keep);
    // The blocks before from are the ones a growing answer left as they were (the cut
    // begins at the first block it made again, which the caller keeps within the rows).
    Q_ASSERT(from <= keep);
    from = std::min(from, keep);
    qsizetype changed = count;
    for (qsizetype i = from; i < count; ++i) {
        const QString &block = cut.at(i - (count - cut.size()));
        // A block the growing answer left as it was is the same string as before; a
        // text cut again whole finds its unchanged blocks by their text, so that the row
        // stays the same.
        if (i < kept.items.size() && (Item::sameWords(kept.items.at(i).text, block) || kept.items.at(i).text == block))
            continue;
        changed = std::min(changed, i);
        kept.edits = ++m_rowEdits;
        Item item = Item::textRow(textKeyBase(kept, blockKey), static_cast<qint32>(i), block, i == 0);
        if (i < kept.items.size())
            kept.items[i] = std::move(item);
        else
            kept.items.append(std::move(item));
    }
    if (firstChanged)
        *firstChanged = changed;
    return kept.items;
}

const AgentChatThread::Key &AgentChatThread::textKeyBase(TextRows &kept, const QString &blockKey) {
    // One string for all the rows of the answer: a key of its own for each of a long
    // answer's hundreds of thousands of rows (or parts of strings of keys made a batch at
    // once) held its characters beside the words.
    const qsizetype size = QStringLiteral("turn_text_").size() + blockKey.size() + 1;
    const QString &base = kept.keyBase.str();
    if (base.size() != size || !base.startsWith(QLatin1String("turn_text_")) ||
        QStringView(base).sliced(10, blockKey.size()) != blockKey)
        kept.keyBase = Key(QStringLiteral("turn_text_") + blockKey + QLatin1Char('_'));
    return kept.keyBase;
}

qsizetype AgentChatThread::shownRunOf(const TextRows &kept) const {
    const qsizetype count = kept.rowCount();
    if (count == 0)
        return -1;
    const QString key = kept.firstKey();
    for (const Span &span : std::as_const(m_spans)) {
        if (span.size == count && span.edits == kept.edits && span.key == key && span.begin >= 0 &&
            span.begin + count <= m_items.size())
            return span.begin;
    }
    return -1;
}

void AgentChatThread::takeBackRows(const QString &blockKey) const {
    const auto kept = m_textRows.find(blockKey);
    if (kept == m_textRows.end() || kept->shownOnly == 0)
        return;
    if (const qsizetype at = shownRunOf(*kept); at >= 0) {
        kept->items = m_items.mid(at, kept->shownOnly);
        kept->shownOnly = 0;
        return;
    }
    // (The rows left the list shown: the text is cut again when it is shown again.)
    m_textRows.erase(kept);
    m_blockCache.remove(blockKey);
    for (qsizetype i = 0; i < m_shareJobs.size(); ++i) {
        if (m_shareJobs.at(i).blockKey == blockKey)
            m_shareJobs.removeAt(i--);
    }
}

void AgentChatThread::letKeptRowsGo() const {
    // The kept lists whose rows the rows shown no longer hold take them back (or are
    // forgotten) first.
    QStringList lost;
    for (auto kept = m_textRows.cbegin(); kept != m_textRows.cend(); ++kept) {
        if (kept->shownOnly > 0 && shownRunOf(*kept) < 0)
            lost.append(kept.key());
    }
    for (const QString &blockKey : std::as_const(lost))
        takeBackRows(blockKey);
    for (const Span &span : std::as_const(m_spans)) {
        if (span.size < kHeldRunRows || span.begin + span.size > m_items.size())
            continue;
        for (auto kept = m_textRows.begin(); kept != m_textRows.end(); ++kept) {
            if (kept->shownOnly > 0 || kept->items.size() != span.size || kept->edits != span.edits ||
                kept->items.first().key() != span.key)
                continue;
            // A text cut whole that no longer grows, with its rows made parts of it.
            const auto cache = m_blockCache.constFind(kept.key());
            const bool sharing = std::any_of(m_shareJobs.cbegin(), m_shareJobs.cend(),
                                             [&](const ShareJob &job) { return job.blockKey == kept.key(); });
            if (cache == m_blockCache.constEnd() || cache->source.isNull() || !cache->pending.isNull() || sharing ||
                !m_items.at(span.begin).sharesDataWith(kept->items.first()) ||
                !m_items.at(span.begin + span.size - 1).sharesDataWith(kept->items.last()))
                break;
            kept->shownOnly = kept->items.size();
            dropLater(std::exchange(kept->items, {}));
            break;
        }
    }
}

namespace {

// The decimal digits of a block's number (at most ten), without making a string.
QStringView blockDigits(qint32 block, std::array<char16_t, 12> &buffer) {
    qsizetype at = buffer.size();
    quint32 n = static_cast<quint32>(block);
    do {
        buffer[--at] = static_cast<char16_t>(u'0' + n % 10);
        n /= 10;
    } while (n > 0);
    return QStringView(buffer.data() + at, buffer.size() - at);
}

} // namespace

bool AgentChatThread::Item::hasKey(QStringView key) const {
    const QString &base = keyBase.str();
    if (block < 0)
        return base == key;
    if (key.size() <= base.size() || !key.startsWith(base))
        return false;
    std::array<char16_t, 12> buffer;
    return key.sliced(base.size()) == blockDigits(block, buffer);
}

bool AgentChatThread::Item::sameKey(const Item &other) const {
    if ((block < 0) == (other.block < 0))
        return block == other.block && keyBase == other.keyBase;
    // (A text row's key beside another row's: told by their whole keys.)
    return key() == other.key();
}

void AgentChatThread::shareRows(const QString &blockKey, const QString &cut, const QString &source,
                                qsizetype offset) const {
    for (qsizetype i = 0; i < m_shareJobs.size(); ++i) {
        if (m_shareJobs.at(i).blockKey == blockKey)
            m_shareJobs.removeAt(i--);
    }
    m_shareJobs.append({blockKey, cut, source, offset, 0, 0});
    if (m_sharePending)
        return;
    m_sharePending = true;
    auto *self = const_cast<AgentChatThread *>(this);
    QMetaObject::invokeMethod(
        self,
        [self] {
            self->m_sharePending = false;
            self->shareSlice();
        },
        Qt::QueuedConnection);
}

void AgentChatThread::shareSlice() {
    qsizetype budget = kShareSlice;
    bool giveBack = false;
    bool finished = false;
    while (budget > 0 && !m_shareJobs.isEmpty()) {
        ShareJob &job = m_shareJobs.first();
        const auto cache = m_blockCache.constFind(job.blockKey);
        const auto kept = m_textRows.find(job.blockKey);
        // The rows are still those of the text the job was made for (else a later cut
        // made them again, as parts of the text it cut).
        if (cache == m_blockCache.constEnd() || kept == m_textRows.end() || !cache->source.isSharedWith(job.cut) ||
            cache->starts.size() != kept->items.size()) {
            m_shareJobs.removeFirst();
            continue;
        }
        QList<Item> &rows = kept->items;
        // Where the rows stand in the rows shown: the kept run they are, else found by key.
        qsizetype shownAt = -1;
        for (const Span &span : std::as_const(m_spans)) {
            if (span.size == rows.size() && !rows.isEmpty() && span.key == rows.first().key())
                shownAt = span.begin;
        }
        if (shownAt < 0 && !rows.isEmpty())
            shownAt = indexOfKey(rows.first().key());
        // (Compared as addresses: a part of source lies within its characters.)
        const auto begin = reinterpret_cast<quintptr>(job.source.constData());
        const auto end = reinterpret_cast<quintptr>(job.source.constData() + job.source.size());
        const qsizetype last = std::min(rows.size(), job.next + budget);
        budget -= last - job.next;
        for (qsizetype i = job.next; i < last; ++i) {
            const QString &words = rows.at(i).text;
            const auto at = reinterpret_cast<quintptr>(words.constData());
            if (words.isEmpty() || (at >= begin && at + words.size() * sizeof(QChar) <= end))
                continue;
            const qsizetype from = job.offset + cache->starts.at(i);
            // The block's words are there (a row whose words are not keeps its own).
            if (from < 0 || from + words.size() > job.source.size() ||
                QStringView(job.source).sliced(from, words.size()) != QStringView(words))
                continue;
            QString part = partOf(job.source, from, words.size());
            // The row shown with the same key holds the same words (the list was applied
            // from these rows).
            if (shownAt >= 0 && shownAt + i < m_items.size()) {
                const Item &shown = m_items.at(shownAt + i);
                if (shown.sameKey(rows.at(i)) && shown.text.size() == part.size())
                    m_items[shownAt + i].text = part;
            }
            rows[i].text = std::move(part);
            ++job.made;
        }
        job.next = last;
        if (job.next >= rows.size()) {
            if (job.made >= kGiveBackRows)
                giveBack = true;
            // The rows of a text that no longer grows take no more room than they need.
            if (rows.capacity() > rows.size() + rows.size() / 8 + 16)
                rows.squeeze();
            if (m_items.capacity() > m_items.size() + m_items.size() / 8 + 16)
                m_items.squeeze();
            m_shareJobs.removeFirst();
            finished = true;
        }
    }
    // The rows made parts of their text stand in the rows shown: their kept list lets go.
    if (finished)
        letKeptRowsGo();
#if defined(__GLIBC__)
    // The words the rows of a long answer no longer hold (the word store, copies) were
    // freed among the heap's small blocks, where they stay the process's until the
    // allocator is asked to give its free pages back (on a worker: the trim walks the heap).
    if (giveBack) {
        auto job = [] { malloc_trim(0); };
        spawn(runOnWorker(std::move(job)));
    }
#endif
    if (!m_shareJobs.isEmpty() && !m_sharePending) {
        m_sharePending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_sharePending = false;
                shareSlice();
            },
            Qt::QueuedConnection);
    }
}

void AgentChatThread::appendTurn(QList<Item> &out, const TurnRowsInput &input, const QString &agentId, bool stopped,
                                 bool canContinue, const QString &textKey) const {
    const qsizetype first = out.size();
    appendTurnRows(out, input, agentId, stopped, canContinue, textKey);
    // The rows of a live area carry its key, so the box can play its entrance.
    if (input.turnKey == QLatin1String("live") || input.turnKey == QLatin1String("streaming")) {
        for (qsizetype i = first; i < out.size(); ++i) {
            // Text rows carry it from where they are kept, so unchanged blocks stay shared.
            if (out.at(i).kind != QLatin1String("text"))
                out[i].data.insert(QStringLiteral("entranceKey"), input.turnKey);
        }
    }
}

void AgentChatThread::appendTurnRows(QList<Item> &out, const TurnRowsInput &input, const QString &agentId, bool stopped,
                                     bool canContinue, const QString &textKey) const {
    const TurnBuild turn = AgentTurnRows::build(input);
    const QString &k = input.turnKey;
    if (!turn.waiting && turn.rows.isEmpty() && turn.cards.isEmpty() && turn.failure.isEmpty() &&
        turn.followUps.isEmpty() && !stopped)
        return;
    out.append({QStringLiteral("head_") + k,
                QStringLiteral("turnHead"),
                {{QStringLiteral("agentId"), agentId},
                 {QStringLiteral("turnKey"), k},
                 {QStringLiteral("live"), k == QLatin1String("live") || k == QLatin1String("streaming")}}});
    if (turn.waiting)
        out.append({QStringLiteral("waiting_") + k, QStringLiteral("waiting"), {}});
    // A turn whose last step is still under way takes the next text as a new part after
    // it (its log and approvals change with it).
    bool endsInActivity = false;
    for (const TurnPart &row : turn.rows)
        endsInActivity = endsInActivity ||
                         (row.kind == QLatin1String("activity") && row.data.value(QStringLiteral("live")).toBool()) ||
                         (row.kind == QLatin1String("approvals") && input.streaming);
    for (const TurnPart &row : turn.rows) {
        if (row.kind == QLatin1String("text")) {
            // The blocks of the answer are keyed by the place its reply takes in the
            // conversation, so a live answer that is saved keeps its rows.
            const QString blockKey = textKey.isEmpty() ? k : textKey;
            const QString text = row.data.value(QStringLiteral("text")).toString();
            const bool footer = row.data.value(QStringLiteral("footer")).toBool();
            const QString entranceKey = (k == QLatin1String("live") || k == QLatin1String("streaming")) ? k : QString();
            // The text as shown is copied out only for the footer's copy button.
            QString shown;
            const QList<Item> &rows = answerRows(blockKey, text, grewFrom(blockKey, text), entranceKey, nullptr,
                                                 nullptr, footer ? &shown : nullptr);
            const TextRows &kept = *m_textRows.constFind(blockKey);
            if (m_collect && kept.rowCount() > 0) {
                Span span{out.size(), kept.rowCount(), kept.firstKey(), kept.edits};
                // A long run is referred to where it is kept (or where the rows shown hold
                // it): apply reads it there.
                if (m_holdRuns && kept.rowCount() >= kHeldRunRows) {
                    span.held = rows;
                    span.shownOnly = kept.shownOnly > 0;
                } else {
                    Q_ASSERT(kept.shownOnly == 0);
                    out.append(rows);
                }
                m_collect->append(std::move(span));
            } else {
                out.append(rows);
            }
            // A live answer whose rows hang on its text alone grows without the rest of
            // the list being built again.
            if (!entranceKey.isEmpty()) {
                m_live.blockKey = blockKey;
                m_live.entranceKey = entranceKey;
                m_live.growable =
                    input.streaming && !footer && turn.cards.isEmpty() && turn.followUps.isEmpty() &&
                    turn.failure.isEmpty() && !stopped && !endsInActivity &&
                    (turn.displayText.isSharedWith(input.answerText) || turn.displayText == input.answerText);
                // The text shown is the live answer itself: its next flush goes on from here.
                if (m_live.growable && m_controller) {
                    TextRows &kept = m_textRows[blockKey];
                    kept.liveSize = input.answerText.size();
                    kept.liveRewrites = m_controller->responseRewrites();
                }
            }
            if (footer)
                out.append({QStringLiteral("turn_footer_") + k,
                            QStringLiteral("textFooter"),
                            {{QStringLiteral("sentAt"), row.data.value(QStringLiteral("sentAt"))},
                             {QStringLiteral("copyText"), shown}}});
        } else if (row.kind == QLatin1String("waiting")) {
            out.append({QStringLiteral("waiting_") + k, QStringLiteral("waiting"), {}});
        } else if (row.kind == QLatin1String("activity")) {
            out.append({row.key, row.kind, row.data});
        } else if (row.kind == QLatin1String("approvals")) {
            // The cards are placed when the whole list is built (each card once).
            QVariantMap slot = row.data;
            slot.insert(QStringLiteral("streaming"), input.streaming);
            out.append({row.key, QStringLiteral("approvalsSlot"), slot});
        }
    }
    // A failure that sends the person to the model server's settings opens them too,
    // and is not told as an answer cut off.
    const bool modelSetting = turn.failure.contains(platform::ModelProviderSettings::settingsPlace());
    if (!turn.failure.isEmpty())
        out.append({QStringLiteral("failure_") + k,
                    QStringLiteral("failure"),
                    {{QStringLiteral("message"), turn.failure},
                     {QStringLiteral("retry"), QStringLiteral("turn")},
                     {QStringLiteral("opensModelServer"), modelSetting},
                     {QStringLiteral("headline"), modelSetting ? QStringLiteral("The AI model needs its settings")
                                                               : QStringLiteral("Response interrupted")}}});
    for (const TurnPart &card : turn.cards) {
        QVariantMap data = card.data;
        data.insert(QStringLiteral("textAbove"), !turn.textSoFar.isEmpty());
        out.append({k + QLatin1Char(':') + card.key, card.kind, data});
    }
    if (!turn.followUps.isEmpty()) {
        QStringList chips;
        for (const QString &q : turn.followUps) {
            const QString shown = sanitizeQuestionText(q);
            if (!shown.isEmpty() && isSafeChipText(shown))
                chips.append(shown);
        }
        if (!chips.isEmpty())
            out.append({QStringLiteral("followups_") + k,
                        QStringLiteral("followUps"),
                        {{QStringLiteral("questions"), chips}, {QStringLiteral("sent"), turn.followUps}}});
    }
    if (stopped)
        out.append({QStringLiteral("stopped_") + k,
                    QStringLiteral("stoppedLine"),
                    {{QStringLiteral("canContinue"), canContinue}}});
}

size_t AgentChatThread::contentHash(const AgentChatMessage &m) {
    if (m_contentHashes.size() > 4096 && !m_contentHashes.contains(m.id))
        m_contentHashes.clear();
    ContentHash &known = m_contentHashes[m.id];
    if (known.text.isNull() || !known.text.isSharedWith(m.content)) {
        known.text = m.content;
        known.hash = qHash(m.content);
    }
    return known.hash;
}

void AgentChatThread::replyItems(const AgentChatMessage &m, qsizetype index, qsizetype count, QList<Span> *spans,
                                 QList<Item> &into) {
    SearchAgentController *c = m_controller;
    const bool last = index + 1 == count;
    const bool streaming = c->isStreaming();
    const bool live = c->isStreaming() || c->isLoading();
    const QVariantList stored = m.streamingEvents.value_or(QVariantList());
    const bool hasAttachments = m.mediaAttachments && !attachmentMaps(*m.mediaAttachments).isEmpty();
    if ((!last || !streaming) && m.content.trimmed().isEmpty() && !hasAttachments && stored.isEmpty())
        return;

    const auto &all = c->currentConversation()->messages;
    std::optional<QDateTime> turnStart;
    for (qsizetype i = index - 1; i >= 0; --i) {
        if (all.at(i).isUser()) {
            turnStart = all.at(i).timestamp;
            break;
        }
    }
    const QDateTime now = Clock::instance().now();
    const bool old = m.timestamp.isValid() && m.timestamp.msecsTo(now) > 20 * 60 * 1000;
    const QStringList tracked = c->pendingMediaGenerations().keys();
    const QString latestError = last && !m.isUser() ? c->errorText() : QString();
    const QString stopReason = m.meta(QStringLiteral("stopReason")).toString().trimmed();

    const bool useLive = last && !c->liveEvents().isEmpty() && (live || stored.isEmpty());
    // A reply that closes its turn holds the approvals of that turn (not while it streams).
    const auto window =
        (last && streaming) ? std::nullopt : AgentThreadApprovals::approvalsTurnFor(all, index, c->hasOlderMessages());
    // Stored replies are cached by what their rows depend on.
    QString cacheKey;
    if (!useLive && !(last && streaming)) {
        size_t eventsHash = 0;
        for (const QVariant &e : stored) {
            const QVariantMap map = e.toMap();
            eventsHash =
                qHashMulti(eventsHash, map.value(QStringLiteral("type")).toString(),
                           map.value(QStringLiteral("status")).toString(), map.value(QStringLiteral("url")).toString());
            // A settled question card and a media card's new take change the rows too.
            const QVariant gate = map.value(QStringLiteral("gate"));
            if (gate.typeId() == QMetaType::QVariantMap)
                eventsHash = qHashMulti(eventsHash, gate.toMap().value(QStringLiteral("status")).toString(),
                                        gate.toMap().value(QStringLiteral("selected_option")).toString());
            const QVariant context = map.value(QStringLiteral("context"));
            if (context.typeId() == QMetaType::QVariantMap)
                eventsHash = qHashMulti(eventsHash, QString::fromUtf8(json::encode(context)));
        }
        cacheKey =
            QStringList{m.id,
                        QString::number(index),
                        QString::number(int(last)),
                        QString::number(contentHash(m)),
                        QString::number(stored.size()),
                        QString::number(eventsHash),
                        QString::number(int(old)),
                        tracked.join(QLatin1Char(',')),
                        latestError,
                        stopReason,
                        QString::number(int(c->canStopTurn())),
                        window
                            ? QStringLiteral("%1-%2").arg(window->startMs.value_or(-1)).arg(window->endMs.value_or(-1))
                            : QStringLiteral("none")}
                .join(QLatin1Char('|'));
        const auto hit = m_replyCache.constFind(cacheKey);
        if (hit != m_replyCache.constEnd()) {
            *spans = hit->spans;
            into.append(hit->items);
            return;
        }
    }

    TurnRowsInput input;
    input.sentAt = m.timestamp;
    input.turnStartMs = turnStart ? std::optional<qint64>(turnStart->toMSecsSinceEpoch()) : std::nullopt;
    input.latest = last && m.role == QLatin1String("assistant");
    input.failureMessage = input.latest ? c->errorText() : QString();
    input.now = now;
    input.hasApprovals = window.has_value();
    if (window)
        input.approvalsWindow = window->toMap();
    for (const QString &exec : tracked)
        input.trackedExecutions.insert(exec);
    QList<AnswerEventPtr> events;
    if (useLive)
        events = c->liveEvents();
    else if (!stored.isEmpty())
        events = StoredTurnEvents::readAll(stored);
    if (!events.isEmpty()) {
        input.events = events;
        input.streaming = last && streaming;
        if (last && streaming)
            input.answerText = c->responseText();
        else if (useLive)
            input.answerText = m.content;
        else
            input.answerText = ConversationBlocksAdapter::echoesReviewGate(m.content, stored) ? QString() : m.content;
        input.turnKey = QStringLiteral("turn_%1").arg(index);
    } else {
        if (!m.content.isEmpty())
            input.events = {makeEvent<FullResponseEvent>(m.content)};
        input.answerText = m.content;
        input.turnKey = QStringLiteral("turn_%1_fallback").arg(index);
    }
    // The rows go straight into the list being built.
    const qsizetype start = into.size();
    const QString agentId = m.senderId.value_or(QString());
    m_collect = spans;
    const bool moreBefore = m_more;
    m_more = false;
    appendTurn(into, input, agentId, !stopReason.isEmpty(), last && !c->canStopTurn());
    m_collect = nullptr;
    for (Span &span : *spans)
        span.begin -= start;
    // A reply whose text was cut only in part is built again on the next step.
    const bool cutInPart = m_more;
    m_more = m_more || moreBefore;
    // A reply of thousands of rows is not kept here: its text rows are kept as cut, and
    // they go straight into the list built (a kept copy made each of a 50 MiB answer's
    // rows copied twice a rebuild).
    const bool holdsRuns = std::any_of(spans->cbegin(), spans->cend(), [](const Span &s) { return s.isHeld(); });
    if (!cacheKey.isEmpty() && !cutInPart && !holdsRuns && into.size() - start <= kLetGoRows) {
        if (m_replyCache.size() > 512)
            m_replyCache.clear();
        m_replyCache.insert(cacheKey, {into.mid(start), *spans});
    }
}

QString AgentChatThread::remoteTurnHeadline(const QString &device, const QString &surface, int count, bool stopping) {
    if (stopping)
        return TurnStopped::stoppingWord();
    if (count < 2) {
        AgentRunInfo where;
        where.device = device;
        where.surface = surface;
        return QStringLiteral("Working on ") + where.whereLabel();
    }
    return QString::number(count) + QStringLiteral(" sessions working on this");
}

QList<AgentChatThread::Item> AgentChatThread::buildItems() {
    QList<Item> out;
    // About the rows shown now, in one block.
    out.reserve(m_items.size() + 16);
    QList<Span> spans;
    m_nextSpans.clear();
    SearchAgentController *c = m_controller;
    if (!c)
        return out;
    const QString agentId =
        c->currentConversation() ? c->currentConversation()->agentId.value_or(QString()) : QString();
    const bool hasMessages = c->currentConversation() && !c->currentConversation()->messages.isEmpty();

    if (!hasMessages) {
        // The response area: the query and the live turn.
        if (!c->currentQuery().isEmpty())
            out.append(
                {QStringLiteral("query"), QStringLiteral("query"), {{QStringLiteral("text"), c->currentQuery()}}});
        TurnRowsInput live;
        live.events = c->liveEvents();
        live.answerText = c->responseText();
        live.streaming = c->isStreaming() || (c->isLoading() && c->liveEvents().isEmpty() &&
                                              c->responseText().isEmpty() && !c->lastErrorEvent());
        live.turnKey = QStringLiteral("live");
        live.latest = true;
        live.hasApprovals = true;
        live.approvalsWindow = ApprovalsWindow{}.toMap();
        live.now = Clock::instance().now();
        for (const QString &exec : c->pendingMediaGenerations().keys())
            live.trackedExecutions.insert(exec);
        m_collect = &spans;
        // Its text rows are keyed by the place its reply takes once saved (after the
        // question), so that the saved reply keeps them.
        appendTurn(out, live, agentId, false, false, QStringLiteral("turn_1"));
        m_collect = nullptr;
    } else {
        const auto &messages = c->currentConversation()->messages;
        const qsizetype n = messages.size();
        qsizetype lastTyped = -1;
        for (qsizetype i = n - 1; i >= 0; --i) {
            if (messages.at(i).isUser() && !ConversationBlocksAdapter::isSystemAuthor(authorOf(messages.at(i)))) {
                lastTyped = i;
                break;
            }
        }
        for (qsizetype i = 0; i < n; ++i) {
            const AgentChatMessage &m = messages.at(i);
            const QString key = m.id.isEmpty() ? QStringLiteral("msg_idx_%1").arg(i) : m.id;
            if (!m.isUser()) {
                QList<Span> kept;
                // The reply's rows, from start on.
                const qsizetype start = out.size();
                // A reply that a notification delivered can be brought into view and
                // highlighted: each of its rows names the notification (so each is built).
                const QString notification = m.meta(QStringLiteral("notification_id")).toString().trimmed();
                const bool holdRuns = m_holdRuns;
                m_holdRuns = holdRuns && notification.isEmpty();
                replyItems(m, i, n, &kept, out);
                m_holdRuns = holdRuns;
                // The moment's actions follow the reply (before its stopped line).
                if (out.size() > start && MomentActions::applies(m.metadata, m.timestamp, Clock::instance().now())) {
                    const qsizetype at = out.last().kind == QLatin1String("stoppedLine") ? out.size() - 1 : out.size();
                    out.insert(at, {QStringLiteral("moment_") + m.id,
                                    QStringLiteral("momentActions"),
                                    {{QStringLiteral("metadata"), m.metadata.value_or(QVariantMap())},
                                     {QStringLiteral("messageId"), m.id}}});
                    // (A held run at that place stands before the row there: it stays.)
                    for (Span &span : kept) {
                        if (start + span.begin > at || (start + span.begin == at && !span.isHeld()))
                            ++span.begin;
                    }
                }
                if (!notification.isEmpty()) {
                    // Every row changes: none is a kept run any more.
                    kept.clear();
                    for (qsizetype r = start; r < out.size(); ++r) {
                        out[r].data.insert(QStringLiteral("focusId"), notification);
                        out[r].data.insert(QStringLiteral("focusFirst"), r == start);
                        out[r].data.insert(QStringLiteral("focusLast"), r + 1 == out.size());
                    }
                }
                for (Span &span : kept) {
                    span.begin += start;
                    spans.append(std::move(span));
                }
                continue;
            }
            if (authorOf(m) == QLatin1String("system:run_brief")) {
                out.append({QStringLiteral("brief_") + m.id,
                            QStringLiteral("runBrief"),
                            {{QStringLiteral("text"), m.content}}});
                continue;
            }
            if (ConversationBlocksAdapter::isSystemTurnStart(m))
                continue;
            const QVariantList attachments = attachmentMaps(m.mediaAttachments.value_or(QList<ChatMediaAttachment>()));
            out.append({key,
                        QStringLiteral("user"),
                        {{QStringLiteral("id"), m.id},
                         {QStringLiteral("index"), i},
                         {QStringLiteral("text"), spokenText(m.content)},
                         {QStringLiteral("content"), m.content},
                         {QStringLiteral("sentAt"), m.timestamp},
                         {QStringLiteral("attachments"), attachments},
                         {QStringLiteral("hasBubble"), !m.content.trimmed().isEmpty() || attachments.isEmpty()},
                         {QStringLiteral("showActions"), i == lastTyped},
                         {QStringLiteral("first"), i == 0}}});
            if (unansweredBeforeNext(messages, i, Clock::instance().now(), kUnansweredAfterMs))
                out.append(
                    {QStringLiteral("unanswered_") + key,
                     QStringLiteral("failure"),
                     {{QStringLiteral("message"), QStringLiteral("This was interrupted before it was answered.")},
                      {QStringLiteral("retry"), QStringLiteral("none")}}});
        }

        // Requests older than the loaded page.
        if (c->hasOlderMessages()) {
            ApprovalsWindow older;
            older.endMs = messages.first().timestamp.isValid()
                              ? std::optional<qint64>(messages.first().timestamp.toMSecsSinceEpoch())
                              : std::nullopt;
            QVariantMap slot = older.toMap();
            slot.insert(QStringLiteral("older"), true);
            out.append({QStringLiteral("older_waiting_block"), QStringLiteral("approvalsSlot"), slot});
        }
        // The live turn under the person's last message.
        if (messages.last().isUser() && (c->isLoading() || c->isStreaming())) {
            const bool hasContent = !c->liveEvents().isEmpty() || !c->responseText().isEmpty();
            const bool waiting = c->isLoading() && !hasContent && !c->lastErrorEvent();
            if (waiting || hasContent || c->isStreaming()) {
                TurnRowsInput live;
                live.events = c->liveEvents();
                live.answerText = c->responseText();
                live.streaming = c->isStreaming() || waiting;
                live.turnKey = QStringLiteral("streaming");
                live.latest = true;
                live.now = Clock::instance().now();
                for (const QString &exec : c->pendingMediaGenerations().keys())
                    live.trackedExecutions.insert(exec);
                live.turnStartMs = messages.last().timestamp.toMSecsSinceEpoch();
                live.hasApprovals = true;
                live.approvalsWindow = AgentThreadApprovals::openTurn(messages).toMap();
                m_collect = &spans;
                appendTurn(out, live, agentId, false, false, QStringLiteral("turn_%1").arg(n));
                m_collect = nullptr;
            }
        }
    }

    // The tail.
    if (c->remoteTurnLive()) {
        const bool stopping = c->remoteTurnStopping() || c->stopState() == QLatin1String("stopping");
        out.append({QStringLiteral("remote_turn"),
                    QStringLiteral("remoteBanner"),
                    {{QStringLiteral("stopping"), stopping},
                     {QStringLiteral("headline"), remoteTurnHeadline(c->remoteTurnDevice(), c->remoteTurnSurface(),
                                                                     c->remoteTurnCount(), stopping)},
                     {QStringLiteral("title"), c->remoteTurnTitle().trimmed()}}});
    }
    // The open turn's approvals, while no local turn runs and the person spoke last.
    if (hasMessages && !c->isStreaming() && !c->isLoading() && c->currentConversation()->messages.last().isUser())
        out.append({QStringLiteral("open_turn_approvals"), QStringLiteral("approvalsSlot"),
                    AgentThreadApprovals::openTurn(c->currentConversation()->messages).toMap()});
    // The conversation the store refused to keep: it stays shown from memory and says so.
    if (!c->notSavedText().isEmpty())
        out.append({QStringLiteral("not_saved"),
                    QStringLiteral("failure"),
                    {{QStringLiteral("headline"), QStringLiteral("Not saved")},
                     {QStringLiteral("message"), c->notSavedText()},
                     {QStringLiteral("retry"), QStringLiteral("save")}}});
    if (!c->isStreaming() && c->turnBrake())
        out.append(
            {QStringLiteral("brake"),
             QStringLiteral("brake"),
             {{QStringLiteral("reason"), c->turnBrake()->reason}, {QStringLiteral("count"), c->turnBrake()->count}}});
    // A message that was never answered, while no turn of this chat runs elsewhere. A
    // message still too young to count is looked at again once it is old enough.
    const auto unanswered = c->unansweredMessage();
    if (!unanswered && hasMessages) {
        const AgentChatMessage &last = c->currentConversation()->messages.last();
        const qint64 age = last.timestamp.isValid() ? last.timestamp.msecsTo(Clock::instance().now()) : -1;
        if (last.isUser() && age >= 0 && age < kUnansweredAfterMs) {
            if (!m_wake) {
                m_wake = new Timer(this);
                connect(m_wake, &Timer::timeout, this, &AgentChatThread::scheduleRefresh);
            }
            m_wake->start(kUnansweredAfterMs - age + 1);
        }
    }
    if (unanswered && !c->remoteTurnLive())
        out.append({QStringLiteral("unanswered_") + unanswered->id,
                    QStringLiteral("failure"),
                    {{QStringLiteral("message"), QStringLiteral("This was interrupted before it was answered.")},
                     {QStringLiteral("retry"), QStringLiteral("unanswered")}}});
    const QStringList steers = c->queuedSteers();
    for (qsizetype i = 0; i < steers.size(); ++i)
        out.append({QStringLiteral("steer_%1").arg(i),
                    QStringLiteral("queued"),
                    {{QStringLiteral("text"), steers.at(i)},
                     {QStringLiteral("label"), QStringLiteral("Queued — read after the current step")},
                     {QStringLiteral("attachments"), QVariantList()}}});
    const QList<HeldMessage> &held = c->heldMessages();
    for (qsizetype i = 0; i < held.size(); ++i)
        out.append({QStringLiteral("held_%1").arg(i),
                    QStringLiteral("queued"),
                    {{QStringLiteral("text"), held.at(i).text},
                     {QStringLiteral("label"), QStringLiteral("Sends when the current reply finishes")},
                     {QStringLiteral("attachments"), attachmentMaps(held.at(i).mediaAttachments)}}});
    placeApprovals(out, spans);
    markFullCards(out);
    m_nextSpans = std::move(spans);
    return out;
}

void AgentChatThread::markFullCards(QList<Item> &rows) const {
    SearchAgentController *c = m_controller;
    QList<QVariantList> stored;
    bool read = false;
    for (Item &row : rows) {
        const bool draft = row.kind == QLatin1String("postDraft");
        if (!draft && row.kind != QLatin1String("script"))
            continue;
        if (!read) {
            read = true;
            if (c->currentConversation()) {
                for (const AgentChatMessage &m : c->currentConversation()->messages)
                    stored.append(m.streamingEvents.value_or(QVariantList()));
            }
        }
        const QString type = draft ? QStringLiteral("post_draft") : QStringLiteral("record_video");
        const QString id = row.data.value(draft ? QStringLiteral("draft_id") : QStringLiteral("scriptId")).toString();
        bool live = false;
        if (c->isStreaming() || c->isLoading()) {
            for (const AnswerEventPtr &e : c->liveEvents()) {
                if (const auto *d = eventAs<PostDraftEvent>(e); draft && d && d->draftId == id)
                    live = true;
                if (const auto *v = eventAs<RecordVideoEvent>(e); !draft && v && v->scriptId == id)
                    live = true;
            }
        }
        const QString turnKey = row.keyBase.str().section(QLatin1Char(':'), 0, 0);
        row.data.insert(QStringLiteral("full"), holdsFullCard(type, id, live, stored, turnKey));
    }
}

void AgentChatThread::placeApprovals(QList<Item> &rows, QList<Span> &spans) {
    SearchAgentController *c = m_controller;
    const QString threadId = c->conversationId();
    m_approvals->follow(threadId);
    const QVariantList records = StandingPermissionCards::recordsOf(c->pendingActionItems(), threadId);
    // The gates the turns drew themselves are only looked up when requests wait.
    QSet<QString> drawn =
        records.isEmpty() && m_approvals->serverRecords().isEmpty() ? QSet<QString>() : c->approvalCardsDrawn();
    QSet<QString> placed;
    // The questions of the thread's waiting activity cards go into the turn they were
    // asked in; those no turn holds come last.
    QVariantList jobs = m_approvals->jobQuestions(c->activityGatesDrawn());
    // What each place holds, in order.
    QList<std::pair<qsizetype, QList<Item>>> held;
    qsizetype added = 0;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const Item &row = rows.at(r);
        if (row.kind != QLatin1String("approvalsSlot"))
            continue;
        QList<Item> in;
        const ApprovalsWindow window = ApprovalsWindow::fromMap(row.data);
        const bool older = row.data.value(QStringLiteral("older")).toBool();
        const bool streaming = row.data.value(QStringLiteral("streaming")).toBool();
        for (const QVariant &card : m_approvals->cardsIn(window, streaming, older)) {
            QVariantMap data = card.toMap();
            const QString id = data.value(QStringLiteral("id")).toString();
            if (placed.contains(QStringLiteral("approval_") + id))
                continue;
            placed.insert(QStringLiteral("approval_") + id);
            in.append({QStringLiteral("approval_") + id, QStringLiteral("approvalCard"), data});
        }
        for (const QVariant &gate : m_approvals->serverGatesIn(records, window, older, drawn)) {
            const QVariantMap data = gate.toMap();
            const QString id = data.value(QStringLiteral("id")).toString();
            drawn.insert(id);
            in.append({QStringLiteral("gate_") + id, QStringLiteral("serverGate"), data});
        }
        for (qsizetype i = 0; i < jobs.size();) {
            const QVariantMap data = jobs.at(i).toMap();
            const QVariant asked = data.value(QStringLiteral("askedMs"));
            const std::optional<qint64> at = asked.isNull() ? std::nullopt : std::optional<qint64>(asked.toLongLong());
            if (older || !window.holds(at)) {
                ++i;
                continue;
            }
            in.append({data.value(QStringLiteral("key")).toString(), QStringLiteral("gate"), data});
            jobs.removeAt(i);
        }
        added += in.size();
        held.append({r, std::move(in)});
    }
    QList<Item> last;
    for (const QVariant &job : std::as_const(jobs)) {
        const QVariantMap data = job.toMap();
        last.append({data.value(QStringLiteral("key")).toString(), QStringLiteral("gate"), data});
    }
    // A kept run holds text rows alone, which move over as they are.
    qsizetype nextSpan = 0;
    const auto moveSpans = [&](qsizetype r, qsizetype to) {
        while (nextSpan < spans.size() && spans.at(nextSpan).begin == r)
            spans[nextSpan++].begin = to;
    };
    if (added == 0) {
        // The places hold nothing: they are taken out where the rows stand (a long
        // answer's rows are not moved to another list).
        qsizetype w = 0;
        qsizetype nextHeld = 0;
        for (qsizetype r = 0; r < rows.size(); ++r) {
            moveSpans(r, w);
            if (nextHeld < held.size() && held.at(nextHeld).first == r) {
                ++nextHeld;
                continue;
            }
            if (w != r)
                rows[w] = std::move(rows[r]);
            ++w;
        }
        // (A held run may stand after the last row.)
        moveSpans(rows.size(), w);
        rows.resize(w);
        rows.append(last);
        return;
    }
    QList<Item> out;
    out.reserve(rows.size() + added + last.size());
    qsizetype nextHeld = 0;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        moveSpans(r, out.size());
        if (nextHeld < held.size() && held.at(nextHeld).first == r) {
            out.append(held.at(nextHeld++).second);
            continue;
        }
        out.append(std::move(rows[r]));
    }
    moveSpans(rows.size(), out.size());
    out.append(last);
    rows = std::move(out);
}

void AgentChatThread::dropLater(QList<Item> rows) const {
    if (rows.isEmpty())
        return;
    m_dropRows.append(std::move(rows));
    dropSlice();
}

void AgentChatThread::dropLater(QStringList texts) const {
    if (texts.isEmpty())
        return;
    m_dropTexts.append(std::move(texts));
    dropSlice();
}

void AgentChatThread::dropSlice() const {
    if (m_dropPending)
        return;
    m_dropPending = true;
    QMetaObject::invokeMethod(
        const_cast<AgentChatThread *>(this),
        [this] {
            m_dropPending = false;
            qsizetype budget = kDropSlice;
            // (Each list is held here alone: cut from its end, its rows are freed in place.)
            while (budget > 0 && !m_dropRows.isEmpty()) {
                QList<Item> &rows = m_dropRows.last();
                const qsizetype n = std::min(budget, rows.size());
                rows.resize(rows.size() - n);
                budget -= n;
                if (rows.isEmpty())
                    m_dropRows.removeLast();
            }
            while (budget > 0 && !m_dropTexts.isEmpty()) {
                QStringList &texts = m_dropTexts.last();
                const qsizetype n = std::min(budget, texts.size());
                texts.resize(texts.size() - n);
                budget -= n;
                if (texts.isEmpty())
                    m_dropTexts.removeLast();
            }
            if (!m_dropRows.isEmpty() || !m_dropTexts.isEmpty())
                dropSlice();
        },
        Qt::QueuedConnection);
}

AgentThreadApprovals *AgentChatThread::approvals() const { return m_approvals; }

} // namespace qm
