#include "features/loops/model/run_status_view.h"

#include "features/loops/model/activity_contract.h"
#include "features/loops/model/time/card_time.h"

#include <QRegularExpression>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>

namespace qm {

namespace {

// A queued run that no device took this long after it was queued or last changed is
// shown as waiting for a computer even while one is online.
constexpr qint64 kRunStatusPickupSeconds = 180;

// A stored value as text: a text trimmed, a number or a flag in its usual form, empty
// for anything else.
QString runStatusText(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().trimmed();
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toString();
    default:
        return {};
    }
}

QString runStatusValue(const Loop &card, const char *key) {
    return runStatusText(card.runMap().value(QString::fromLatin1(key)));
}

const QRegularExpression &runStatusEditorLine() {
    static const QRegularExpression pattern(
        QStringLiteral("^(board|image|music|video|studio)(?:: | agent is working$)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

std::optional<LoopTime> runStatusRetryAt(const Loop &card) {
    return LoopTime::read(card.runMap().value(QStringLiteral("retry_at")));
}

// Whole minutes from now until the retry time, rounded up; 0 without one.
qint64 runStatusRetryMinutes(const std::optional<LoopTime> &retry, const LoopTime &now) {
    if (!retry)
        return 0;
    const qint64 seconds = now.microsecondsTo(*retry) / 1'000'000;
    return static_cast<qint64>(std::ceil(static_cast<double>(seconds) / 60.0));
}

struct RunStatusCommon {
    QString detail;
    bool atWork = false;
    int step = 0;
    int stepCount = 0;
};

RunStatusView runStatusBase(const Loop &card, const RunStatusCommon &common) {
    RunStatusView view;
    view.tone = RunTone::idle;
    view.progress = card.runProgress();
    view.detail = common.detail;
    view.step = common.step;
    view.stepCount = common.stepCount;
    return view;
}

RunStatusView runStatusYours(const Loop &card, const RunStatusCommon &common, CardRequestKind kind,
                             const QString &label, const QString &action = {}) {
    RunStatusView view = runStatusBase(card, common);
    view.key = QStringLiteral("yours");
    view.label = label;
    const bool failure = kind == CardRequestKind::problem && action.isEmpty();
    view.tone = failure ? RunTone::failed : RunTone::user;
    view.icon = failure ? ActivityContract::requestKindIcon(QStringLiteral("problem"))
                        : ActivityContract::statusIcon(QStringLiteral("yours"));
    view.detail = failure && !card.runError().isEmpty() ? card.runError() : card.runNeeds();
    view.kind = kind;
    view.action = action;
    return view;
}

RunStatusView runStatusRetrying(const Loop &card, const RunStatusCommon &common, qint64 minutes) {
    RunStatusView view = runStatusBase(card, common);
    view.key = QStringLiteral("retrying");
    view.label = minutes < 1 ? ActivityContract::word(QStringLiteral("tryingAgain"))
                             : ActivityContract::fill(ActivityContract::status(QStringLiteral("retrying")),
                                                      {{QStringLiteral("n"), minutes}});
    view.icon = QStringLiteral("sync");
    view.detail = card.runError().isEmpty() ? common.detail : card.runError();
    return view;
}

std::optional<double> runStatusLiveProgress(const Loop &card) {
    const std::optional<double> progress = card.runProgress();
    return progress && *progress > 0 ? progress : std::nullopt;
}

RunStatusView runStatusWorking(const Loop &card, const RunStatusCommon &common, const LoopTime &now) {
    RunStatusView view = runStatusBase(card, common);
    view.key = QStringLiteral("working");
    view.tone = RunTone::working;
    view.busy = true;
    view.progress = runStatusLiveProgress(card);
    view.icon = common.atWork ? QStringLiteral("tree") : QStringLiteral("renew");
    QString label = ActivityContract::status(QStringLiteral("working"));
    if (common.atWork) {
        const QString editor = RunStatusView::waitingEditor(card);
        if (!editor.isEmpty())
            label += QStringLiteral(" · ") + editor + QStringLiteral(" on it");
    }
    if (const std::optional<LoopTime> began = card.runAttemptStartedAt()) {
        const qint64 minutes = began->microsecondsTo(now) / 60'000'000;
        if (minutes < 1)
            label += QStringLiteral(" · just started");
        else if (minutes >= 60)
            label += QStringLiteral(" · %1h").arg(minutes / 60);
        else
            label += QStringLiteral(" · %1m").arg(minutes);
    }
    view.label = label;
    return view;
}

RunStatusView runStatusQueued(const Loop &card, const RunStatusCommon &common, const LoopTime &now,
                              const QList<RunDevice> &online) {
    const bool lostDevice = card.runMap().value(QStringLiteral("lost_device")).typeId() == QMetaType::QVariantMap;
    const std::optional<LoopTime> retry = runStatusRetryAt(card);
    if (retry && !lostDevice)
        return runStatusRetrying(card, common, runStatusRetryMinutes(retry, now));

    const std::optional<RunDevice> pickup = RunStatusView::pickupDevice(card, online);
    const bool resultsReady = card.runResumeKind() == QLatin1String("editor_results");
    std::optional<LoopTime> queuedAt = card.runUpdatedAt();
    if (!queuedAt)
        queuedAt = card.runQueuedAt();
    const bool overdue =
        queuedAt && queuedAt->addSeconds(kRunStatusPickupSeconds) < now && !(lostDevice && retry && *retry > now);

    // This computer is named as such, its sentences begun with a capital.
    const QString pickupName = pickup && pickup->here ? QStringLiteral("this computer")
                               : pickup               ? pickup->name
                                                      : QString();
    const auto sentence = [](QString text) {
        if (!text.isEmpty())
            text[0] = text.at(0).toUpper();
        return text;
    };
    if (!pickup || overdue) {
        RunStatusView view = runStatusBase(card, common);
        view.key = QStringLiteral("needs_computer");
        view.label = ActivityContract::status(QStringLiteral("needs_computer"));
        view.icon = QStringLiteral("desktop");
        if (pickup && pickup->here)
            view.detail = sentence(pickupName + QStringLiteral(" is online but has not picked this up yet."));
        else if (pickup)
            view.detail =
                pickup->name + QStringLiteral(" is online but has not picked this up yet. Open the desktop app there "
                                              "to see why.");
        else if (resultsReady)
            view.detail = QStringLiteral("The results are ready. ") + RunStatusView::waitingFor(card) + u'.';
        else if (common.detail.isEmpty())
            view.detail = RunStatusView::waitingFor(card);
        return view;
    }
    if (resultsReady) {
        RunStatusView view = runStatusWorking(card, common, now);
        if (view.detail.isEmpty())
            view.detail = QStringLiteral("Putting the results together");
        return view;
    }
    RunStatusView view = runStatusBase(card, common);
    view.key = QStringLiteral("starting");
    view.label = ActivityContract::fill(ActivityContract::status(QStringLiteral("starting")),
                                        {{QStringLiteral("device"), pickupName}});
    view.tone = RunTone::working;
    view.icon = QStringLiteral("renew");
    view.busy = true;
    view.progress = runStatusLiveProgress(card);
    if (common.detail.isEmpty() || common.detail == QLatin1String("Starting the task"))
        view.detail = sentence(pickupName + QStringLiteral(" is online and picks this up in a moment."));
    return view;
}

} // namespace

QString cardRequestKindName(CardRequestKind kind) {
    switch (kind) {
    case CardRequestKind::approval:
        return QStringLiteral("approval");
    case CardRequestKind::question:
        return QStringLiteral("question");
    case CardRequestKind::review:
        return QStringLiteral("review");
    case CardRequestKind::problem:
        return QStringLiteral("problem");
    }
    return {};
}

QString cardRequestKindLabel(CardRequestKind kind) { return ActivityContract::requestKind(cardRequestKindName(kind)); }

CardRequestKind cardRequestKindOf(const Loop &card) {
    if (card.runWasInterrupted() || card.runStatus() == QLatin1String("failed") || card.runWaitsForEditorWindow())
        return CardRequestKind::problem;
    static const QStringList failureReasons{QStringLiteral("failure"), QStringLiteral("interrupted"),
                                            QStringLiteral("unclaimed"), QStringLiteral("editor_stranded")};
    if (failureReasons.contains(runStatusValue(card, "needs_reason")))
        return CardRequestKind::problem;
    const QVariant review = card.runMap().value(QStringLiteral("review_payload"));
    if ((review.typeId() == QMetaType::QVariantMap &&
         !runStatusText(review.toMap().value(QStringLiteral("flow"))).isEmpty()) ||
        card.runMap().value(QStringLiteral("post_card")) == QVariant(true))
        return CardRequestKind::review;
    const QString approval = card.approvalKind();
    if (approval == QLatin1String("draft") || approval == QLatin1String("story") || approval == QLatin1String("idea"))
        return CardRequestKind::review;
    if (approval == QLatin1String("question"))
        return CardRequestKind::question;
    if (approval == QLatin1String("gate") || approval == QLatin1String("intr"))
        return CardRequestKind::approval;
    return runStatusValue(card, "needs_kind") == QLatin1String("approval") ? CardRequestKind::approval
                                                                           : CardRequestKind::question;
}

RunStatusView RunStatusView::of(const Loop &card, const LoopTime &now, const QList<RunDevice> &online) {
    RunStatusCommon common;
    common.detail = plainDetail(card.runDetail());
    common.atWork = editorAtWork(card);
    common.step = card.runStage();
    common.stepCount = common.atWork ? 0 : static_cast<int>(card.runStages().size());

    if (card.runWasInterrupted()) {
        RunStatusView view =
            runStatusYours(card, common, CardRequestKind::problem, cardRequestKindLabel(CardRequestKind::problem));
        view.detail = card.runNeeds().isEmpty()
                          ? QStringLiteral("The task stopped before it finished. Review progress before resuming.")
                          : card.runNeeds();
        return view;
    }
    if (card.runNeedsDecision()) {
        const CardRequestKind kind = cardRequestKindOf(card);
        return runStatusYours(card, common, kind, cardRequestKindLabel(kind));
    }
    const QString status = card.runStatus();
    if (status == QLatin1String("failed") || status == QLatin1String("abandoned")) {
        const qint64 minutes = runStatusRetryMinutes(runStatusRetryAt(card), now);
        if (status == QLatin1String("failed") && minutes > 0)
            return runStatusRetrying(card, common, minutes);
        return runStatusYours(card, common, CardRequestKind::problem, cardRequestKindLabel(CardRequestKind::problem));
    }
    if (card.runWaitsForEditorWindow()) {
        const QString noun = card.runEditorNoun();
        RunStatusView view =
            runStatusYours(card, common, CardRequestKind::problem,
                           ActivityContract::say(QStringLiteral("openToCarryOn"), {{QStringLiteral("editor"), noun}}),
                           QStringLiteral("open_editor"));
        view.detail =
            common.detail.isEmpty() ? QStringLiteral("Open the ") + noun + QStringLiteral(" to start") : common.detail;
        return view;
    }
    if (card.runMcpDriven() && status == QLatin1String("running")) {
        const QString client = card.runMcpClient();
        RunStatusView view = runStatusBase(card, common);
        if (card.runMcpQuietAt(now)) {
            view.key = QStringLiteral("ended_mcp");
            view.label = QStringLiteral("Ended in ") + client;
            if (const std::optional<LoopTime> beat = card.runBeatAt())
                view.label += QStringLiteral(" · ") + CardTime::ago(*beat, now);
            view.icon = QStringLiteral("tick");
            view.detail =
                QStringLiteral("Your ") + client + QStringLiteral(" session ended. Anything it finished is saved.");
        } else {
            view.key = QStringLiteral("working");
            view.label = QStringLiteral("Working in ") + client;
            view.tone = RunTone::working;
            view.icon = QStringLiteral("sync");
            view.busy = true;
        }
        return view;
    }
    if (card.runIsStale(now) || card.runStalled(now)) {
        RunStatusView view = runStatusBase(card, common);
        view.key = QStringLiteral("paused");
        view.label = ActivityContract::status(QStringLiteral("paused"));
        view.icon = QStringLiteral("pause_circle");
        view.detail = QStringLiteral("The computer running it stopped responding.");
        return view;
    }
    if (status == QLatin1String("running") || status == QLatin1String("waiting_for_editor"))
        return runStatusWorking(card, common, now);
    if (status == QLatin1String("queued") || status == QLatin1String("waiting_for_desktop"))
        return runStatusQueued(card, common, now, online);

    const QVariant note = card.runMap().value(QStringLiteral("note"));
    const QString noteText = note.typeId() == QMetaType::QString ? note.toString() : QString();
    RunStatusView view = runStatusBase(card, common);
    if (status == QLatin1String("done")) {
        view.key = QStringLiteral("done");
        view.label = ActivityContract::status(QStringLiteral("done"));
        view.icon = QStringLiteral("tick_circle");
        view.progress = 1.0;
        view.detail = plainDetail(noteText);
    } else if (status == QLatin1String("stopped") || status == QLatin1String("cancelled")) {
        view.key = QStringLiteral("stopped");
        view.label = ActivityContract::status(QStringLiteral("stopped"));
        view.icon = QStringLiteral("stop_circle");
        if (view.detail.isEmpty())
            view.detail = noteText.trimmed();
    } else {
        view.key = QStringLiteral("idle");
        view.label = common.detail.isEmpty() ? QStringLiteral("Waiting") : common.detail;
        view.icon = QStringLiteral("clock");
    }
    return view;
}

RunStatusView RunStatusView::withDetail(const QString &newDetail) const {
    RunStatusView copy = *this;
    copy.detail = newDetail;
    return copy;
}

QString RunStatusView::plainDetail(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("Completed"))
        return {};
    if (trimmed == QLatin1String("Editor results ready for the primary agent"))
        return QStringLiteral("Putting the results together");
    static const QRegularExpression unfinished(QStringLiteral("^Editor results ready — (\\d+) steps? did not finish$"));
    if (const QRegularExpressionMatch match = unfinished.match(trimmed); match.hasMatch()) {
        const QString count = match.captured(1);
        return count + (count.toLongLong() == 1 ? QStringLiteral(" step") : QStringLiteral(" steps")) +
               QStringLiteral(" did not finish. Putting together what is ready");
    }
    static const QRegularExpression working(QStringLiteral("^(board|image|music|video|studio) agent is working$"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch match = working.match(trimmed); match.hasMatch())
        return editorAgentName(match.captured(1)) + QStringLiteral(" is working on it");
    static const QRegularExpression prefixed(QStringLiteral("^(board|image|music|video|studio):\\s*(.*)$"),
                                             QRegularExpression::CaseInsensitiveOption |
                                                 QRegularExpression::DotMatchesEverythingOption);
    if (const QRegularExpressionMatch match = prefixed.match(trimmed); match.hasMatch()) {
        const QString rest = match.captured(2);
        const QString plainRest = plainDetail(rest);
        return editorAgentName(match.captured(1)) + QStringLiteral(": ") + (plainRest.isEmpty() ? rest : plainRest);
    }
    return trimmed;
}

bool RunStatusView::editorAtWork(const Loop &card) {
    const QString status = card.runStatus();
    if (status == QLatin1String("waiting_for_editor"))
        return true;
    return status == QLatin1String("running") && runStatusEditorLine().match(card.runDetail()).hasMatch();
}

QString RunStatusView::waitingEditor(const Loop &card) {
    if (card.runStatus() == QLatin1String("running")) {
        const QRegularExpressionMatch match = runStatusEditorLine().match(card.runDetail());
        if (match.hasMatch())
            return editorAgentName(match.captured(1));
    }
    const QString editorId = runStatusValue(card, "editor_agent_id");
    if (!editorId.isEmpty())
        return editorAgentName(editorId);
    static const QRegularExpression leadingWord(QStringLiteral("^(board|image|music|video|studio)\\b"),
                                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = leadingWord.match(card.runDetail());
    return match.hasMatch() ? editorAgentName(match.captured(1)) : QString();
}

QString RunStatusView::editorAgentName(const QString &editorWord) {
    const QString word = editorWord.trimmed().toLower();
    if (word == QLatin1String("board"))
        return QStringLiteral("Board agent");
    if (word == QLatin1String("image"))
        return QStringLiteral("Image agent");
    if (word == QLatin1String("music"))
        return QStringLiteral("Music agent");
    if (word == QLatin1String("video") || word == QLatin1String("studio"))
        return QStringLiteral("Video agent");
    return {};
}

QString RunStatusView::waitingFor(const Loop &card) {
    const QString executor = card.runExecutorDevice();
    if (runStatusValue(card, "driver") == QLatin1String("browser"))
        return QStringLiteral("Waiting for this editor");
    if (!card.runParentRunId().isEmpty())
        return QStringLiteral("Queued for its editor");
    if (executor.startsWith(QLatin1String("web:")))
        return QStringLiteral("Waiting for its browser tab to be open");
    if (!executor.isEmpty())
        return QStringLiteral("Waiting for its computer to be online");
    if (card.agentTask) {
        const QVariant required = card.agentTask->value(QStringLiteral("requires"));
        if (required.typeId() == QMetaType::QVariantList || required.typeId() == QMetaType::QStringList) {
            bool needsDriver = false;
            for (const QVariant &element : required.toList())
                needsDriver = needsDriver || runStatusText(element) == QLatin1String("video_driver");
            const QString word = ActivityContract::device(QStringLiteral("waitingForDriver"));
            if (needsDriver && !word.isEmpty())
                return word;
        }
    }
    return QStringLiteral("Waiting for Quillmere to be open on a computer");
}

std::optional<RunDevice> RunStatusView::pickupDevice(const Loop &card, const QList<RunDevice> &online) {
    if (online.isEmpty() || !card.run)
        return std::nullopt;
    const QString driver = runStatusValue(card, "driver");
    const QString executor = card.runExecutorDevice();
    if (driver == QLatin1String("browser") || driver == QLatin1String("mcp") || !card.runParentRunId().isEmpty() ||
        executor.startsWith(QLatin1String("web:")))
        return std::nullopt;
    if (executor.isEmpty())
        return online.last();
    for (const RunDevice &device : online) {
        if (device.id == executor)
            return device;
    }
    return std::nullopt;
}

} // namespace qm
