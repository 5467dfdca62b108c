#include "features/loops/view/card/task_card_presenter.h"

#include "features/loops/model/activity_contract.h"
#include "features/loops/model/activity_row.h"
#include "features/loops/model/card_presentation.h"
#include "features/requests/request_model.h"

#include <QDate>
#include <QRegularExpression>

namespace qm {

namespace {

const QString kSep = QStringLiteral(" · ");

QString repeatWordOf(const QString &freq) {
    if (freq == QLatin1String("daily"))
        return QStringLiteral("Every day");
    if (freq == QLatin1String("weekdays"))
        return QStringLiteral("Weekdays");
    if (freq == QLatin1String("weekly"))
        return QStringLiteral("Every week");
    if (freq == QLatin1String("monthly"))
        return QStringLiteral("Every month");
    return {};
}

void appendNonEmpty(QStringList &parts, const QString &part) {
    if (!part.isEmpty())
        parts << part;
}

} // namespace

ActivityTimeBlock activityTimeBlockOf(const QString &name) {
    if (name == QLatin1String("timeOnly"))
        return ActivityTimeBlock::timeOnly;
    if (name == QLatin1String("dayFirst"))
        return ActivityTimeBlock::dayFirst;
    return ActivityTimeBlock::full;
}

QString taskCardRunStateName(TaskCardRunState state) {
    switch (state) {
    case TaskCardRunState::finished:
        return QStringLiteral("finished");
    case TaskCardRunState::paused:
        return QStringLiteral("paused");
    case TaskCardRunState::needsComputer:
        return QStringLiteral("needs_computer");
    case TaskCardRunState::working:
        return QStringLiteral("working");
    case TaskCardRunState::plain:
        break;
    }
    return QStringLiteral("plain");
}

QString TaskCardPresenter::withoutLeadingStatus(const QString &text, const QString &statusWord) {
    if (statusWord.isEmpty())
        return text;
    const QRegularExpression lead(QLatin1Char('^') + QRegularExpression::escape(statusWord) +
                                  QStringLiteral("( · |$)"));
    QString out = text;
    const QRegularExpressionMatch match = lead.match(out);
    if (match.hasMatch())
        out.remove(0, match.capturedLength());
    return out;
}

QList<TaskCardAction> TaskCardPresenter::actions(const Loop &card, const LoopTime &now) {
    QList<TaskCardAction> out;
    if (card.id.startsWith(QLatin1String("ar_device_")))
        return out;
    const bool archived = CardPresentation::isArchived(card);
    const QString blockReason = CardPresentation::archiveBlockReason(card);
    const bool virtualCard = card.isVirtual();
    const bool hasEvent = !card.approvalEventId().isEmpty();
    const QString conversation = card.conversationId.isEmpty() ? card.runConversationId() : card.conversationId;

    const bool suggestion = card.isProposed() && !hasEvent && !archived;
    out << TaskCardAction{QStringLiteral("open"),
                          suggestion ? QStringLiteral("View details") : CardPresentation::primaryLabel(card, now)};
    if (!card.runEditorUrl().isEmpty())
        out << TaskCardAction{QStringLiteral("editor"), CardPresentation::editorLabel(card)};
    if (!conversation.isEmpty() && !CardPresentation::chatLivesInEditor(card))
        out << TaskCardAction{QStringLiteral("chat"), ActivityContract::word(QStringLiteral("openChat"))};
    if (conversation.isEmpty() && !archived && (!virtualCard || hasEvent))
        out << TaskCardAction{QStringLiteral("talk"), QStringLiteral("Talk about this")};
    if (card.runActive() || card.runNeedsDecision())
        out << TaskCardAction{QStringLiteral("stop"), ActivityContract::word(QStringLiteral("stop"))};
    if (archived)
        out << TaskCardAction{QStringLiteral("restore"), QStringLiteral("Restore")};
    if (!archived && blockReason.isEmpty())
        out << TaskCardAction{QStringLiteral("archive"), QStringLiteral("Archive")};
    if (archived)
        return out;

    if (!virtualCard && !card.runActive() && !hasEvent)
        out << TaskCardAction{QStringLiteral("edit"), QStringLiteral("Edit task")};
    if (card.agentTask && !card.run && !card.isDone())
        out << TaskCardAction{QStringLiteral("run"), QStringLiteral("Start task")};

    if (card.isProposed() && !hasEvent) {
        out << TaskCardAction{QStringLiteral("commit"), QStringLiteral("Add to my tasks")}
            << TaskCardAction{QStringLiteral("completed-suggestion"), QStringLiteral("Already done")}
            << TaskCardAction{QStringLiteral("snooze"), QStringLiteral("In 1 hour")}
            << TaskCardAction{QStringLiteral("drop"), QStringLiteral("Dismiss suggestion")};
    } else if (!hasEvent || card.isDone()) {
        if (virtualCard || card.run) {
            if (card.isDone())
                out << TaskCardAction{QStringLiteral("done"), QStringLiteral("Reopen task")};
        } else {
            out << TaskCardAction{QStringLiteral("done"),
                                  card.isDone() ? QStringLiteral("Not done yet") : QStringLiteral("Done")};
            if (!card.isDone())
                out << TaskCardAction{QStringLiteral("assign"), QStringLiteral("Hand to my companion")}
                    << TaskCardAction{QStringLiteral("snooze"), QStringLiteral("In 1 hour")};
        }
    } else if (card.approvalKind() == QLatin1String("idea")) {
        out << TaskCardAction{QStringLiteral("skip"), QStringLiteral("Dismiss idea")};
    }
    return out;
}

QString TaskCardPresenter::menuNote(const Loop &card) {
    if (card.isVirtual() || CardPresentation::isArchived(card))
        return {};
    return CardPresentation::archiveBlockReason(card);
}

TaskCardTime TaskCardPresenter::timeBlock(const Loop &card, const LoopTime &now, ActivityTimeBlock layout) {
    if (!card.dueAt)
        return {};
    const std::optional<CardDue> due = CardTime::due(card, now);
    if (!due)
        return {};
    const LoopTime at = *card.dueAt;
    // Calendar days, so a change of the clocks in between still counts one day.
    const qint64 days = now.toLocalTime().date().daysTo(at.toLocalTime().date());
    QString day;
    if (due->overdue && days < 0)
        day = QStringLiteral("Overdue");
    else if (days == 0)
        day = QStringLiteral("Today");
    else if (days == 1)
        day = QStringLiteral("Tomorrow");
    else
        day = CardTime::shortDate(at, now);
    const QString clock = card.hasTime ? CardTime::clock(at) : QString();

    TaskCardTime out;
    out.overdue = due->overdue;
    switch (layout) {
    case ActivityTimeBlock::full:
        out.top = clock.isEmpty() ? day : clock;
        out.bottom = clock.isEmpty() ? QString() : day;
        break;
    case ActivityTimeBlock::timeOnly: {
        const QString shownDay = day == QLatin1String("Today") ? QString() : day;
        out.top = clock.isEmpty() ? shownDay : clock;
        out.bottom = clock.isEmpty() ? QString() : shownDay;
        break;
    }
    case ActivityTimeBlock::dayFirst:
        out.top = day;
        out.bottom = clock;
        break;
    }
    if (out.top.isEmpty())
        return {};
    return out;
}

TaskCardFrame TaskCardPresenter::frame(const std::optional<ActivitySlot> &slot, bool focused) {
    TaskCardFrame out;
    out.accent = focused;
    if (!slot) {
        out.left = out.right = out.top = out.bottom = true;
        out.radiusTop = out.radiusBottom = 16;
        return out;
    }
    out.insetX = 14;
    out.insetY = 12;
    out.marginBottom = 0;
    if (focused) {
        out.left = out.right = out.top = out.bottom = true;
    } else if (!slot->framed) {
        out.left = out.right = true;
        out.top = slot->first;
        out.bottom = slot->last;
    }
    if (!slot->framed) {
        out.radiusTop = slot->first ? 16 : 0;
        out.radiusBottom = slot->last ? 16 : 0;
    }
    out.divider = slot->notFirst;
    return out;
}

TaskCardFrame TaskCardPresenter::requestFrame(bool focused) {
    TaskCardFrame out;
    out.accent = focused;
    out.left = out.right = out.top = out.bottom = true;
    out.radiusTop = out.radiusBottom = 16;
    out.insetX = 0;
    out.insetY = 0;
    out.marginBottom = 10;
    return out;
}

QString TaskCardPresenter::requestMeta(const Loop &card, const RequestModel &request, const LoopTime &now) {
    QStringList parts;
    std::optional<LoopTime> since = request.askedAt;
    if (!since)
        since = card.runWaitingSince();
    if (!since) {
        if (const auto cardSince = CardTime::since(card, now))
            since = cardSince->at;
    }
    if (since)
        parts << CardTime::waitedFor(*since, now);
    const QString title = card.isVirtual() ? QString() : CardPresentation::title(card);
    if (!title.isEmpty() && !request.headline().contains(title)) {
        parts << title;
    } else if (card.isVirtual()) {
        for (const RequestThing &thing : request.bodyThings()) {
            const QString text = requestThingText(thing).trimmed();
            if (!text.isEmpty()) {
                parts << text;
                break;
            }
        }
    }
    return parts.join(kSep);
}

TaskCardPresentation TaskCardPresenter::present(const Loop &card, const Input &input) {
    const LoopTime &now = input.now;
    TaskCardPresentation out;
    out.archived = CardPresentation::isArchived(card);
    out.blockReason = CardPresentation::archiveBlockReason(card);
    out.computerAsk = card.id.startsWith(QLatin1String("ar_device_"));
    if (card.run && !out.archived)
        out.runView = RunStatusView::of(card, now, input.online);
    const std::optional<RunStatusView> &view = out.runView;

    out.title = ActivityRow::title(card, view);
    out.titleTooltip = card.text;
    QString statusText;
    if (view)
        statusText = ActivityRow::status(card, *view, out.title);

    QString computerName;
    const QString executor = card.runExecutorDevice();
    for (const RunDevice &device : input.online) {
        if (!executor.isEmpty() && device.id == executor) {
            computerName = device.name;
            break;
        }
    }
    QStringList metaParts;
    if (view) {
        const std::optional<LoopTime> waitingSince = card.runWaitingSince();
        if (view->key == QLatin1String("yours") && card.runNeedsDecision() && waitingSince)
            metaParts << QStringLiteral("Waiting ") + CardTime::waitedFor(*waitingSince, now);
        metaParts << ActivityRow::meta(card, *view, computerName, now);
        if (view->stepCount != 0)
            out.stepText = ActivityContract::say(
                QStringLiteral("stepOf"), {{QStringLiteral("n"), view->step}, {QStringLiteral("m"), view->stepCount}});
    }
    if (const auto since = CardTime::since(card, now))
        out.sinceTooltip = CardTime::sinceTitle(*since);
    out.conversation = card.conversationId.isEmpty() ? card.runConversationId() : card.conversationId;

    const QString viewKey = view ? view->key : QString();
    if (card.isDone() || card.runStoppedByPerson() || card.runMcpQuietAt(now) || viewKey == QLatin1String("done") ||
        viewKey == QLatin1String("stopped"))
        out.runState = TaskCardRunState::finished;
    else if (card.runPausedAt(now))
        out.runState = TaskCardRunState::paused;
    else if (viewKey == QLatin1String("needs_computer"))
        out.runState = TaskCardRunState::needsComputer;
    else if (card.runWorkingAt(now))
        out.runState = TaskCardRunState::working;
    else
        out.runState = TaskCardRunState::plain;

    switch (out.runState) {
    case TaskCardRunState::working: {
        const QString lead = withoutLeadingStatus(statusText, ActivityContract::status(QStringLiteral("working")));
        appendNonEmpty(out.statusParts, lead);
        out.statusParts << metaParts;
        out.statusParts.removeAll(QString());
        if (out.statusParts.isEmpty()) {
            if (!statusText.isEmpty())
                out.statusParts << statusText;
            else if (view && !view->label.isEmpty())
                out.statusParts << view->label;
            else
                out.statusParts << ActivityContract::status(QStringLiteral("working"));
        }
        out.leadingMark = viewKey == QLatin1String("retrying") ? QStringLiteral("dot_retrying") : QStringLiteral("dot");
        out.trailing = QStringLiteral("chevron");
        break;
    }
    case TaskCardRunState::finished: {
        std::optional<LoopTime> when = card.closedAt;
        if (!when)
            when = card.runFinishedAt();
        if (!when)
            when = card.runUpdatedAt();
        if (!when)
            when = card.createdAt;
        QString whenText;
        if (when)
            whenText = CardTime::sameDay(*when, now) ? CardTime::clock(*when) : CardTime::shortDate(*when, now);
        QString lead = withoutLeadingStatus(statusText, ActivityContract::status(QStringLiteral("done")));
        if (lead.isEmpty() && !card.isDone() && card.runStoppedByPerson())
            lead = QStringLiteral("Stopped");
        static const QRegularExpression clockTime(QStringLiteral("\\d:\\d\\d"));
        if (lead.contains(QLatin1String(" ago")) || clockTime.match(lead).hasMatch())
            whenText.clear();
        QStringList joined;
        appendNonEmpty(joined, lead);
        appendNonEmpty(joined, whenText);
        out.statusParts << joined.join(kSep);
        out.leadingMark = QStringLiteral("check");
        out.trailing = QStringLiteral("chevron");
        break;
    }
    case TaskCardRunState::paused:
        out.statusParts << (view && !view->detail.isEmpty() ? view->detail : statusText);
        out.trailing = QStringLiteral("pause");
        break;
    case TaskCardRunState::needsComputer:
        out.statusParts << (!statusText.isEmpty() ? statusText : (view ? view->label : QString()));
        out.trailing = QStringLiteral("computer");
        break;
    case TaskCardRunState::plain: {
        QStringList parts;
        appendNonEmpty(parts, statusText);
        if (view)
            parts << metaParts;
        parts << input.contextParts;
        const QString repeatWord = repeatWordOf(card.repeatFreq);
        if (!repeatWord.isEmpty()) {
            out.statusParts << repeatWord << parts;
            out.leadingMark = QStringLiteral("repeat");
        } else {
            if (card.dueAt && parts.isEmpty())
                out.statusParts << QStringLiteral("One time");
            out.statusParts << parts;
            if (out.archived)
                out.statusParts << QStringLiteral("Archived");
        }
        out.time = timeBlock(card, now, input.timeBlock);
        if (!out.time.top.isEmpty())
            out.trailing = QStringLiteral("time");
        else if (input.timeBlock == ActivityTimeBlock::full)
            out.trailing = QStringLiteral("anytime");
        break;
    }
    }
    // An empty line is left out altogether.
    bool blank = true;
    for (const QString &part : std::as_const(out.statusParts))
        blank = blank && part.trimmed().isEmpty();
    if (blank)
        out.statusParts.clear();

    out.actions = actions(card, now);
    out.menuNote = menuNote(card);
    return out;
}

} // namespace qm
