#include "features/journal/journal_rows_model.h"

#include "common/text/html_utils.h"
#include "common/text/time_text.h"
#include "features/journal/journal_page_controller.h"

#include <optional>

namespace qm {

namespace {

enum Role {
    KeyRole = Qt::UserRole + 1,
    ShowDayRole,
    DayLabelRole,
    TitleRole,
    ProcessingRole,
    ObscuredRole,
    PreviewRole,
    TimeRole,
    HiddenRole,
    SelectedRole,
    DotsRole,
    ErrorRole,
    MessageRole,
    OpensRole,
    EditedRole,
    PictureRole,
    AgeRole,
    CardDotsRole,
    UntitledRole,
    LockedRole,
    NotSavedRole,
    UnsentRole,
};

} // namespace

JournalRowsModel::JournalRowsModel(QObject *parent) : QAbstractListModel(parent) {}

int JournalRowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_entries.size()); }

QHash<int, QByteArray> JournalRowsModel::roleNames() const {
    return {{KeyRole, "key"},
            {ShowDayRole, "showDay"},
            {DayLabelRole, "dayLabel"},
            {TitleRole, "title"},
            {ProcessingRole, "processing"},
            {ObscuredRole, "obscured"},
            {PreviewRole, "preview"},
            {TimeRole, "time"},
            {HiddenRole, "hidden"},
            {SelectedRole, "selected"},
            {DotsRole, "dots"},
            {ErrorRole, "error"},
            {MessageRole, "message"},
            {OpensRole, "opens"},
            {EditedRole, "edited"},
            {PictureRole, "picture"},
            {AgeRole, "age"},
            {CardDotsRole, "cardDots"},
            {UntitledRole, "untitled"},
            {LockedRole, "locked"},
            {NotSavedRole, "notSaved"},
            {UnsentRole, "unsent"}};
}

QVariant JournalRowsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_entries.size())
        return {};
    return value(index.row(), role);
}

QVariant JournalRowsModel::value(int row, int role) const {
    const Analysis &e = m_entries.at(row);
    const QString id = e.id.value_or(QString());
    const bool failed = e.isError || (!id.isEmpty() && m_context.failedIds.contains(id));
    const bool processing = !failed && JournalPageController::isProcessing(e);
    switch (role) {
    case KeyRole:
        return id;
    case ShowDayRole:
        return row == 0 || !JournalPageController::sameDay(e.date, m_entries.at(row - 1).date);
    case DayLabelRole:
        return value(row, ShowDayRole).toBool() ? JournalPageController::dayLabel(e.date, m_context.now, m_locale)
                                                : QString();
    case TitleRole:
        return processing ? QStringLiteral("Analysing your thoughts…")
                          : HtmlUtils::normalizeDisplayText(e.displayTitle());
    case ProcessingRole:
        return processing;
    case ObscuredRole:
        return m_context.locked && !processing;
    case LockedRole:
        return m_context.locked;
    case NotSavedRole:
        return id.isEmpty() ? QString() : m_context.unsavedReasons.value(id);
    case UnsentRole:
        return !id.isEmpty() && m_context.unsentIds.contains(id);
    case PreviewRole:
        return HtmlUtils::normalizeDisplayText(e.entry.value_or(QString()));
    case TimeRole:
        return e.date ? m_locale.toString(e.date->toLocalTime().time(), QStringLiteral("HH:mm")) : QString();
    case HiddenRole:
        return !id.isEmpty() && m_context.hiddenIds.contains(id);
    case SelectedRole:
        return !m_context.selectedId.isEmpty() && id == m_context.selectedId;
    case DotsRole:
        return e.chakras ? JournalPageController::chakraDots(*e.chakras) : QVariantList();
    case CardDotsRole: {
        // A recording made on a device or in VR shows no readings on its card.
        const QString source = e.source.value_or(QString());
        if (!e.chakras || source == QLatin1String("DEVICE") || source == QLatin1String("VR"))
            return QVariantList();
        return JournalPageController::cardDots(*e.chakras);
    }
    case UntitledRole:
        return !e.title.has_value();
    case ErrorRole:
        return failed;
    case MessageRole: {
        if (!failed)
            return QString();
        // The fixed words of a failed entry, then why it failed when this run knows.
        const QString reason = m_context.failureReasons.value(id).trimmed();
        const QString fixed = e.analysis.value_or(QString());
        return reason.isEmpty() ? fixed : fixed + QLatin1Char('\n') + reason;
    }
    case OpensRole:
        return JournalPageController::opens(e);
    case EditedRole:
        return e.isEdited;
    case PictureRole:
        return e.picture.value_or(QString()).trimmed();
    case AgeRole:
        return e.date ? timeAgo(e.date->toLocalTime()) : QString();
    default:
        return {};
    }
}

