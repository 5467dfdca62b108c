#include "features/loops/view/runsheet/run_sheet_rules.h"

#include "features/loops/model/activity_contract.h"
#include "features/loops/model/card_presentation.h"
#include "features/loops/view/parts/watch_live.h"
#include "features/requests/request_sources.h"

#include <QRegularExpression>

#include <algorithm>

namespace qm {

namespace {

const QRegularExpression &cutPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("(?:Render(?: file)?:\\s*)?(/api/studio/local-asset\\?[^\\s)\"'<>`]+)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

QString rulesText(const QVariant &value) {
    if (value.isNull() || !value.isValid())
        return {};
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
        return {};
    return value.toString().trimmed();
}

bool rulesIsAny(const QString &value, std::initializer_list<const char *> words) {
    return std::any_of(words.begin(), words.end(), [&](const char *word) { return value == QLatin1String(word); });
}

std::optional<LoopTime> rulesStartedOrCreated(const Loop &card) {
    const std::optional<LoopTime> started = card.runStartedAt();
    return started ? started : card.createdAt;
}

} // namespace

// ---- cut links -------------------------------------------------------------------

QString RunSheetRules::cutLink(const QString &text) {
    const QRegularExpressionMatch match = cutPattern().match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString RunSheetRules::shownDetail(const QString &text) {
    QString shown = text;
    shown.remove(cutPattern());
    static const QRegularExpression blanks(QStringLiteral("\\s{2,}"));
    shown.replace(blanks, QStringLiteral(" "));
    return shown.trimmed();
}

// ---- the plan and the cards working on it ------------------------------------------

QList<Loop> RunSheetRules::stepsOf(const Loop &card, const QList<Loop> &cards) {
    QList<Loop> steps;
    for (const Loop &other : cards)
        if (other.id != card.id && other.runParentRunId() == card.id)
            steps << other;
    std::stable_sort(steps.begin(), steps.end(), [](const Loop &a, const Loop &b) {
        const std::optional<LoopTime> at = rulesStartedOrCreated(a);
        const std::optional<LoopTime> bt = rulesStartedOrCreated(b);
        if (!at || !bt)
            return false;
        return *at < *bt;
    });
    return steps;
}

bool RunSheetRules::hasDetails(const Loop &card, const QList<Loop> &steps) {
    const QString prompt = card.runPrompt();
    return !card.runStages().isEmpty() || !steps.isEmpty() || (!prompt.isEmpty() && prompt != card.text);
}

QString RunSheetRules::detailsTitle(const Loop &card, const QList<Loop> &steps) {
    const QStringList stages = card.runStages();
    if (!stages.isEmpty())
        return QStringLiteral("%1 of %2 steps").arg(card.runStage()).arg(stages.size());
    if (!steps.isEmpty())
        return ActivityContract::word(QStringLiteral("whoIsWorking"));
    return QStringLiteral("Task instructions");
}

QString RunSheetRules::stageOf(const Loop &card, const Loop &step, const LoopTime &now) {
    const QStringList stages = card.runStages();
    const QString current = stages.isEmpty() ? QString() : stages.value(card.runStage() - 1);
    QString title = rulesText(step.runMap().value(QStringLiteral("plan_step_title")));
    if (title.isEmpty())
        title = rulesText(step.displayContext().value(QStringLiteral("plan_step_title")));
    if (!title.isEmpty()) {
        for (const QString &stage : stages)
            if (stage.toLower() == title.toLower())
                return stage;
        return title;
    }
    if (step.runWorkingAt(now) || step.runWaitsOnYou(now))
        return current;
    return {};
}

QList<RunBranch> RunSheetRules::branchesOf(const Loop &card, const QList<Loop> &steps, const LoopTime &now) {
    QList<RunBranch> found; // in order of first occurrence
    for (const Loop &step : steps) {
        const QString stage = stageOf(card, step, now);
        auto at = std::find_if(found.begin(), found.end(), [&](const RunBranch &b) { return b.step == stage; });
        if (at == found.end())
            found << RunBranch{stage, {step}};
        else
            at->lines << step;
    }
    QList<RunBranch> ordered;
    const QStringList stages = card.runStages();
    for (const QString &stage : stages)
        for (const RunBranch &branch : found)
            if (branch.step == stage && !branch.step.isEmpty())
                ordered << branch;
    for (const RunBranch &branch : found)
        if (!branch.step.isEmpty() && !stages.contains(branch.step))
            ordered << branch;
    for (const RunBranch &branch : found)
        if (branch.step.isEmpty())
            ordered << branch;
    return ordered;
}

QString RunSheetRules::whoOf(const Loop &step, const std::function<QString(const QString &)> &nameFor) {
    const QVariantMap &run = step.runMap();
    QString name = RunStatusView::editorAgentName(rulesText(run.value(QStringLiteral("editor_agent_id"))));
    if (name.isEmpty())
        name = RunStatusView::editorAgentName(rulesText(run.value(QStringLiteral("agent_id"))));
    if (name.isEmpty() && nameFor)
        name = nameFor(step.runAgentId());
    return name;
}

QString RunSheetRules::stepLine(const QString &who, const QString &word) {
    return who.isEmpty() ? word : who + QStringLiteral(" · ") + word;
}

QString RunSheetRules::lowerFirst(const QString &text) {
    if (text.size() <= 1)
        return text;
    const QString second = text.mid(1, 1);
    if (second == second.toLower())
        return text.left(1).toLower() + text.mid(1);
    return text;
}

std::optional<double> RunSheetRules::progressOf(const RunStatusView &view, const QList<Loop> &steps) {
    if (view.progress)
        return view.progress;
    if (steps.isEmpty())
        return std::nullopt;
    const auto done = std::count_if(steps.cbegin(), steps.cend(), [](const Loop &step) {
        return step.runStatus() == QLatin1String("done") || step.isDone();
    });
    return double(done) / double(steps.size());
}

// ---- answering the run ---------------------------------------------------------------

QVariantList RunSheetRules::shownGates(const Loop &card) {
    const bool dead = card.runDeadMcpHead();
    const QString current = rulesText(card.runMap().value(QStringLiteral("question_id")));
    QVariantList shown;
    for (const QVariant &entry : card.runGateQuestions()) {
        const QVariantMap gate = entry.toMap();
        if (!dead && rulesText(gate.value(QStringLiteral("question_id"))) == current)
            continue;
        shown << gate;
    }
    return shown;
}

int RunSheetRules::openRequests(const Loop &card) { return int(shownGates(card).size()) + (asksBelow(card) ? 1 : 0); }

bool RunSheetRules::asksBelow(const Loop &card) {
    return card.runNeedsDecision() && !card.runHasAnswerableApproval() && !card.runDeadMcpHead();
}

bool RunSheetRules::mcpStopped(const Loop &card) {
    const QString reason = rulesText(card.runMap().value(QStringLiteral("needs_reason")));
    return card.runMcpDriven() && rulesIsAny(reason, {"failure", "interrupted", "unclaimed", "editor_stranded"});
}

QStringList RunSheetRules::options(const Loop &card) {
    QStringList options;
    const QVariant asked = card.runMap().value(QStringLiteral("asked_options"));
    if (asked.typeId() == QMetaType::QVariantList || asked.typeId() == QMetaType::QStringList)
        for (const QVariant &option : asked.toList()) {
            const QString word = rulesText(option);
            if (!word.isEmpty())
                options << word;
        }
    options = options.mid(0, 4);
    if (mcpStopped(card)) {
        QStringList stops;
        for (const QString &option : options)
            if (option.toLower().startsWith(QLatin1String("stop")))
                stops << option;
        return stops;
    }
    return options;
}

QString RunSheetRules::question(const Loop &card) {
    if (const auto split = RequestFrom::videoQuestion(card.runNeeds(), card.runAskedOptions()))
        return split->title;
    if (!card.runNeeds().isEmpty())
        return card.runNeeds();
    return QStringLiteral("It has a question for you.");
}

int RunSheetRules::gateIndexOf(const QVariantMap &gate, const QString &value) {
    const QVariant asked = gate.value(QStringLiteral("asked_options"));
    const qsizetype count = asked.canConvert<QVariantList>() ? asked.toList().size() : 0;
    for (qsizetype i = 0; i < count; ++i)
        if (Loop::gateValueAt(gate, i) == value)
            return int(i);
    return -1;
}

bool RunSheetRules::isDecline(const QString &word) {
    const QString lower = word.trimmed().toLower();
    return lower.startsWith(QLatin1String("skip")) || lower.startsWith(QLatin1String("no")) ||
           lower.startsWith(QLatin1String("don")) || lower.contains(QLatin1String("reject")) ||
           lower.contains(QLatin1String("deny"));
}

bool RunSheetRules::approvalOffered(const Loop &card, const LoopTime &now) {
    return !CardPresentation::isArchived(card) && card.runHasAnswerableApproval() && !card.runApprovalLapsedAt(now);
}

bool RunSheetRules::approvalLapsedShown(const Loop &card, const LoopTime &now) {
    return !CardPresentation::isArchived(card) && card.runApprovalLapsedAt(now);
}

// ---- actions -------------------------------------------------------------------------

QString RunSheetRules::continuesWhere(const Loop &card) {
    if (rulesText(card.runMap().value(QStringLiteral("driver"))) == QLatin1String("browser"))
        return QStringLiteral("Sent. It carries on in the editor where it started, once that tab is open.");
    const QString device = card.runExecutorDevice();
    if (!device.isEmpty() && !device.startsWith(QLatin1String("web:")))
        return QStringLiteral("Sent. Its computer picks it up as soon as Quillmere is open there.");
    return QStringLiteral("Sent. It carries on as soon as the desktop app or a Quillmere tab picks it up.");
}

QString RunSheetRules::conversationOf(const Loop &card) {
    return card.conversationId.isEmpty() ? card.runConversationId() : card.conversationId;
}

std::optional<Loop> RunSheetRules::parentOf(const Loop &card, const QList<Loop> &cards) {
    const QString parent = card.runParentRunId();
    if (parent.isEmpty())
        return std::nullopt;
    for (const Loop &other : cards)
        if (other.id == parent)
            return other;
    return std::nullopt;
}

std::optional<Loop> RunSheetRules::editorCardOf(const Loop &card, const QList<Loop> &cards) {
    if (!card.runEditorUrl().isEmpty())
        return card;
    std::optional<Loop> first;
    for (const Loop &other : cards) {
        if (other.runParentRunId() != card.id || other.runEditorUrl().isEmpty())
            continue;
        if (!first)
            first = other;
        else if (first->runEditorUrl() != other.runEditorUrl())
            return std::nullopt;
    }
    return first;
}

RunSheetActions RunSheetRules::actionsOf(const Loop &card, const QList<Loop> &cards, const LoopTime &now) {
    RunSheetActions actions;
    const bool archived = CardPresentation::isArchived(card);
    const QString status = card.runStatus();
    const QString driver = rulesText(card.runMap().value(QStringLiteral("driver")));
    if (approvalOffered(card, now))
        actions.approvalWords = RequestFrom::buttonWords(
            card.runAskedOptions(), rulesText(card.runMap().value(QStringLiteral("approval_kind"))), card.runNeeds());
    if (!archived && !card.runMcpDriven() && card.runEndedUnfinished(now)) {
        const bool failed = status == QLatin1String("failed") || status == QLatin1String("abandoned");
        actions.resume = (!failed || card.runStoppedByPerson()) ? RunResume::resume : RunResume::tryAgain;
    }
    actions.anyDesktop = !archived && driver != QLatin1String("browser") &&
                         (status == QLatin1String("queued") || status == QLatin1String("waiting_for_desktop")) &&
                         !card.runExecutorDevice().isEmpty() && card.runParentRunId().isEmpty();
    if (const std::optional<Loop> editor = editorCardOf(card, cards)) {
        actions.editorCardId = editor->id;
        actions.editorLabel = CardPresentation::editorLabel(*editor);
    }
    actions.openChat = !conversationOf(card).isEmpty() && !CardPresentation::chatLivesInEditor(card);
    actions.stop = !archived && (card.runActive() || card.runNeedsDecision());
    if (const std::optional<Loop> parent = parentOf(card, cards))
        actions.parentId = parent->id;
    actions.restore = archived;
    actions.archive = !archived && CardPresentation::archiveBlockReason(card).isEmpty();
    return actions;
}

// ---- where the run works -----------------------------------------------------------

RunDeviceRow RunSheetRules::deviceRow(const Loop &card, const QString &client, const QList<CloudComputer> &roster,
                                      const std::optional<QVariantMap> &nicknames, bool refreshing,
                                      const QSet<QString> &selfIds) {
    RunDeviceRow row;
    row.browserTab = client.startsWith(QLatin1String("web:"));
    const std::optional<CloudComputer> computer = WatchLive::computerFor(client, roster);
    row.computer = WatchLive::watchable(client, roster, selfIds);
    QString label;
    if (nicknames)
        label = nicknames->value(QStringLiteral("device:") + client).toString().trimmed();
    if (label.isEmpty() && computer && nicknames)
        label = nicknames->value(computer->deviceName + QLatin1Char('/') + computer->name).toString().trimmed();
    if (label.isEmpty() && computer)
        label = computer->deviceName;
    if (label.isEmpty() && client == card.runExecutorDevice())
        label = rulesText(card.runMap().value(QStringLiteral("executor_name")));
    QString suffix;
    if (client.startsWith(QLatin1String("qmd_")))
        suffix = QStringLiteral(" (Quillmere app)");
    else if (client.startsWith(QLatin1String("node-")))
        suffix = QStringLiteral(" (Quillmere node)");
    if (row.browserTab)
        row.name = QStringLiteral("A browser tab");
    else
        row.name = (label.isEmpty() ? QStringLiteral("Your computer") : label) + suffix;
    row.offersWatch = row.computer.has_value();
    row.offersRefresh = !row.offersWatch && !row.browserTab;
    if (row.browserTab)
        row.notice = QStringLiteral("A Quillmere tab in a browser is doing this work. Keep that tab open until it "
                                    "finishes. Live view is not available for a browser tab.");
    else if (refreshing)
        row.notice = QStringLiteral("Checking connection…");
    else if (!row.offersWatch)
        row.notice = QStringLiteral(
            "Live view needs screen sharing on that computer. Work stays on it so its local files remain available.");
    else
        row.notice =
            QStringLiteral("Online · live view available. In the viewer you can take control, and Stop is below.");
    return row;
}

QString RunSheetRules::queueNotice(const Loop &card, bool pickedUpHere) {
    const QString status = card.runStatus();
    if ((status != QLatin1String("queued") && status != QLatin1String("waiting_for_desktop")) ||
        !card.runParentRunId().isEmpty())
        return {};
    if (rulesText(card.runMap().value(QStringLiteral("driver"))) == QLatin1String("browser"))
        return QStringLiteral(
            "Open this editor in the browser and on the device where you started it. Your response is "
            "saved; work continues there when the editor is ready.");
    if (card.runMcpDriven())
        return QStringLiteral(
            "Driven from your own Claude or Codex: it carries on from there, and nothing here can pick it up.");
    if (pickedUpHere)
        return {};
    if (!card.runExecutorDevice().isEmpty())
        return QStringLiteral("Waiting for its desktop to pick this up. Keep the Quillmere app open there — or, if "
                              "that computer is off, use any available desktop.");
    return QStringLiteral("Open the desktop app, sign in to this account and keep the computer awake. This task "
                          "continues automatically when an eligible desktop is available.");
}

// ---- the rest of the body ------------------------------------------------------------

QString RunSheetRules::noteShown(const Loop &card) {
    const QString shown = shownDetail(card.note);
    if (shown.isEmpty() || card.note == card.text || card.runPrompt().contains(card.note.trimmed()))
        return {};
    return shown;
}

QString RunSheetRules::reviewLabel(const QString &flow) {
    if (flow == QLatin1String("screenplay"))
        return QStringLiteral("Screenplay for review");
    if (flow == QLatin1String("pipeline"))
        return QStringLiteral("Music for review");
    return QStringLiteral("Generation for review");
}

QString RunSheetRules::sheetState(const Loop &card, const LoopTime &now) {
    if (CardPresentation::isArchived(card))
        return QStringLiteral("archived");
    if (approvalOffered(card, now))
        return QStringLiteral("approval");
    if (approvalLapsedShown(card, now))
        return QStringLiteral("lapsed");
    if (!shownGates(card).isEmpty())
        return QStringLiteral("gates");
    if (asksBelow(card))
        return QStringLiteral("question");
    const QString status = card.runStatus();
    if (card.runEndedUnfinished(now) && !card.runStoppedByPerson())
        return QStringLiteral("failed");
    if (card.runStoppedByPerson() || rulesIsAny(status, {"stopped", "cancelled"}))
        return QStringLiteral("stopped");
    if (rulesIsAny(status, {"queued", "waiting_for_desktop"}))
        return QStringLiteral("queued");
    if (card.runActive())
        return QStringLiteral("working");
    if (status == QLatin1String("done") || card.isDone())
        return QStringLiteral("done");
    return QStringLiteral("idle");
}

} // namespace qm
