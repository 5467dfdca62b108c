#include "features/loops/view/bar/board_filter_bar.h"

#include "features/loops/controller/loops_controller.h"
#include "features/loops/model/activity_snapshot.h"
#include "features/loops/model/board/assignees.h"
#include "features/loops/model/time/board_clock.h"
#include "features/loops/widgets/activity_who_filter.h"
#include "services/theme/app_theme_service.h"

#include <QFontMetricsF>

#include <algorithm>

namespace qm {

namespace {

// Sums of fractional widths taken in another order may differ in the last bits.
constexpr qreal kWhoRowSlack = 1e-6;

} // namespace

// ---- WhoChoice ------------------------------------------------------------------------

QVariantMap WhoChoice::toMap() const {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("label"), label},
            {QStringLiteral("count"), count},
            {QStringLiteral("selected"), selected}};
}

WhoChoice WhoChoice::fromMap(const QVariantMap &map) {
    WhoChoice choice;
    choice.id = map.value(QStringLiteral("id")).toString();
    choice.label = map.value(QStringLiteral("label")).toString();
    choice.count = map.value(QStringLiteral("count")).toInt();
    choice.selected = map.value(QStringLiteral("selected")).toBool();
    return choice;
}

// ---- WhoChipRow -----------------------------------------------------------------------

WhoChipRow::WhoChipRow(QObject *parent) : QObject(parent) {}

