#include "services/loops/run_context.h"

#include "features/loops/model/card_context.h"
#include "foundation/ordered_map.h"
#include "foundation/values.h"
#include "utils/code_points.h"

#include <QRegularExpression>
#include <QStringList>

namespace qm {

namespace {

constexpr qsizetype kRunContextAnswerLimit = 2000;

const QString &runContextAddedMark() {
    static const QString mark = QStringLiteral("THE PERSON ADDED, while this task");
    return mark;
}

const QString &runContextHandedOverLine() {
    static const QString line = QStringLiteral(
        "This task was handed over (authorization.generation = true: the person said \"Make it\", or a series runs "
        "on its own): make it straight through as MAKING A VIDEO says for \"Make it\", then report. Its only "
        "questions are the review its brief asks for and publishing (authorization.publish = \"ask\" means ask "
        "first).");
    return line;
}

// The fixed instructions; "{card id}" stands for the card's id.
const QStringList &runContextInstructions() {
    static const QStringList lines{
        QStringLiteral("Continue this task using its saved plan and the latest user answer or editor result below."),
        QStringLiteral("If the message below begins \"You asked me:\", it is the person's ANSWER to a question you "
                       "already asked: that question is settled. Act on the answer and never ask it — or a "
                       "rephrasing of it — again, even if original_brief says to ask it; asking was already done."),
        QStringLiteral("Use activity_run with activity_id=\"{card id}\" to update this card. Do not create another "
                       "coordinator or search loops/sessions to rediscover it."),
        QStringLiteral("When the requested draft is ready and the user requested review, call "
                       "activity_run(action=\"wait\", activity_id=\"{card id}\", needs=<specific review question>, "
                       "options=<short choices>). Include the saved editor link in the question. This saves the "
                       "decision on Activity and ends the turn until the user answers."),
        QStringLiteral("In a video brief, a shot boundary is NEW SHOT (it blends in with a short crossfade) or "
                       "CONTINUOUS. Never write \"hard cut\" or \"cut\" in a brief unless the person used those words "
                       "— the editor removes the blend for it, and the person asked for blends."),
        QStringLiteral("A finished VIDEO asks for publish only once it has its cover: for one made with the video_* "
                       "tools, video_make_sound's cover; for one made in the video editor, its own cover step "
                       "(manage_project make_cover). Publishing refuses a video without one."),
        QStringLiteral(
            "PUBLISHING A FINISHED VIDEO: once it is rendered and has its cover, call "
            "publish(action=\"publish_video\", "
            "activity_id=\"{card id}\", project_id=<the video project>, title=<title>, caption=<audience-facing "
            "caption>). With authorization.publish = \"preauthorized\" it publishes at once; then complete the card "
            "with the link. With \"ask\" (or no authorization) it returns awaiting_approval: Publish / Not now is on "
            "this card and in a notification, and their answer publishes or closes the card — say so in one sentence "
            "and end your turn; do not complete, fail or wait on the card. Never use activity_run wait for a publish "
            "decision. A new or regenerated cover (\"redo the cover\", \"show the avatar from their own photos\") is "
            "the same step: for a video made with the video_* tools, video_make_sound with cover again; for one made "
            "in the video editor, ask_editor(editor: \"studio\") on the VIDEO project's own doc_id asking for "
            "make_cover with force — never the image editor, which cannot open a video project."),
        QStringLiteral("If more authorized work remains, delegate only that next step. If the requested outcome is "
                       "complete and no review is pending, call activity_run(action=\"complete\", "
                       "activity_id=\"{card id}\", detail=<one or two plain sentences for the user: the answer they "
                       "asked for, or what was done>). That sentence is the reply they read, so never leave it out."),
        QStringLiteral("Editor completion receipts are evidence of saved work. Do not rediscover plugins, editors or "
                       "documents just to acknowledge a receipt; inspect further only for a concrete missing "
                       "requirement. Never publish or schedule without the user's authorization."),
    };
    return lines;
}

} // namespace

QString activityTurnContext(const QVariant &authorization, const QVariantMap &displayContext, const QString &cardId,
                            const QString &claimPrompt, const QVariantMap &run, const QString &cardText) {
    const bool hasAuthorization = isMap(authorization);
    const QVariantMap auth = mapOf(authorization);

    OrderedMap task;
    task.insert(QStringLiteral("activity_id"), cardId);
    task.insert(QStringLiteral("title"), cardText);
    const QString storedPrompt = stringText(run.value(QStringLiteral("prompt"))).trimmed();
    if (!storedPrompt.isEmpty() && storedPrompt != claimPrompt.trimmed())
        task.insert(QStringLiteral("original_brief"), storedPrompt);
    const QVariant stages = run.value(QStringLiteral("stages"));
    task.insert(QStringLiteral("stages"), isNull(stages) ? QVariant(QVariantList()) : stages);
    const QVariant stage = run.value(QStringLiteral("stage"));
    task.insert(QStringLiteral("stage"), isNull(stage) ? QVariant(qint64(0)) : stage);
    task.insert(QStringLiteral("context"), inKeyOrder(displayContext, CardContext::keyOrder()));
    if (hasAuthorization)
        task.insert(QStringLiteral("authorization"), auth);
    const QVariant executor = run.value(QStringLiteral("executor_device"));
    task.insert(QStringLiteral("executor_device"), isNull(executor) ? QVariant(QString()) : executor);

    QString text = QStringLiteral("CURRENT ACTIVITY TASK\n");
    text += QString::fromUtf8(json::encode(QVariant::fromValue(task))) + QLatin1Char('\n');
    if (hasAuthorization && auth.value(QStringLiteral("generation")).typeId() == QMetaType::Bool &&
        auth.value(QStringLiteral("generation")).toBool())
        text += runContextHandedOverLine() + QLatin1Char('\n');
    for (const QString &line : runContextInstructions()) {
        QString filled = line;
        filled.replace(QStringLiteral("{card id}"), cardId);
        text += filled + QLatin1Char('\n');
    }
    return text;
}

QString personAnswerOf(const QString &prompt) {
    const QString &added = runContextAddedMark();
    if (prompt.contains(QStringLiteral("This turn is a NOTIFICATION: the person is driving this chat")) &&
        !prompt.contains(added))
        return {};

    static const QRegularExpression answerMark(QStringLiteral("(?:^|\\n)My answer: ([\\s\\S]+)$"));
    QString answer;
    const QRegularExpressionMatch match = answerMark.match(prompt);
    if (match.hasMatch()) {
        answer = match.captured(1);
        const qsizetype cut = answer.indexOf(QStringLiteral("\n\n") + added);
        if (cut >= 0)
            answer.truncate(cut);
        answer = answer.trimmed();
    }
    if (answer.isEmpty()) {
        const qsizetype at = prompt.indexOf(added);
        if (at < 0)
            return {};
        static const QRegularExpression dash(QStringLiteral("^-\\s*"));
        QStringList lines = prompt.mid(at).split(QLatin1Char('\n'));
        lines.removeFirst(); // the heading
        QStringList kept;
        for (QString line : lines) {
            line.remove(dash);
            line = line.trimmed();
            if (!line.isEmpty())
                kept.append(line);
        }
        answer = kept.join(QLatin1Char('\n'));
    }
    return firstCodePoints(answer, kRunContextAnswerLimit);
}

bool drivesVideo(const QVariantMap &cardRecord) {
    const QVariant task = cardRecord.value(QStringLiteral("agent_task"));
    if (!isMap(task))
        return false;
    const QVariant needed = mapOf(task).value(QStringLiteral("requires"));
    if (!isList(needed))
        return false;
    for (const QVariant &item : listOf(needed)) {
        if (scalarText(item) == QLatin1String("video_driver"))
            return true;
    }
    return false;
}

bool isVideoEpisode(const QVariantMap &cardRecord) {
    if (scalarText(cardRecord.value(QStringLiteral("series_loop_id"))).trimmed().isEmpty())
        return false;
    const QVariant context = cardRecord.value(QStringLiteral("context"));
    if (!isMap(context))
        return true;
    return scalarText(mapOf(context).value(QStringLiteral("plan_kind"))) != QLatin1String("posts");
}

} // namespace qm
