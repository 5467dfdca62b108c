#include "features/loops/model/card_presentation.h"

#include "features/loops/model/card_context.h"
#include "features/loops/model/text_cut.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace qm {

namespace {

// The base title: what the card itself says it is about.
QString presentationBaseTitle(const Loop &card) {
    if (card.runParentRunId().isEmpty())
        return permissionTitle(card.text);
    const QString contentTitle = card.context.value(QStringLiteral("content_title")).toString().trimmed();
    if (!contentTitle.isEmpty() && !CardContext::placeholderTitle(contentTitle))
        return permissionTitle(contentTitle);
    // "make a document titled “Spring notes”": the quoted name.
    static const QRegularExpression quotedName(
        QStringLiteral("\\b(?:titled|named|document)\\s+(?:exactly\\s+)?[\"“]([^\"”\\n]{1,160})[\"”]"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = quotedName.match(card.text);
    const QString picked = match.hasMatch() ? match.captured(1).trimmed() : CardPresentation::firstSentence(card.text);
    return permissionTitle(CardPresentation::cutTitle(picked));
}

} // namespace

QString CardPresentation::firstSentence(const QString &text) {
    static const QRegularExpression breaks(QStringLiteral("\\n|(?<=[.!?])\\s"));
    return text.trimmed().split(breaks).value(0).trimmed();
}

QString CardPresentation::cutTitle(const QString &text) {
    if (codePointCount(text) <= 120)
        return text;
    QString kept = firstCodePoints(text, 117);
    while (!kept.isEmpty() && kept.back().isSpace())
        kept.chop(1);
    return kept + QStringLiteral("…");
}

QString CardPresentation::title(const Loop &card) {
    const QString base = presentationBaseTitle(card);
    if (!CardContext::placeholderTitle(base))
        return base;
    const QString taskPrompt = card.agentTask ? card.agentTask->value(QStringLiteral("prompt")).toString() : QString();
    for (const QString &prompt : {card.runPrompt(), taskPrompt}) {
        const QString sentence = firstSentence(prompt);
        if (!sentence.isEmpty() && !CardContext::placeholderTitle(sentence))
            return permissionTitle(cutTitle(sentence));
    }
    return base;
}

bool CardPresentation::isArchived(const Loop &card) {
    return card.filed && !card.runActive() && !card.runNeedsDecision();
}

QString CardPresentation::archiveBlockReason(const Loop &card) {
    if (card.isVirtual())
        return QStringLiteral("Review this request before archiving.");
    if (card.runActive())
        return QStringLiteral("Stop the task before archiving.");
    if (card.runNeedsDecision())
        return QStringLiteral("Answer this request before archiving.");
    if (card.nextFireAt && !card.isDone())
        return QStringLiteral("Remove the schedule before archiving.");
    if (!card.approvalEventId().isEmpty() && !card.isDone())
        return QStringLiteral("Review or dismiss this request first.");
    return {};
}

bool CardPresentation::chatLivesInEditor(const Loop &card) {
    if (card.runEditorUrl().isEmpty())
        return false;
    static const QRegularExpression editorChat(QStringLiteral("^c_(board|image|video|studio|music)_"));
    const QString conversation = !card.conversationId.isEmpty() ? card.conversationId : card.runConversationId();
    return editorChat.match(conversation).hasMatch();
}

QString CardPresentation::editorLabel(const Loop &card) {
    const QVariantMap &run = card.runMap();
    QString editor = run.value(QStringLiteral("editor_agent_id")).toString();
    if (editor.isEmpty())
        editor = run.value(QStringLiteral("agent_id")).toString();
    if (editor == QLatin1String("music"))
        return QStringLiteral("Open music");
    if (editor == QLatin1String("studio") || editor == QLatin1String("video"))
        return QStringLiteral("Open video");
    if (editor == QLatin1String("board"))
        return QStringLiteral("Open board");
    if (editor == QLatin1String("image"))
        return QStringLiteral("Open image");

    const QUrl address(card.runEditorUrl(), QUrl::StrictMode);
    const bool parses = !card.runEditorUrl().isEmpty() && address.isValid();
    if (parses) {
        const QUrlQuery query(address);
        if (query.hasQueryItem(QStringLiteral("fromSceneList")))
            return query.queryItemValue(QStringLiteral("mode")) == QLatin1String("music")
                       ? QStringLiteral("Open music")
                       : QStringLiteral("Open video");
    }
    const QString path = parses ? address.path().toLower() : QString();
    if (path.contains(QLatin1String("/board")))
        return QStringLiteral("Open board");
    if (path.contains(QLatin1String("/image")))
        return QStringLiteral("Open image");
    if (path.contains(QLatin1String("/video")) || path.contains(QLatin1String("/openreel")))
        return QStringLiteral("Open video");
    if (path.contains(QLatin1String("/music")))
        return QStringLiteral("Open music");
    return QStringLiteral("Open editor");
}

QString CardPresentation::primaryLabel(const Loop &card, const LoopTime &now) {
    if (isArchived(card))
        return QStringLiteral("View details");
    if (card.isProposed())
        return card.approvalKind() == QLatin1String("idea") ? QStringLiteral("Review idea")
                                                            : QStringLiteral("Add to my tasks");
    if (card.runNeedsDecision())
        return QStringLiteral("Review request");
    if (!card.approvalEventId().isEmpty() && !card.run)
        return QStringLiteral("Review request");
    if (card.runEndedUnfinished(now))
        return QStringLiteral("Review & resume");
    if (card.isDone())
        return QStringLiteral("View result");
    return card.run ? QStringLiteral("View progress") : QStringLiteral("View task");
}

QString permissionTitle(const QString &text) {
    static const QHash<QString, QString> titles{
        {QStringLiteral("gen_scene_audio"), QStringLiteral("Generate scene dialogue and audio")},
        {QStringLiteral("board_generate_media"), QStringLiteral("Generate storyboard media")},
        {QStringLiteral("img_generate"), QStringLiteral("Generate an image")},
        {QStringLiteral("image_generation"), QStringLiteral("Generate an image")},
        {QStringLiteral("create_media"), QStringLiteral("Generate media")},
        {QStringLiteral("video_generation"), QStringLiteral("Generate a video")},
        {QStringLiteral("music_generation"), QStringLiteral("Generate music")},
        {QStringLiteral("carousel_generation"), QStringLiteral("Generate the carousel")},
        {QStringLiteral("inspect_media"), QStringLiteral("Inspect reference media")},
        {QStringLiteral("render_composition"), QStringLiteral("Render the video")},
        {QStringLiteral("export_video"), QStringLiteral("Export the video")},
        {QStringLiteral("export_project"), QStringLiteral("Export the video")},
        {QStringLiteral("record_app_demo"), QStringLiteral("Record the app")},
    };
    static const QRegularExpression runTool(QStringLiteral("^Run ([a-z][a-z0-9_]+)(?=\\s*\\(|\\?\\s*$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = runTool.match(text);
    if (!match.hasMatch())
        return text;
    const QString tool = match.captured(1);
    const QString words = titles.value(tool.toLower(), QStringLiteral("Run ") + QString(tool).replace(u'_', u' '));
    return words + text.mid(match.capturedEnd(0));
}

QString plainReason(const QString &text) {
    const QString reason = text.trimmed();
    if (reason.startsWith(QLatin1String("publishing needs approval"), Qt::CaseInsensitive))
        return QStringLiteral("Publishing always waits for your OK.");
    if (reason.startsWith(QLatin1String("this method is draft-only"), Qt::CaseInsensitive))
        return QStringLiteral("Your settings keep publishing in your hands.");
    static const QRegularExpression notPreauthorized(QStringLiteral("\\AThis method preauthorizes .* — not (.+)\\.\\z"),
                                                     QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = notPreauthorized.match(reason);
    if (match.hasMatch())
        return QStringLiteral("Publishing to ") + match.captured(1) +
               QStringLiteral(" is not pre-approved in your settings.");
    if (reason.startsWith(QLatin1String("This method preauthorizes specific destinations"), Qt::CaseInsensitive))
        return QStringLiteral("Publishing without a named destination waits for your OK.");
    return reason;
}

} // namespace qm
