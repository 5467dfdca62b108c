#include "features/loops/model/activity_row.h"

#include "features/loops/model/activity_contract.h"
#include "features/loops/model/card_presentation.h"
#include "features/loops/model/time/card_time.h"
#include "foundation/values.h"
#include "services/device/presence/device_presence.h"

namespace qm {

namespace {

const QString kActivityRowJoin = QStringLiteral(" · ");

// A run value as text (a text or a number), trimmed; empty for anything else.
QString activityRowRunText(const Loop &card, const QString &key) {
    return textOrNumber(card.runMap().value(key)).trimmed();
}

bool activityRowAsks(const QString &needs) { return needs.endsWith(u'?'); }

QString activityRowWithTitle(const QString &section, const QString &key, const QString &title) {
    return ActivityContract::fill(ActivityContract::question(section, key), {{QStringLiteral("title"), title}});
}

// The labels of the platforms a draft goes to: each entry as text, trimmed, blank and
// non-text entries skipped, shown by its contract label when it has one.
QStringList activityRowPlatformLabels(const Loop &card) {
    QStringList labels;
    for (const QVariant &entry : listOf(card.runMap().value(QStringLiteral("post_platforms")))) {
        const QString platform = textOrNumber(entry).trimmed();
        if (platform.isEmpty())
            continue;
        const QString label = ActivityContract::platformLabel(platform.toLower());
        labels.append(label.isEmpty() ? platform : label);
    }
    return labels;
}

// The question of an approval card by its kind; none for a kind of no question of its own.
std::optional<QString> activityRowApprovalQuestion(const Loop &card, const QString &needs) {
    const QString kind = card.approvalKind();
    if (kind == QLatin1String("gate") || kind == QLatin1String("question")) {
        const QString text = card.text.trimmed();
        return text.isEmpty() ? ActivityContract::question(QStringLiteral("question"), QStringLiteral("fallback"))
                              : text;
    }
    if (kind == QLatin1String("intr"))
        return activityRowAsks(needs)
                   ? needs
                   : ActivityContract::question(QStringLiteral("interaction"), QStringLiteral("default"));
    if (kind == QLatin1String("story"))
        return ActivityContract::question(QStringLiteral("review"), QStringLiteral("journal"));
    if (kind == QLatin1String("idea")) {
        const bool storyboarding =
            activityRowRunText(card, QStringLiteral("idea_stage")) == QLatin1String("storyboarding");
        return ActivityContract::question(QStringLiteral("review"),
                                          storyboarding ? QStringLiteral("storyboard") : QStringLiteral("idea"));
    }
    if (kind == QLatin1String("draft")) {
        const QStringList labels = activityRowPlatformLabels(card);
        if (labels.isEmpty())
            return ActivityContract::question(QStringLiteral("review"), QStringLiteral("postNoPlatform"));
        return ActivityContract::fill(ActivityContract::question(QStringLiteral("review"), QStringLiteral("post")),
                                      {{QStringLiteral("platforms"), ActivityRow::_joinAnd(labels)}});
    }
    return std::nullopt;
}

} // namespace

QString ActivityRow::title(const Loop &card, const std::optional<RunStatusView> &view) {
    const QString cardTitle = CardPresentation::title(card);
    if (!view || view->key != QLatin1String("yours"))
        return cardTitle;
    return ActivityContract::requestTitle(question(card, view->kind.value_or(CardRequestKind::question), cardTitle));
}

QString ActivityRow::status(const Loop &card, const RunStatusView &view, const QString &rowTitle) {
    if (view.key == QLatin1String("yours")) {
        // The row title may begin with the card's title capitalised: it still says it.
        const QString cardTitle = CardPresentation::title(card);
        if (card.isVirtual() || cardTitle.isEmpty() || rowTitle.contains(cardTitle, Qt::CaseInsensitive))
            return view.label;
        return view.label + kActivityRowJoin + cardTitle;
    }
    if (view.key == QLatin1String("working")) {
        const QString working = ActivityContract::status(QStringLiteral("working"));
        if (!view.detail.isEmpty())
            return working + kActivityRowJoin + view.detail;
        if (RunStatusView::editorAtWork(card)) {
            const QString editor = RunStatusView::waitingEditor(card);
            if (!editor.isEmpty())
                return working + kActivityRowJoin + editor + QStringLiteral(" on it");
        }
        return working;
    }
    const bool lostDevice = isMap(card.runMap().value(QStringLiteral("lost_device")));
    if (lostDevice && (view.key == QLatin1String("needs_computer") || view.key == QLatin1String("starting"))) {
        const QString detail = RunStatusView::plainDetail(card.runDetail());
        if (!detail.isEmpty())
            return detail;
    }
    return view.label;
}

QStringList ActivityRow::meta(const Loop &card, const RunStatusView &view, const QString &computerName,
                              const LoopTime &now) {
    QStringList parts;
    if (view.stepCount > 0)
        parts.append(ActivityContract::say(QStringLiteral("stepOf"),
                                           {{QStringLiteral("n"), view.step}, {QStringLiteral("m"), view.stepCount}}));
    const bool underWay = view.key == QLatin1String("working") || view.key == QLatin1String("starting");
    if (!underWay)
        return parts;
    if (const std::optional<LoopTime> began = card.runAttemptStartedAt())
        parts.append(CardTime::waitedFor(*began, now));
    if (!computerName.isEmpty())
        parts.append(ActivityContract::say(QStringLiteral("onComputer"), {{QStringLiteral("computer"), computerName}}));
    return parts;
}

QString ActivityRow::question(const Loop &card, CardRequestKind kind, const QString &title) {
    const QString needs = card.runNeeds().trimmed();
    if (card.isVirtual()) {
        if (const std::optional<QString> asked = activityRowApprovalQuestion(card, needs))
            return *asked;
    }
    switch (kind) {
    case CardRequestKind::approval:
        if (activityRowAsks(needs))
            return needs;
        if (title.isEmpty())
            return ActivityContract::question(QStringLiteral("device"), QStringLiteral("fallback"));
        return activityRowWithTitle(QStringLiteral("approval"), QStringLiteral("job"), title);
    case CardRequestKind::question:
        return needs.isEmpty() ? ActivityContract::question(QStringLiteral("question"), QStringLiteral("fallback"))
                               : needs;
    case CardRequestKind::review: {
        if (activityRowAsks(needs))
            return needs;
        const QString flow =
            textOrNumber(mapOf(card.runMap().value(QStringLiteral("review_payload"))).value(QStringLiteral("flow")))
                .trimmed();
        const QString flowQuestion =
            flow.isEmpty() ? QString() : ActivityContract::question(QStringLiteral("review"), flow);
        return flowQuestion.isEmpty() ? ActivityContract::question(QStringLiteral("review"), QStringLiteral("work"))
                                      : flowQuestion;
    }
    case CardRequestKind::problem:
        if (card.runWaitsForEditorWindow())
            return ActivityContract::question(QStringLiteral("editorWindow"), card.runEditorKey());
        if (card.runWasInterrupted())
            return activityRowWithTitle(QStringLiteral("problem"), QStringLiteral("interrupted"), title);
        if (activityRowAsks(needs))
            return needs;
        return activityRowWithTitle(QStringLiteral("problem"), QStringLiteral("failed"), title);
    }
    return {};
}

QString ActivityRow::word(const RunStatusView &view) {
    return view.key == QLatin1String("working") ? ActivityContract::status(QStringLiteral("working")) : view.label;
}

QString ActivityRow::_joinAnd(const QStringList &items) {
    if (items.size() < 2)
        return items.value(0);
    return items.first(items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.last();
}

QList<RunDevice> LoopRunChip::onlineDevices() {
    QList<RunDevice> devices;
    std::optional<RunDevice> self;
    for (const QmDevice &device : DevicePresence::instance().devices()) {
        // This program runs cards itself, whatever its roster entry offers yet (the
        // entry made before the device channel answers offers nothing).
        if (device.isSelf)
            self = RunDevice{device.id, device.name, true};
        else if (device.canCoordinateActivity())
            devices.append(RunDevice{device.id, device.name});
    }
    // Not in the roster (the device channel has not answered, or is down): this
    // computer still takes the person's work.
    if (!self) {
        const QString id = DevicePresence::id().trimmed();
        if (!id.isEmpty())
            self = RunDevice{id, DevicePresence::name(), true};
    }
    // Last, where the work without a named computer goes: this program claims it at once.
    if (self)
        devices.append(*self);
    return devices;
}

} // namespace qm