QVariantMap JournalRowsModel::rowAt(int row) const {
    QVariantMap out;
    if (row < 0 || row >= m_entries.size())
        return out;
    const auto roles = roleNames();
    for (auto it = roles.cbegin(); it != roles.cend(); ++it)
        out.insert(QString::fromLatin1(it.value()), value(row, it.key()));
    return out;
}

QStringList JournalRowsModel::idsOf(const QList<Analysis> &entries, qsizetype from, qsizetype count) {
    QStringList ids;
    ids.reserve(count);
    for (qsizetype i = from; i < from + count; ++i)
        ids << entries.at(i).id.value_or(QString());
    return ids;
}

namespace {

// For each of small's ids, in order, its place in large; empty when small is not a
// subsequence of large.
std::optional<QList<qsizetype>> placesIn(const QStringList &small, const QStringList &large) {
    QList<qsizetype> places;
    places.reserve(small.size());
    qsizetype at = 0;
    for (const QString &id : small) {
        while (at < large.size() && large.at(at) != id)
            ++at;
        if (at == large.size())
            return std::nullopt;
        places.append(at++);
    }
    return places;
}

} // namespace

void JournalRowsModel::show(QList<Analysis> entries, Context context) {
    const qsizetype before = m_entries.size();
    const qsizetype after = entries.size();
    m_context = std::move(context);
    const QStringList oldIds = idsOf(m_entries, 0, before);
    const QStringList newIds = idsOf(entries, 0, after);
    if (const auto kept = placesIn(newIds, oldIds)) {
        // Fewer (or the same) rows, in the same order: the others go, run by run from
        // the end, and the rows that stay keep what the view made of them.
        qsizetype end = before;
        for (qsizetype k = kept->size(); k >= 0; --k) {
            const qsizetype start = k == 0 ? 0 : kept->at(k - 1) + 1;
            if (start < end) {
                beginRemoveRows({}, int(start), int(end) - 1);
                m_entries.remove(start, end - start);
                endRemoveRows();
            }
            end = k == 0 ? 0 : kept->at(k - 1);
        }
    } else if (const auto old = placesIn(oldIds, newIds)) {
        // More rows around the same ones (a page after them, a new entry before them).
        qsizetype next = 0;
        for (qsizetype k = 0; k <= old->size(); ++k) {
            const qsizetype stop = k == old->size() ? after : old->at(k);
            if (next < stop) {
                beginInsertRows({}, int(next), int(stop) - 1);
                m_entries.insert(next, stop - next, Analysis());
                for (qsizetype i = next; i < stop; ++i)
                    m_entries[i] = entries.at(i);
                endInsertRows();
            }
            next = stop + 1;
        }
    } else {
        beginResetModel();
        m_entries = std::move(entries);
        endResetModel();
        if (after != before)
            Q_EMIT countChanged();
        return;
    }
    // The rows that stayed read their values again (an entry, the lock or the selection
    // may have changed).
    m_entries = std::move(entries);
    if (!m_entries.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_entries.size()) - 1));
    if (after != before)
        Q_EMIT countChanged();
}

} // namespace qm
