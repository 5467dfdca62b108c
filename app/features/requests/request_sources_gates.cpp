// Requests from the agent's work: gates of a chat turn, gates in a card's run and the
// run of a card as a whole.

#include "features/loops/model/activity_contract.h"
#include "features/loops/model/time/activity_clock.h"
#include "features/requests/request_sources.h"
#include "features/requests/review/approval_preview.h"
#include "features/requests/review/review_media.h"
#include "services/agent/contract/contract_tables.h"
#include "services/requests/standing_permission_cards.h"
#include "utils/code_points.h"

#include <QRegularExpression>

#include <algorithm>

namespace qm {

namespace {

QString gateSourceText(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }

// A map value as trimmed text: texts and numbers; anything else is empty.
QString gateSourceValueText(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toString().trimmed();
    default:
        return {};
    }
}

std::optional<LoopTime> gateSourceTime(const std::optional<QDateTime> &time) {
    return time ? LoopTime::fromDateTime(*time) : std::nullopt;
}

// The card words of a key; "generic" for a key without words, two empty labels failing those.
CardWords gateSourceWords(const QString &key) {
    if (const auto words = Contract::cardWords(key))
        return *words;
    if (const auto generic = Contract::cardWords(QStringLiteral("generic")))
        return *generic;
    return {};
}

RequestButton gateSourceButton(const QString &value, const QString &label, RequestButtonRole role) {
    RequestButton button;
    button.value = value;
    button.label = label;
    button.role = role;
    return button;
}

// The buttons with the roles in the given order; equal roles keep their order.
QList<RequestButton> gateSourceOrdered(const QList<RequestButton> &buttons, const QList<RequestButtonRole> &order) {
    QList<RequestButton> out;
    for (RequestButtonRole role : order) {
        for (const RequestButton &button : buttons) {
            if (button.role == role)
                out << button;
        }
    }
    return out;
}

RequestButtonRole gateSourceValueRole(const QString &value, RequestButtonRole otherwise) {
    if (value == QLatin1String("once"))
        return RequestButtonRole::primary;
    if (value == QLatin1String("no"))
        return RequestButtonRole::decline;
    return otherwise;
}

bool gateSourceOneLine(const QString &text) {
    return codePointCount(text) <= 140 && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'));
}

// An option in which the person says they will paste or type the words themselves.
bool gateSourceOwnWords(const QString &answer) {
    static const QRegularExpression pattern(
        QStringLiteral("^(?:(?:i(?:'|’)?ll|i will|i'm going to|i am going to|let me|i can)\\s+(?:just\\s+)?"
                       "(?:paste|type|write|copy)\\b|(?:i'm |i am |i’m )?(?:pasting|typing)\\b)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(answer.trimmed()).hasMatch();
}

QStringList gateSourceOptions(const QStringList &options) {
    QStringList out;
    for (const QString &option : options) {
        if (!option.trimmed().isEmpty())
            out << option;
    }
    return out;
}

QStringList gateSourceLabels(const QVariant &value) {
    QStringList out;
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return out;
    for (const QVariant &element : value.toList()) {
        const QString text = gateSourceValueText(element);
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

// The publishing preview stored on a gate: its own-storage media and its caption,
// where and when (texts only, cut on characters); none with neither media nor caption.
std::optional<ApprovalPreview> gateSourcePreview(const std::optional<QVariantMap> &stored) {
    if (!stored)
        return std::nullopt;
    const auto text = [&stored](const char *key, qsizetype most) {
        const QVariant value = stored->value(QString::fromLatin1(key));
        return value.typeId() == QMetaType::QString ? firstCodePoints(value.toString().trimmed(), most) : QString();
    };
    ApprovalPreview preview;
    preview.media = reviewMedia(stored->value(QStringLiteral("media")));
    preview.caption = text("caption", ApprovalPreview::kCaptionMax);
    preview.where = text("where", 160);
    preview.when = text("when", 80);
    if (preview.media.isEmpty() && preview.caption.isEmpty())
        return std::nullopt;
    return preview;
}

RequestModel startFlow(const FlowGateEvent &gate, RequestState state, const std::optional<QString> &brief,
                       const std::optional<RequestOpenWork> &open) {
    const CardWords publish = gateSourceWords(QStringLiteral("publish"));
    QString title;
    QString yes = QStringLiteral("Start");
    if (gate.flow == QLatin1String("screenplay")) {
        title = Contract::reviewQuestion(QStringLiteral("screenplay"));
        yes = QStringLiteral("Approve and create");
    } else if (gate.flow == QLatin1String("video")) {
        title = QStringLiteral("Make this video?");
    } else if (gate.flow == QLatin1String("music")) {
        title = QStringLiteral("Make this song?");
    } else if (gate.flow == QLatin1String("publish")) {
        title = Contract::reviewQuestion(QStringLiteral("postNoPlatform"));
        yes = publish.yes;
    } else {
        title = QStringLiteral("Start this plan?");
    }
    const QString no =
        gate.flow == QLatin1String("publish") ? publish.no : gateSourceWords(QStringLiteral("generic")).no;
    const bool screenplay = gate.flow == QLatin1String("screenplay");
    const bool open_ = state == RequestState::waiting || state == RequestState::undelivered;
    const bool here = gate.canAnswer();

    RequestModel model;
    const QString text = brief ? *brief : gate.brief;
    if (open_ && here) {
        RequestWords words;
        words.text = text;
        words.label = screenplay ? QStringLiteral("Screenplay") : QStringLiteral("Brief");
        words.mono = screenplay;
        words.minLines = screenplay ? 8 : 2;
        model.things << words;
    } else if (!text.trimmed().isEmpty()) {
        model.things << RequestText{text.trimmed(), screenplay};
    }
    if (here) {
        model.buttons << (state == RequestState::undelivered
                              ? gateSourceButton(QStringLiteral("retry"), Contract::word(QStringLiteral("tryAgain")),
                                                 RequestButtonRole::primary)
                              : gateSourceButton(QStringLiteral("approve"), yes, RequestButtonRole::primary));
        model.buttons << gateSourceButton(QStringLiteral("cancel"), no, RequestButtonRole::decline);
        if (open && !open->link.isEmpty()) {
            RequestButton work = gateSourceButton(QStringLiteral("open-work"), open->label, RequestButtonRole::quiet);
            work.link = open->link;
            model.buttons << work;
        }
    }
    const QString eventId = gateSourceText(gate.eventId);
    const QString activityId = gateSourceText(gate.activityId);
    model.id = !eventId.isEmpty() ? eventId : activityId;
    model.kind = RequestKind::approval;
    model.state = state;
    model.title = title;
    if (state == RequestState::answered)
        model.answer = yes;
    if (state == RequestState::undelivered)
        model.error = gateSourceText(gate.error);
    if (open_ && !here)
        model.notice = Contract::word(QStringLiteral("deviceOnly"));
    model.holdNote = QString();
    model.source = RequestSource::gate;
    model.targetId = model.id;
    model.eventId = eventId;
    model.questionId = gateSourceText(gate.questionId);
    return model;
}

} // namespace

RequestState RequestFrom::gateState(const FlowGateEvent &gate, const LoopTime &now) {
    const QString &status = gate.status;
    const bool lapsed = RequestModel::hasLapsed(gateSourceTime(gate.expiresAt), now);
    if (status == QLatin1String("loading"))
        return RequestState::sending;
    if (status == QLatin1String("approved"))
        return RequestState::answered;
    if (status == QLatin1String("error"))
        return RequestState::undelivered;
    if (status == QLatin1String("resolved"))
        return lapsed ? RequestState::lapsed : RequestState::elsewhere;
    if (status == QLatin1String("cancelled"))
        return RequestState::elsewhere;
    if (status == QLatin1String("stopped"))
        return RequestState::stopped;
    return lapsed ? RequestState::lapsed : RequestState::waiting;
}

RequestModel RequestFrom::gate(const FlowGateEvent &gate, const std::optional<QString> &brief,
                               const std::optional<LoopTime> &now, const std::optional<RequestOpenWork> &open) {
    const RequestState state = gateState(gate, now ? *now : ActivityClock::now());
    const QString approvalId = gateSourceText(gate.approvalId);
    const bool approval = !approvalId.isEmpty();
    if (!approval && gate.flow != QLatin1String("editor-review"))
        return startFlow(gate, state, brief, open);

    const QString editor = gateSourceText(gate.editor);
    const bool review = !approval && (!gateSourceText(gate.reviewFlow).isEmpty() ||
                                      (gateSourceText(gate.kind) != QLatin1String("question") && !editor.isEmpty() &&
                                       editor != QLatin1String("primary")));
    const RequestKind kind = approval ? RequestKind::approval : review ? RequestKind::review : RequestKind::question;

    const QStringList options = gateSourceOptions(gate.options);
    const CardWords words = gateSourceWords(review ? QStringLiteral("review") : QStringLiteral("generic"));
    QStringList answers = options;
    if (answers.isEmpty() && review)
        answers = {QStringLiteral("Approve"), QStringLiteral("Request changes")};
    else if (answers.isEmpty() && approval)
        answers = {words.yes, words.no};

    RequestModel model;
    for (qsizetype i = 0; i < answers.size(); ++i) {
        const QString &answer = answers.at(i);
        const QString label = !options.isEmpty() ? answer : i == 0 ? words.yes : words.no;
        RequestButtonRole role = RequestButtonRole::primary;
        if (i > 0)
            role = kind == RequestKind::question && options.size() >= 3 ? RequestButtonRole::option
                                                                        : RequestButtonRole::decline;
        RequestButton button = gateSourceButton(answer, label, role);
        button.ownWords = kind == RequestKind::question && gateSourceOwnWords(answer);
        model.buttons << button;
    }
    if (open && !open->link.isEmpty()) {
        RequestButton work = gateSourceButton(QStringLiteral("open-work"), open->label, RequestButtonRole::quiet);
        work.link = open->link;
        model.buttons << work;
    }

    const QString gateBrief = gate.brief.trimmed();
    const QString title = gateSourceText(gate.title);
    if (kind == RequestKind::approval) {
        model.title =
            !title.isEmpty() ? title : Contract::question(QStringLiteral("device"), QStringLiteral("fallback"));
        model.reason = state == RequestState::answered ? QString() : gateBrief;
        if (const auto preview = gateSourcePreview(gate.preview))
            model.things << preview->things(!options.isEmpty() ? options.first() : words.yes);
    } else if (kind == RequestKind::review) {
        model.title = reviewQuestion(gate);
        if (!gateBrief.isEmpty())
            model.things << RequestText{gateBrief, false};
        if (const QString reviewBrief = gateSourceText(gate.reviewBrief); !reviewBrief.isEmpty())
            model.things << RequestText{reviewBrief, true};
    } else {
        bool briefIsTitle = false;
        if (!title.isEmpty()) {
            model.title = title;
        } else if (!gateBrief.isEmpty() && gateSourceOneLine(gateBrief)) {
            model.title = gateBrief;
            briefIsTitle = true;
        } else {
            model.title = Contract::requestKindLabel(QStringLiteral("question"));
        }
        if (!gateBrief.isEmpty() && !briefIsTitle)
            model.things << RequestText{gateBrief, false};
    }

    if (const QList<ReviewMediaItem> media = reviewMedia(QVariant(gate.media)); !media.isEmpty())
        model.things << RequestMedia{media, QString()};

    const QString chosen = gateSourceText(gate.selectedOption);
    const bool carried = std::any_of(model.buttons.cbegin(), model.buttons.cend(),
                                     [&chosen](const RequestButton &button) { return button.value == chosen; });
    const bool quoted = !chosen.isEmpty() && !carried && codePointCount(chosen) >= 33;
    const bool openState = state == RequestState::waiting || state == RequestState::undelivered;
    const QString eventId = gateSourceText(gate.eventId);
    const QString activityId = gateSourceText(gate.activityId);

    model.id = !approvalId.isEmpty() ? approvalId : !eventId.isEmpty() ? eventId : activityId;
    model.kind = kind;
    model.state = state;
    model.askedAt = gateSourceTime(gate.askedAt);
    if (approval)
        model.lapsesAt = gateSourceTime(gate.expiresAt);
    if (kind == RequestKind::question)
        model.typed =
            RequestTyped{Contract::word(QStringLiteral("orTellIt")), Contract::word(QStringLiteral("sendAnswer")), 0};
    if (state == RequestState::answered) {
        model.answer = model.answeredLabel(chosen);
        model.answeredAt = gateSourceTime(gate.answeredAt);
        if (!approval && quoted)
            model.answerQuote = QStringLiteral("“") + chosen + QStringLiteral("”");
    }
    if (state == RequestState::undelivered)
        model.error = gateSourceText(gate.error);
    if (openState && !gate.canAnswer())
        model.notice = Contract::word(approval ? QStringLiteral("deviceOnly") : QStringLiteral("closedUnanswered"));
    if (state == RequestState::sending)
        model.sending = chosen;
    if (approval && StandingPermissionCards::isCardId(approvalId))
        model.holdNote = QString();
    model.source = RequestSource::gate;
    model.targetId = !approvalId.isEmpty() ? approvalId : !activityId.isEmpty() ? activityId : eventId;
    model.eventId = eventId;
    model.questionId = gateSourceText(gate.questionId);
    return model.fitTitle();
}

QString RequestFrom::reviewQuestion(const FlowGateEvent &gate) {
    if (const QString title = gateSourceText(gate.title); !title.isEmpty())
        return title;
    const QString flow = gateSourceText(gate.reviewFlow);
    if (!flow.isEmpty() && flow != QLatin1String("post")) {
        if (const QString question = Contract::reviewQuestion(flow); !question.isEmpty())
            return question;
    }
    static const QList<std::pair<QLatin1String, QLatin1String>> nouns{{QLatin1String("studio"), QLatin1String("video")},
                                                                      {QLatin1String("video"), QLatin1String("video")},
                                                                      {QLatin1String("board"), QLatin1String("board")},
                                                                      {QLatin1String("image"), QLatin1String("image")},
                                                                      {QLatin1String("music"), QLatin1String("music")}};
    const QString editor = gateSourceText(gate.editor);
    for (const auto &[key, noun] : nouns) {
        if (editor == key)
            return QStringLiteral("Approve the ") + noun + QStringLiteral(" work?");
    }
    return Contract::reviewQuestion(QStringLiteral("work"));
}

RequestModel RequestFrom::runGate(const Loop &card, const QVariantMap &runGate, const LoopTime &now) {
    const QString question = gateSourceValueText(runGate.value(QStringLiteral("needs")));
    const QStringList labels =
        buttonWords(gateSourceLabels(runGate.value(QStringLiteral("asked_options"))),
                    gateSourceValueText(runGate.value(QStringLiteral("approval_kind"))), question);
    QList<RequestButton> buttons;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QString value = Loop::gateValueAt(runGate, i);
        if (!value.isEmpty())
            buttons << gateSourceButton(value, labels.at(i), gateSourceValueRole(value, RequestButtonRole::option));
    }
    const QString questionId = gateSourceValueText(runGate.value(QStringLiteral("question_id")));

    RequestModel model;
    model.id = card.id + QLatin1Char(':') + questionId;
    model.kind = RequestKind::approval;
    model.state = Loop::gateLapsedAt(runGate, now) ? RequestState::lapsed : RequestState::waiting;
    model.title = contractTitle(
        !question.isEmpty() ? question : Contract::question(QStringLiteral("device"), QStringLiteral("fallback")));
    model.askedAt = Loop::askedAtOf(runGate);
    model.buttons =
        gateSourceOrdered(buttons, {RequestButtonRole::primary, RequestButtonRole::option, RequestButtonRole::decline});
    model.source = RequestSource::run;
    model.targetId = card.id;
    model.eventId = gateSourceValueText(runGate.value(QStringLiteral("needs_event_id")));
    model.questionId = questionId;
    return model.fitTitle();
}

std::optional<RequestModel> RequestFrom::runQuestion(const Loop &card, const QString &continueLabel,
                                                     const LoopTime &now) {
    const QString cardTitle = card.text.trimmed();
    const QVariantMap &run = card.runMap();
    const QVariantMap titled{{QStringLiteral("title"), cardTitle}};
    const QString question = card.runNeeds();

    RequestModel model;
    QString title;
    if (card.runNeedsInput()) {
        model.askedAt = Loop::askedAtOf(run);
        if (!model.askedAt)
            model.askedAt = card.runWaitingSince();
        if (card.runWasInterrupted()) {
            model.kind = RequestKind::problem;
            title = Contract::question(QStringLiteral("problem"), QStringLiteral("interrupted"), titled);
            model.buttons =
                RequestModel::yesNo(CardWords{continueLabel, gateSourceWords(QStringLiteral("interrupted")).no},
                                    QStringLiteral("stop"), QStringLiteral("resume"));
        } else if (card.runAsksContinueHere()) {
            model.kind = RequestKind::question;
            title = question;
            const QStringList asked = card.runAskedOptions();
            const QString second = asked.size() >= 2 ? asked.at(1) : Contract::word(QStringLiteral("stop"));
            model.buttons << gateSourceButton(QStringLiteral("resume"), continueLabel, RequestButtonRole::primary)
                          << gateSourceButton(second, second, RequestButtonRole::option);
        } else {
            title = question.endsWith(QLatin1Char('?')) ? question : QString();
            if (const QList<ReviewMediaItem> media = runQuestionMedia(QVariant(run)); !media.isEmpty())
                model.things << RequestMedia{media, QString()};
            const QVariant payload = run.value(QStringLiteral("review_payload"));
            const QString flow = payload.typeId() == QMetaType::QVariantMap
                                     ? gateSourceValueText(payload.toMap().value(QStringLiteral("flow"))).toLower()
                                     : QString();
            const QString needsKind = gateSourceValueText(run.value(QStringLiteral("needs_kind"))).toLower();
            const QString approvalKind = gateSourceValueText(run.value(QStringLiteral("approval_kind")));
            const QStringList asked = card.runAskedOptions();
            if (flow == QLatin1String("screenplay") || flow == QLatin1String("generation") ||
                flow == QLatin1String("pipeline")) {
                model.kind = RequestKind::review;
                if (title.isEmpty())
                    title = Contract::reviewQuestion(flow);
                if (title.isEmpty())
                    title = Contract::reviewQuestion(QStringLiteral("work"));
                model.buttons << gateSourceButton(QStringLiteral("open"), Contract::word(QStringLiteral("review")),
                                                  RequestButtonRole::primary);
            } else if (needsKind == QLatin1String("approval")) {
                const QStringList labels = buttonWords(asked, approvalKind, question);
                QList<RequestButton> buttons;
                for (qsizetype i = 0; i < labels.size(); ++i) {
                    const QString value = card.approvalValueAt(i);
                    if (!value.isEmpty())
                        buttons << gateSourceButton(value, labels.at(i),
                                                    gateSourceValueRole(value, RequestButtonRole::quiet));
                }
                const auto carries = [&buttons](const QString &value) {
                    return std::any_of(buttons.cbegin(), buttons.cend(),
                                       [&value](const RequestButton &button) { return button.value == value; });
                };
                model.buttons = carries(QStringLiteral("once")) && carries(QStringLiteral("no"))
                                    ? gateSourceOrdered(buttons, {RequestButtonRole::primary,
                                                                  RequestButtonRole::decline, RequestButtonRole::quiet})
                                    : RequestModel::yesNo(gateSourceWords(QStringLiteral("generic")),
                                                          QStringLiteral("no"), QStringLiteral("once"));
                if (title.isEmpty())
                    title = !cardTitle.isEmpty()
                                ? Contract::question(QStringLiteral("approval"), QStringLiteral("job"), titled)
                                : Contract::question(QStringLiteral("device"), QStringLiteral("fallback"));
                model.kind = RequestKind::approval;
                if (card.runApprovalLapsedAt(now))
                    model.state = RequestState::lapsed;
            } else {
                model.kind = RequestKind::question;
                if (const auto split = videoQuestion(question, asked)) {
                    title = split->title;
                    model.things.prepend(RequestText{split->body, false});
                } else {
                    title = !question.isEmpty()
                                ? question
                                : Contract::question(QStringLiteral("question"), QStringLiteral("fallback"));
                }
                const QStringList labels = buttonWords(asked, approvalKind, question);
                for (qsizetype i = 0; i < labels.size(); ++i)
                    model.buttons << gateSourceButton(labels.at(i), labels.at(i),
                                                      i == 0 ? RequestButtonRole::primary : RequestButtonRole::option);
                model.typed = RequestTyped{Contract::word(QStringLiteral("orTellIt")),
                                           Contract::word(QStringLiteral("sendAnswer")), 0};
            }
        }
    } else {
        const std::optional<LoopTime> finished = card.runFinishedAt();
        const std::optional<LoopTime> time = finished ? finished : card.runUpdatedAt();
        const QString status = card.runStatus();
        const bool ended = status == QLatin1String("failed") || status == QLatin1String("abandoned");
        if (!ended || card.runRetryAhead(now)) {
            if (!card.runWaitsForEditorWindow())
                return std::nullopt;
            const QString editorId = gateSourceValueText(run.value(QStringLiteral("editor_agent_id"))).toLower();
            const QString editor = editorId == QLatin1String("board") || editorId == QLatin1String("image") ||
                                           editorId == QLatin1String("music")
                                       ? editorId
                                       : QStringLiteral("video");
            model.kind = RequestKind::problem;
            title = Contract::question(QStringLiteral("editorWindow"), editor);
            RequestButton openEditor =
                gateSourceButton(QStringLiteral("open-work"),
                                 Contract::word(QStringLiteral("openTheEditor"),
                                                {{QStringLiteral("editor"), Contract::editorNoun(editor)}}),
                                 RequestButtonRole::primary);
            if (const QString link = card.runEditorUrl(); !link.isEmpty())
                openEditor.link = link;
            model.buttons << openEditor;
            model.askedAt = card.runUpdatedAt();
        } else {
            model.kind = RequestKind::problem;
            const QString error = card.runError();
            if (!error.isEmpty() && question.endsWith(QLatin1Char('?')) && question.startsWith(error)) {
                title = error;
            } else {
                title = question.endsWith(QLatin1Char('?'))
                            ? question
                            : Contract::question(QStringLiteral("problem"), QStringLiteral("failed"), titled);
                if (!error.isEmpty())
                    model.things << RequestText{error, false};
            }
            model.buttons = RequestModel::yesNo(gateSourceWords(QStringLiteral("problem")), QStringLiteral("stop"),
                                                QStringLiteral("retry"));
            model.askedAt = time;
        }
    }
    model.id = card.id;
    model.title = contractTitle(title);
    model.source = RequestSource::run;
    model.targetId = card.id;
    model.eventId = card.runNeedsEventId();
    model.conversationId = card.runConversationId();
    model.questionId = gateSourceValueText(run.value(QStringLiteral("question_id")));
    return model.fitTitle();
}

std::optional<RequestSplitQuestion> RequestFrom::videoQuestion(const QString &text, const QStringList &options) {
    static const QStringList video{QStringLiteral("Make it"), QStringLiteral("Step by step")};
    if (options.size() != 2 || !video.contains(options.at(0)) || !video.contains(options.at(1)) ||
        options.at(0) == options.at(1))
        return std::nullopt;
    QString words = text;
    words.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    words = words.trimmed();
    const qsizetype blank = words.indexOf(QStringLiteral("\n\n"));
    if (blank <= 0)
        return std::nullopt;
    RequestSplitQuestion split{words.left(blank).trimmed(), words.mid(blank + 2).trimmed()};
    if (split.title.isEmpty() || split.body.isEmpty() || !gateSourceOneLine(split.title))
        return std::nullopt;
    return split;
}

QStringList RequestFrom::buttonWords(const QStringList &options, const QString &approvalKind, const QString &question) {
    const QString key = cardKindOf(approvalKind, question);
    if (key.isEmpty() || key == QLatin1String("publish") || options.isEmpty())
        return options;
    const std::optional<CardWords> words = Contract::cardWords(key);
    if (!words)
        return options;
    static const QStringList yesLike{QStringLiteral("publish"), QStringLiteral("approve"), QStringLiteral("yes"),
                                     QStringLiteral("ok"),      QStringLiteral("allow"),   QStringLiteral("confirm")};
    static const QStringList noLike{QStringLiteral("not yet"), QStringLiteral("no"),   QStringLiteral("reject"),
                                    QStringLiteral("decline"), QStringLiteral("deny"), QStringLiteral("cancel")};
    QStringList out = options;
    if (!words->yes.isEmpty() && yesLike.contains(out.first().trimmed().toLower()))
        out.first() = words->yes;
    if (out.size() >= 2 && !words->no.isEmpty() && noLike.contains(out.last().trimmed().toLower()))
        out.last() = words->no;
    return out;
}

QString RequestFrom::cardKindOf(const QString &approvalKind, const QString &question) {
    const QString kind = approvalKind.trimmed().toLower();
    const QString asked = question.toLower();
    if (!kind.startsWith(QLatin1String("ads")) && !asked.contains(QLatin1String("ad account")) &&
        !asked.contains(QLatin1String("ad campaign")))
        return Contract::cardWords(kind) ? kind : QString();
    if (asked.contains(QLatin1String("create")) || asked.contains(QLatin1String("new ad")) ||
        kind == QLatin1String("ads_create"))
        return QStringLiteral("ads_create");
    return QStringLiteral("ads_change");
}

QString RequestFrom::contractTitle(const QString &text) { return ActivityContract::requestTitle(text); }

} // namespace qm
