#include "services/agent/loop/editor_handoff.h"

#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "services/agent/contract/contract_tables.h"
#include "services/agent/loop/loop_guards.h"
#include "services/agent/tools/tool_names.h"

#include <QSet>
#include <QStringList>

namespace qm {

namespace {

bool isFalse(const QVariantMap &m, const char *key) {
    const QVariant v = m.value(QString::fromLatin1(key));
    return v.typeId() == QMetaType::Bool && !v.toBool();
}

bool isTrue(const QVariantMap &m, const char *key) {
    const QVariant v = m.value(QString::fromLatin1(key));
    return v.typeId() == QMetaType::Bool && v.toBool();
}

bool failed(const QVariantMap &m) { return isFalse(m, "success") || isFalse(m, "ok"); }

// "error", else "message", else empty.
QString reasonOf(const QVariantMap &m) {
    const QString error = scalarText(m.value(QStringLiteral("error")));
    if (!error.trimmed().isEmpty())
        return error;
    const QString message = scalarText(m.value(QStringLiteral("message")));
    if (!message.trimmed().isEmpty())
        return message;
    return {};
}

} // namespace

const QString &EditorHandoff::notAnEditorJobNote() {
    static const QString note = QStringLiteral(
        "That was not an editor job. Do it in this chat now with the tool the result named (image_generation for a "
        "picture or a change to one, music_generation for a song). Do not call ask_editor or open_editor for it "
        "again.");
    return note;
}

const QString &EditorHandoff::repairNote() {
    static const QString note = QStringLiteral(
        "An ask_editor handoff did not start; its tool result says why and what to do. Correct only the failed call "
        "once and call it again: use the editor that fits the document (a video project, with its cover, frames and "
        "timeline, is always editor \"studio\" with its doc_id), put the exact doc_id in its own field, pass the "
        "requested avatar_id and a short title, and follow the person's latest direction. Do not retry handoffs that "
        "started, do not retry refusals about permission, and never repeat the refusal text to the person.");
    return note;
}

bool EditorHandoff::handoffAccepted(const QVariantMap &result) {
    return isTrue(result, "started") && !isFalse(result, "ok") && !isFalse(result, "success");
}

bool EditorHandoff::waitsOnCard(const QVariantMap &result) {
    return isTrue(result, "awaiting_approval") &&
           !scalarText(result.value(QStringLiteral("approval_id"))).trimmed().isEmpty();
}

bool EditorHandoff::allNotEditorJobs(const QList<QVariantMap> &results) {
    if (results.isEmpty())
        return false;
    for (const QVariantMap &r : results) {
        if (!scalarText(r.value(QStringLiteral("error"))).startsWith(QLatin1String("Not an editor job")))
            return false;
    }
    return true;
}

QString EditorHandoff::editorNoun(const QString &kind) {
    const QString k = kind.trimmed();
    if (k == QLatin1String("board"))
        return QStringLiteral("board");
    if (k == QLatin1String("image"))
        return QStringLiteral("image editor");
    if (k == QLatin1String("studio") || k == QLatin1String("video"))
        return QStringLiteral("video editor");
    if (k == QLatin1String("music"))
        return QStringLiteral("music editor");
    return QStringLiteral("editor");
}

QString EditorHandoff::heldHandoffLine() {
    return Contract::inTurn() + QStringLiteral(". ") + Contract::word(QStringLiteral("waitsUntilAnswered"));
}

QString EditorHandoff::steerGist(const QString &text) {
    QString t = text.trimmed();
    if (t.isEmpty() || t.contains(QLatin1Char('\n')) || t.contains(QLatin1Char('\r')) || t.size() > 140)
        return {};
    static const QRegularExpression filler(
        QStringLiteral("^(?:actually|ok(?:ay)?|oh|wait|also|and|so|hey|please|sorry|no|hmm+)\\b[\\s,.!-]*"),
        QRegularExpression::CaseInsensitiveOption);
    for (int i = 0; i < 3; ++i) {
        QString next = t;
        next.remove(filler);
        if (next == t)
            break;
        t = next;
    }
    static const QRegularExpression trailing(QStringLiteral("[\\s.!?]+$"));
    t.remove(trailing);
    t = t.trimmed();
    if (t.isEmpty())
        return {};
    return t.left(1).toLower() + t.mid(1);
}

QString EditorHandoff::oneEditorStarted(const QVariantMap &result, const QString &request) {
    const QString noun = editorNoun(scalarText(result.value(QStringLiteral("editor"))));
    const QString path = scalarText(result.value(QStringLiteral("editor_url"))).trimmed();
    QString followUp;
    if (path.startsWith(QLatin1Char('/'))) {
        followUp = QStringLiteral("[Open the ") + noun + QStringLiteral("](") + EnvConfig::websiteBaseUrl() + path +
                   QStringLiteral(") to watch it work, or follow it in Activity.");
    } else {
        followUp = QStringLiteral("Follow its progress in Activity.");
    }
    if (!isTrue(result, "steered"))
        return QStringLiteral("The ") + noun + QStringLiteral(" has started. ") + followUp;
    QString out = QStringLiteral("Sent to the ") + noun;
    const QString gist = steerGist(request);
    if (!gist.isEmpty())
        out += QStringLiteral(": ") + gist;
    return out + QStringLiteral(". It'll pick that up after its current step. ") + followUp;
}

QString EditorHandoff::editorHandoffSummary(const QList<QVariantMap> &results, const QString &request) {
    QList<QVariantMap> accepted;
    bool anyHeld = false;
    QStringList reasons;
    for (const QVariantMap &r : results) {
        if (handoffAccepted(r)) {
            accepted.append(r);
        } else if (waitsOnCard(r)) {
            anyHeld = true;
        } else {
            QString reason = reasonOf(r);
            if (reason.isEmpty())
                reason = QStringLiteral("The editor did not accept this task.");
            if (!reasons.contains(reason))
                reasons.append(reason);
        }
    }
    QString head;
    if (accepted.size() == 1)
        head = oneEditorStarted(accepted.first(), request);
    else if (accepted.size() > 1)
        head = QString::number(accepted.size()) + QStringLiteral(" editors have started. Follow their progress in "
                                                                 "Activity.");
    QStringList parts;
    if (!head.isEmpty())
        parts.append(head);
    if (anyHeld)
        parts.append(heldHandoffLine());
    const QString text = parts.join(QStringLiteral("\n\n"));
    if (reasons.isEmpty())
        return text;
    log::debug(QStringLiteral("agent"),
               QStringLiteral("editor handoff refused: ") + reasons.join(QStringLiteral(" | ")));
    if (text.isEmpty())
        return QStringLiteral("I couldn't hand this to the right editor, so nothing has started. Tell me to retry and "
                              "I will try again.");
    return text +
           QStringLiteral("\n\nAnother part could not be handed off yet. Tell me to retry it when you are ready.");
}

bool EditorHandoff::summaryIsAnswer(const QList<QVariantMap> &results) {
    for (const QVariantMap &r : results) {
        if (handoffAccepted(r) || waitsOnCard(r))
            return true;
    }
    return false;
}

const QRegularExpression &EditorHandoff::permissionRefusal() {
    static const QRegularExpression pattern(
        QStringLiteral("not one of|do(?:es)? not own|not yours|permission|not allowed|signed out|banned"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

bool EditorHandoff::canRepairEditorHandoff(const QList<QVariantMap> &results) {
    for (const QVariantMap &r : results) {
        if (!failed(r) || waitsOnCard(r))
            continue;
        if (!permissionRefusal().match(reasonOf(r)).hasMatch())
            return true;
    }
    return false;
}

std::optional<Failure> EditorHandoff::noteEditorRound(const RunContext &ctx, const QString &toolName,
                                                      const QList<QVariantMap> &results) {
    const std::shared_ptr<RunFailureLedger> ledger = RunFailureLedger::current(ctx);
    std::optional<Failure> toolFailure;
    if (ledger)
        toolFailure = ledger->takeToolFailure();
    bool roundFailed = false;
    if (toolName == tools::kAskEditor) {
        roundFailed = !summaryIsAnswer(results);
    } else {
        for (const QVariantMap &r : results)
            roundFailed = roundFailed || failed(r);
    }
    std::optional<Failure> failure;
    if (roundFailed) {
        for (const QVariantMap &r : results) {
            if ((failure = Failure::fromJson(r)))
                break;
        }
        if (!failure)
            failure = toolFailure;
    }
    if (ledger) {
        ledger->editorStepSeen = true;
        ledger->editorRoundFailed = roundFailed;
        ledger->editorRoundFailure = roundFailed ? failure : std::nullopt;
    }
    return failure;
}

std::optional<EditorRequestTarget> EditorHandoff::explicitEditorTargetForRequest(const QString &request) {
    const QString lower = request.toLower();
    static const QRegularExpression production(QStringLiteral(
        "\\b(through production|continue automatically|first[- ]frame|generate (?:the )?(?:four )?clips|assemble|"
        "timeline|transition|sound effects?|background music|render|publish)\\b"));
    if (production.match(lower).hasMatch())
        return std::nullopt;
    static const QRegularExpression docId(
        QStringLiteral("(?:\\bdoc(?:ument)?(?:_id)?\\b\\s*[=:]?\\s*|\\b(?:board|project)\\b\\s+)([a-z0-9_-]{10,})\\b"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList ids;
    for (auto it = docId.globalMatch(request); it.hasNext();) {
        const QString id = it.next().captured(1);
        if (!ids.contains(id))
            ids.append(id);
    }
    if (ids.size() != 1)
        return std::nullopt;
    static const QRegularExpression board(QStringLiteral("\\bboard\\b"));
    static const QRegularExpression image(QStringLiteral("\\bimage\\b"));
    static const QRegularExpression studio(QStringLiteral("\\b(video editor|video studio|studio)\\b"));
    static const QRegularExpression music(QStringLiteral("\\bmusic editor\\b"));
    static const QRegularExpression imageEditor(QStringLiteral("\\b(image editor|image)\\b"));
    int named = 0;
    for (const QRegularExpression *p : {&board, &image, &studio, &music})
        named += p->match(lower).hasMatch() ? 1 : 0;
    if (named != 1)
        return std::nullopt;
    QString kind;
    if (lower.contains(QLatin1String("board")))
        kind = QStringLiteral("board");
    else if (imageEditor.match(lower).hasMatch())
        kind = QStringLiteral("image");
    else if (studio.match(lower).hasMatch())
        kind = QStringLiteral("studio");
    else
        kind = QStringLiteral("music");
    return EditorRequestTarget{kind, ids.first()};
}

QString EditorHandoff::targetNote(const EditorRequestTarget &target) {
    return QStringLiteral("The request identifies editor ") + target.kind + QStringLiteral(" and document ") +
           target.docId +
           QStringLiteral(". Reuse that exact document if editing is requested. A document reference alone is not "
                          "permission to edit: honor requests to review, wait or keep content unchanged. Use the "
                          "normal Activity lifecycle and include verified avatar_id, context and parent_activity_id "
                          "when delegating.");
}

} // namespace qm