QFont WhoChipRow::chipFont() {
    QFont font(AppThemeService::fontFamily());
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont WhoChipRow::countFont() {
    QFont font = chipFont();
    font.setWeight(QFont::Medium);
    return font;
}

qreal WhoChipRow::measure(const QString &text, const QFont &font) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

qreal WhoChipRow::chipWidth(const WhoChoice &choice) {
    qreal width = std::min(measure(choice.label, chipFont()), kLabelMaxWidth) + kChipInsets;
    if (choice.count >= 1)
        width += measure(QString::number(choice.count), countFont()) + kCountGap;
    return width + 1;
}

qreal WhoChipRow::moreWidthFor(const QList<WhoChoice> &choices) {
    qreal selectedLabel = 0;
    const auto selected =
        std::find_if(choices.cbegin(), choices.cend(), [](const WhoChoice &choice) { return choice.selected; });
    if (selected != choices.cend())
        selectedLabel = std::min(measure(selected->label, chipFont()), kMoreLabelMaxWidth);
    const qreal label = std::max(measure(QString::fromLatin1(kMoreLabel), chipFont()), selectedLabel);
    return label + kChipInsets + kMoreIconGap + kMoreIconSize + 1;
}

int WhoChipRow::fitting(const QList<qreal> &widths, qreal moreWidth, qreal availableWidth) {
    const int n = int(widths.size());
    // Each chip but the last needs room for the overflow chip beside it; the first
    // that does not fit ends the row, even when the ones after it would.
    qreal total = 0;
    for (int i = 0; i < n; ++i) {
        total += widths.at(i);
        if (i > 0)
            total += kGap;
        const qreal need = i == n - 1 ? total : total + moreWidth + kGap;
        if (need > availableWidth + kWhoRowSlack)
            return i;
    }
    return n;
}

QVariantList WhoChipRow::choices() const {
    QVariantList out;
    out.reserve(m_choices.size());
    for (const WhoChoice &choice : m_choices)
        out << choice.toMap();
    return out;
}

void WhoChipRow::setChoices(const QVariantList &choices) {
    QList<WhoChoice> list;
    list.reserve(choices.size());
    for (const QVariant &choice : choices)
        list << WhoChoice::fromMap(choice.toMap());
    setChoiceList(list);
}

void WhoChipRow::setChoiceList(const QList<WhoChoice> &choices) {
    if (choices == m_choices)
        return;
    m_choices = choices;
    Q_EMIT choicesChanged();
    relayout(true);
}

void WhoChipRow::setAvailableWidth(qreal width) {
    if (qFuzzyCompare(width + 1, m_available + 1))
        return;
    m_available = width;
    Q_EMIT availableWidthChanged();
    relayout(false);
}

void WhoChipRow::relayout(bool choicesMoved) {
    if (choicesMoved) {
        m_widths.clear();
        m_widths.reserve(m_choices.size());
        for (const WhoChoice &choice : m_choices)
            m_widths << chipWidth(choice);
        m_moreWidth = moreWidthFor(m_choices);
    }
    const int shown = fitting(m_widths, m_moreWidth, m_available);
    if (!choicesMoved && shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT layoutChanged();
}

QVariantList WhoChipRow::shown() const {
    QVariantList out;
    for (int i = 0; i < m_shown && i < m_choices.size(); ++i) {
        const WhoChoice &choice = m_choices.at(i);
        QVariantMap map = choice.toMap();
        map.insert(QStringLiteral("width"), m_widths.at(i));
        map.insert(QStringLiteral("countText"), choice.count >= 1 ? QString::number(choice.count) : QString());
        out << map;
    }
    return out;
}

QVariantList WhoChipRow::overflow() const {
    QVariantList out;
    for (qsizetype i = m_shown; i < m_choices.size(); ++i) {
        const WhoChoice &choice = m_choices.at(i);
        QVariantMap map = choice.toMap();
        map.insert(QStringLiteral("text"), choice.count >= 1
                                               ? choice.label + QStringLiteral("  ") + QString::number(choice.count)
                                               : choice.label);
        out << map;
    }
    return out;
}

bool WhoChipRow::moreSelected() const {
    return std::any_of(m_choices.cbegin() + std::min<qsizetype>(m_shown, m_choices.size()), m_choices.cend(),
                       [](const WhoChoice &choice) { return choice.selected; });
}

QString WhoChipRow::moreLabel() const {
    for (qsizetype i = m_shown; i < m_choices.size(); ++i)
        if (m_choices.at(i).selected)
            return m_choices.at(i).label;
    return QString::fromLatin1(kMoreLabel);
}

// ---- BoardFilterBar -------------------------------------------------------------------

BoardFilterBar::BoardFilterBar(QObject *parent) : BoardFilterBar(AssigneeDirectory::to(), parent) {}

BoardFilterBar::BoardFilterBar(AssigneeDirectory &directory, QObject *parent)
    : QObject(parent), m_directory(&directory) {
    connect(&directory, &AssigneeDirectory::changed, this, &BoardFilterBar::refresh);
    // The counts move with the minute (suggestions lapse, runs go quiet).
    m_minuteListener = BoardClock::minute().addListener([this] { refresh(); });
}

BoardFilterBar::~BoardFilterBar() { BoardClock::minute().removeListener(m_minuteListener); }

QList<WhoChoice> BoardFilterBar::choicesFor(const ActivitySnapshot &snapshot, const BoardFilter &inForce,
                                            const AssigneeDirectory &directory) {
    const bool noAvatar = !inForce.avatarId.has_value();
    QList<WhoChoice> out;
    const QList<ActivityWhoFilter::Entry> entries = ActivityWhoFilter::menuFor(directory, snapshot.agentsWithWork());
    for (const ActivityWhoFilter::Entry &entry : entries) {
        if (entry.divider)
            continue;
        const std::optional<BoardFilter> filter = ActivityWhoFilter::filterFor(entry.value);
        if (!filter)
            continue;
        WhoChoice choice{entry.value, entry.label, snapshot.countFor(*filter), false};
        if (filter->avatarId)
            choice.selected = inForce.avatarId == filter->avatarId;
        else if (filter->mode == BoardFilterMode::agent)
            choice.selected = noAvatar && inForce.mode == BoardFilterMode::agent && inForce.agentId == filter->agentId;
        else
            choice.selected = noAvatar && inForce.mode == filter->mode;
        out << choice;
    }
    return out;
}

BoardFilter BoardFilterBar::filterOnTap(const WhoChoice &choice) {
    const BoardFilter filter = ActivityWhoFilter::filterFor(choice.id).value_or(BoardFilter::everyone());
    if (filter.avatarId && choice.selected)
        return BoardFilter::everyone();
    return filter;
}

QObject *BoardFilterBar::controllerObject() const { return m_controller.data(); }

LoopsController *BoardFilterBar::controller() const { return m_controller.data(); }

void BoardFilterBar::setControllerObject(QObject *controller) {
    setController(qobject_cast<LoopsController *>(controller));
}

void BoardFilterBar::setController(LoopsController *controller) {
    if (controller == m_controller)
        return;
    for (const QMetaObject::Connection &connection : std::as_const(m_controllerConnections))
        disconnect(connection);
    m_controllerConnections.clear();
    m_controller = controller;
    if (controller) {
        m_controllerConnections << connect(controller, &LoopsController::cardsChanged, this, &BoardFilterBar::refresh)
                                << connect(controller, &LoopsController::viewChanged, this, &BoardFilterBar::refresh)
                                << connect(controller, &QObject::destroyed, this, &BoardFilterBar::refresh,
                                           Qt::QueuedConnection);
    }
    Q_EMIT controllerChanged();
    refresh();
}

QVariantList BoardFilterBar::choices() const {
    QVariantList out;
    out.reserve(m_choices.size());
    for (const WhoChoice &choice : m_choices)
        out << choice.toMap();
    return out;
}

void BoardFilterBar::tap(const QString &id) {
    if (!m_controller)
        return;
    const auto found =
        std::find_if(m_choices.cbegin(), m_choices.cend(), [&](const WhoChoice &choice) { return choice.id == id; });
    if (found == m_choices.cend())
        return;
    m_controller->setFilter(filterOnTap(*found));
}

void BoardFilterBar::refresh() {
    QList<WhoChoice> choices;
    if (m_controller && m_directory)
        choices = choicesFor(*m_controller->snapshot(), m_controller->filter(), *m_directory);
    if (choices == m_choices)
        return;
    m_choices = std::move(choices);
    Q_EMIT choicesChanged();
}

} // namespace qm
