// Requests from the person's queue (action-required events) and from this computer's
// approval engine (computer asks).

#include "features/requests/request_sources.h"
#include "features/requests/review/approval_preview.h"
#include "features/requests/whatsapp_send_words.h"
#include "services/agent/contract/contract_tables.h"
#include "services/requests/approval_words.h"
#include "services/requests/standing_permission_cards.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace qm {

namespace {

const QString &eventSourceDefaultTitle() {
    static const QString title = QStringLiteral("Action Required");
    return title;
}

QString eventSourceText(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }

// A field of a computer ask as trimmed text; empty unless it is a text.
QString eventSourceAskText(const QVariantMap &ask, const QString &key) {
    const QVariant value = ask.value(key);
    return value.typeId() == QMetaType::QString ? value.toString().trimmed() : QString();
}

std::optional<QString> eventSourcePresent(const QString &text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

CardWords eventSourceWords(const QString &key) {
    if (const auto words = Contract::cardWords(key))
        return *words;
    if (const auto generic = Contract::cardWords(QStringLiteral("generic")))
        return *generic;
    return {};
}

RequestButton eventSourceButton(const QString &value, const QString &label, RequestButtonRole role) {
    RequestButton button;
    button.value = value;
    button.label = label;
    button.role = role;
    return button;
}

bool eventSourceOnThisComputer(const QString &url) {
    static const QStringList schemes{QStringLiteral("app://"), QStringLiteral("device://"), QStringLiteral("shell://"),
                                     QStringLiteral("install://"), QStringLiteral("code://")};
    return std::any_of(schemes.cbegin(), schemes.cend(),
                       [&url](const QString &scheme) { return url.startsWith(scheme); });
}

// Whether the agent's browser raised the ask, and so waits paused on it: a page's address
// (the browser worker's asks, which may carry none) or its network card ("browser://").
// The network cards of a command, a tool server or fetch_page ("network://") hold no
// browser.
bool eventSourcePausesTheBrowser(const QString &url) {
    static const QStringList schemes{QStringLiteral("http://"), QStringLiteral("https://"),
                                     QStringLiteral("browser://")};
    return url.isEmpty() || std::any_of(schemes.cbegin(), schemes.cend(), [&url](const QString &scheme) {
               return url.startsWith(scheme, Qt::CaseInsensitive);
           });
}

// Where an ask acts: the address's host, else its path without "/"; empty when the
// address cannot be read.
QString eventSourcePlace(const QString &url) {
    if (url.isEmpty())
        return {};
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid())
        return {};
    const QString host = address.host();
    return !host.isEmpty() ? host : address.path().remove(QLatin1Char('/'));
}

// "Instagram and X": the draft's platforms, else the event's, by their labels.
QString eventSourcePlatforms(const ActionRequiredItem &event, const std::optional<QVariantMap> &draft) {
    QStringList names;
    if (draft) {
        const QVariant platforms = draft->value(QStringLiteral("platforms"));
        if (platforms.typeId() == QMetaType::QVariantList || platforms.typeId() == QMetaType::QStringList) {
            for (const QVariant &name : platforms.toList()) {
                if (name.typeId() == QMetaType::QString)
                    names << name.toString();
            }
        }
    }
    if (names.isEmpty())
        names = event.selectedPlatforms;
    QStringList labels;
    for (const QString &name : names) {
        const QString trimmed = name.trimmed();
        if (trimmed.isEmpty())
            continue;
        const QString label = Contract::platformLabel(trimmed.toLower());
        const QString shown = label.isEmpty() ? trimmed : label;
        if (!labels.contains(shown))
            labels << shown;
    }
    if (labels.size() <= 1)
        return labels.value(0);
    const QString last = labels.takeLast();
    return labels.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

QList<RequestButton> eventSourceQuestionButtons(const ActionRequiredItem &event, const QSet<QString> &selected,
                                                std::optional<RequestTyped> &typed) {
    const ActionWidgetConfig &config = event.config;
    QList<RequestButton> buttons;
    switch (event.widgetType) {
    case ActionWidgetType::info:
        buttons << eventSourceButton(QStringLiteral("dismissed"), Contract::word(QStringLiteral("dismiss")),
                                     RequestButtonRole::primary);
        return buttons;
    case ActionWidgetType::textInput: {
        const QString hint = eventSourceText(config.placeholder);
        typed = RequestTyped{hint.isEmpty() ? QStringLiteral("Your answer") : hint,
                             Contract::word(QStringLiteral("sendAnswer")), static_cast<int>(config.maxLength)};
        return buttons;
    }
    case ActionWidgetType::rating: {
        const qint64 most = std::clamp<qint64>(config.maxRating, 1, 10);
        for (qint64 n = 1; n <= most; ++n)
            buttons << eventSourceButton(QStringLiteral("rating:") + QString::number(n), QString::number(n),
                                         RequestButtonRole::option);
        return buttons;
    }
    case ActionWidgetType::mcq:
        if (config.allowMultiple) {
            RequestButton send = eventSourceButton(
                QStringLiteral("selected"), Contract::word(QStringLiteral("sendAnswer")), RequestButtonRole::primary);
            send.disabled = selected.isEmpty();
            buttons << send;
            return buttons;
        }
        break;
    default:
        break;
    }
    for (const ActionWidgetOption &option : config.options) {
        if (option.label.trimmed().isEmpty() || option.value.trimmed().isEmpty())
            continue;
        buttons << eventSourceButton(option.value, option.label.trimmed(),
                                     buttons.isEmpty() ? RequestButtonRole::primary : RequestButtonRole::option);
    }
    if (buttons.isEmpty())
        typed =
            RequestTyped{Contract::word(QStringLiteral("orTellIt")), Contract::word(QStringLiteral("sendAnswer")), 0};
    return buttons;
}

QList<RequestButton> eventSourceApprovalButtons(const ActionRequiredItem &event, bool sendsMessage) {
    QList<RequestButton> candidates;
    bool once = false;
    bool no = false;
    for (const ActionWidgetOption &option : event.config.options) {
        const QString label = option.label.trimmed();
        if (label.isEmpty() || (option.value != QLatin1String("once") && option.value != QLatin1String("run") &&
                                option.value != QLatin1String("no")))
            continue;
        once = once || option.value == QLatin1String("once");
        no = no || option.value == QLatin1String("no");
        candidates << eventSourceButton(option.value, label,
                                        option.value == QLatin1String("once") ? RequestButtonRole::primary
                                        : option.value == QLatin1String("no") ? RequestButtonRole::decline
                                                                              : RequestButtonRole::quiet);
    }
    if (!once || !no)
        return RequestModel::yesNo(eventSourceWords(sendsMessage ? QStringLiteral("send") : QStringLiteral("generic")),
                                   QStringLiteral("no"), QStringLiteral("once"));
    const QString key = RequestFrom::cardKindOf(eventSourceText(event.config.approvalKind), event.title);
    const std::optional<CardWords> words =
        key.isEmpty() || key == QLatin1String("publish") ? std::nullopt : Contract::cardWords(key);
    static const QStringList yesLike{QStringLiteral("publish"), QStringLiteral("approve"), QStringLiteral("yes"),
                                     QStringLiteral("ok"),      QStringLiteral("allow"),   QStringLiteral("confirm")};
    static const QStringList noLike{QStringLiteral("not yet"), QStringLiteral("no"),   QStringLiteral("reject"),
                                    QStringLiteral("decline"), QStringLiteral("deny"), QStringLiteral("cancel")};
    QList<RequestButton> out;
    for (RequestButtonRole role : {RequestButtonRole::primary, RequestButtonRole::decline, RequestButtonRole::quiet}) {
        for (RequestButton button : candidates) {
            if (button.role != role)
                continue;
            if (words && button.value == QLatin1String("once") && yesLike.contains(button.label.toLower()))
                button.label = words->yes;
            else if (words && button.value == QLatin1String("no") && noLike.contains(button.label.toLower()))
                button.label = words->no;
            out << button;
        }
    }
    return out;
}

} // namespace

bool RequestFrom::isGate(const ActionRequiredItem &event) {
    return event.reviewId.toLower().startsWith(QLatin1String("gate-")) || event.config.approvalKind.has_value();
}

RequestKind RequestFrom::eventKind(const ActionRequiredItem &event) {
    if (isGate(event))
        return RequestKind::approval;
    switch (event.widgetType) {
    case ActionWidgetType::buttons:
    case ActionWidgetType::mcq:
    case ActionWidgetType::textInput:
    case ActionWidgetType::rating:
    case ActionWidgetType::info:
        return RequestKind::question;
    case ActionWidgetType::interactionApproval:
        return RequestKind::approval;
    case ActionWidgetType::approval:
    case ActionWidgetType::mediaPreview:
    case ActionWidgetType::contentSuggestion:
        break;
    }
    return event.reviewId.toLower().startsWith(QLatin1String("intr-")) ? RequestKind::approval : RequestKind::review;
}

QString RequestFrom::interaction(const ActionRequiredItem &event) {
    if (event.widgetType != ActionWidgetType::interactionApproval &&
        !event.reviewId.toLower().startsWith(QLatin1String("intr-")))
        return {};
    const QString type = eventSourceText(event.config.interactionType).toLower();
    return type.isEmpty() ? QStringLiteral("default") : type;
}

QString RequestFrom::eventQuestion(const ActionRequiredItem &event, RequestKind kind,
                                   const std::optional<QVariantMap> &draft) {
    QString title = event.title.trimmed();
    if (title == eventSourceDefaultTitle())
        title.clear();
    const QString body = event.body.trimmed();
    const QString description = event.description.trimmed();
    const auto firstOf = [](std::initializer_list<QString> texts, const QString &fallback) {
        for (const QString &text : texts) {
            if (!text.isEmpty())
                return text;
        }
        return fallback;
    };
    const QString id = event.reviewId.toLower();
    switch (kind) {
    case RequestKind::approval: {
        if (const QString type = interaction(event); !type.isEmpty()) {
            const QString question = Contract::question(QStringLiteral("interaction"), type);
            return !question.isEmpty() ? question
                                       : Contract::question(QStringLiteral("interaction"), QStringLiteral("default"));
        }
        return firstOf({title, body, description},
                       Contract::question(QStringLiteral("device"), QStringLiteral("fallback")));
    }
    case RequestKind::review:
        if (event.widgetType == ActionWidgetType::contentSuggestion || id.startsWith(QLatin1String("idea-"))) {
            const bool storyboard = eventSourceText(event.config.stage).toLower() == QLatin1String("storyboarding");
            return Contract::reviewQuestion(storyboard ? QStringLiteral("storyboard") : QStringLiteral("idea"));
        }
        if (id.startsWith(QLatin1String("draft-"))) {
            const QString platforms = eventSourcePlatforms(event, draft);
            return platforms.isEmpty()
                       ? Contract::reviewQuestion(QStringLiteral("postNoPlatform"))
                       : Contract::reviewQuestion(QStringLiteral("post"), {{QStringLiteral("platforms"), platforms}});
        }
        if (id.startsWith(QLatin1String("story-")) || id.startsWith(QLatin1String("jou-")))
            return Contract::reviewQuestion(QStringLiteral("journal"));
        return Contract::reviewQuestion(QStringLiteral("work"));
    case RequestKind::question:
    case RequestKind::problem:
        break;
    }
    return firstOf({title, description, body},
                   Contract::question(QStringLiteral("question"), QStringLiteral("fallback")));
}

RequestModel RequestFrom::event(const ActionRequiredItem &event, const RequestEventInput &input) {
    const RequestKind kind = eventKind(event);
    const QString type = interaction(event);
    const bool interacts = kind == RequestKind::approval && !type.isEmpty();
    const QString title = event.title.trimmed();
    const QString description = event.description.trimmed();
    const QString body = event.body.trimmed();
    const QString lead = !description.isEmpty() ? description : body;
    const bool sendsMessage =
        kind == RequestKind::approval && eventSourceText(event.config.approvalKind) == QLatin1String("whatsapp_send");
    const ActionWidgetConfig &config = event.config;

    RequestModel model;
    if (sendsMessage) {
        // The message's own words, as edited by the person, go out only with Send.
        RequestWords words;
        words.text = input.words ? *input.words : WhatsAppSendWords::text(event);
        words.label = QStringLiteral("Message");
        words.lead = WhatsAppSendWords::heading(event);
        QStringList note;
        if (const QString attachment = WhatsAppSendWords::attachment(event); !attachment.isEmpty())
            note << attachment;
        note << QStringLiteral("Edit the message if you like. It goes only when you tap Send.");
        words.note = note.join(QStringLiteral(" · "));
        words.maxLength = 1500;
        words.minLines = 3;
        model.things << words;
    } else if (interacts) {
        if (!lead.isEmpty())
            model.things << RequestText{lead, false};
        if (const QString preview = eventSourceText(config.postContentPreview); !preview.isEmpty())
            model.things << RequestNote{preview};
    } else if (!lead.isEmpty() && lead != title) {
        model.things << RequestText{lead, false};
    }
    if (kind == RequestKind::approval) {
        const std::optional<QString> mediaType = config.mediaType ? config.mediaType : config.contentType;
        if (const auto preview =
                ApprovalPreview::eventPreviewOf(config.draftText.value_or(QString()), mediaType, event.mediaUrl(),
                                                event.thumbnailUrl(), eventSourceText(config.tool)))
            model.things << preview->things(QString());
    }
    if (!body.isEmpty() && body != title && body != lead && !sendsMessage)
        model.things << RequestText{body, false};

    if (interacts) {
        model.buttons = RequestModel::yesNo(eventSourceWords(Contract::interactionCardKey(type)),
                                            QStringLiteral("reject"), QStringLiteral("approve"));
    } else if (kind == RequestKind::approval) {
        model.buttons = eventSourceApprovalButtons(event, sendsMessage);
    } else {
        model.buttons = eventSourceQuestionButtons(event, input.selected, model.typed);
    }
    // The address is only carried: whoever handles the press opens it, after its checks.
    if (const QString editorUrl = eventSourceText(config.editorUrl); !editorUrl.isEmpty()) {
        RequestButton work =
            eventSourceButton(QStringLiteral("open-work"),
                              input.openLabel ? *input.openLabel : Contract::word(QStringLiteral("openTheBoard")),
                              RequestButtonRole::quiet);
        work.link = editorUrl;
        model.buttons << work;
    }

    const QString status = event.status.trimmed();
    const bool open = status == QLatin1String("pending") || status == QLatin1String("generating");
    model.state = !input.error.isEmpty() ? RequestState::undelivered
                  : open                 ? RequestState::waiting
                                         : RequestState::elsewhere;
    model.id = event.eventId;
    model.kind = kind;
    model.title = contractTitle(eventQuestion(event, kind, input.draft));
    model.asker = event.avatarName.trimmed();
    if (event.createdAt)
        model.askedAt = LoopTime::fromDateTime(*event.createdAt);
    model.error = !input.error.isEmpty() ? input.error : open ? QString() : event.lastError;
    if (StandingPermissionCards::isCard(event))
        model.holdNote = QString();
    model.source = RequestSource::event;
    model.targetId = event.eventId;
    model.eventId = event.eventId;
    model.conversationId = eventSourceText(config.conversationId);
    return model.fitTitle();
}

bool RequestFrom::closedAsStopped(const QVariantMap &record) {
    const QString status = eventSourceAskText(record, QStringLiteral("status"));
    QString reason = eventSourceAskText(record, QStringLiteral("closedReason"));
    if (reason.isEmpty())
        reason = eventSourceAskText(record, QStringLiteral("closed_reason"));
    return status == QLatin1String("stopped") ||
           (reason == QLatin1String("stopped") &&
            (status == QLatin1String("expired") || status == QLatin1String("cancelled") ||
             status == QLatin1String("withdrawn")));
}

std::chrono::seconds RequestFrom::deviceAskLapse() {
    const qint64 seconds = Contract::limit(QStringLiteral("deviceAskLapseSeconds"), 300);
    return std::chrono::seconds(seconds > 0 ? seconds : 300);
}

std::optional<LoopTime> RequestFrom::askTime(const QVariant &value, AskTimes times) {
    if (times == AskTimes::storedOnly)
        return value.typeId() == QMetaType::QDateTime ? LoopTime::fromDateTime(value.toDateTime()) : std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return LoopTime::fromMilliseconds(value.toLongLong());
    case QMetaType::Double: {
        const double ms = value.toDouble();
        if (!std::isfinite(ms) || ms != std::floor(ms))
            return std::nullopt;
        return LoopTime::fromMilliseconds(static_cast<qint64>(ms));
    }
    default:
        return LoopTime::read(value);
    }
}

std::optional<ApprovalCardAnswer> RequestFrom::deviceOutcome(const QVariantMap &ask, const LoopTime &now,
                                                             AskTimes times) {
    if (closedAsStopped(ask))
        return ApprovalCardAnswer::stopped;
    const QString status = eventSourceAskText(ask, QStringLiteral("status"));
    if (status == QLatin1String("approved"))
        return ApprovalCardAnswer::allowed;
    if (status == QLatin1String("denied"))
        return ApprovalCardAnswer::denied;
    if (status == QLatin1String("expired"))
        return ApprovalCardAnswer::lapsed;
    const std::optional<LoopTime> created = askTime(ask.value(QStringLiteral("createdAt")), times);
    if (created && now >= created->addSeconds(deviceAskLapse().count()))
        return ApprovalCardAnswer::lapsed;
    return std::nullopt;
}

std::optional<QString> RequestFrom::requesterLabel(const QVariant &requester) {
    if (requester.typeId() != QMetaType::QVariantMap || requester.toMap().isEmpty())
        return std::nullopt;
    const QVariantMap map = requester.toMap();
    QString label = eventSourceAskText(map, QStringLiteral("label"));
    if (label.isEmpty())
        label = eventSourceAskText(map, QStringLiteral("kind"));
    return label.isEmpty() ? QStringLiteral("another device") : QStringLiteral("your ") + label;
}

RequestModel RequestFrom::deviceAsk(const QVariantMap &ask, const LoopTime &now) {
    return deviceFields(deviceParts(ask, now));
}

RequestDeviceParts RequestFrom::deviceParts(const QVariantMap &ask, const LoopTime &now, AskTimes times) {
    RequestDeviceParts parts;
    parts.outcome = deviceOutcome(ask, now, times);
    parts.id = eventSourceAskText(ask, QStringLiteral("id"));
    parts.action = eventSourceAskText(ask, QStringLiteral("action"));
    parts.detail = eventSourceAskText(ask, QStringLiteral("detail"));
    parts.url = eventSourceAskText(ask, QStringLiteral("url"));
    parts.what = eventSourceAskText(ask, QStringLiteral("what"));
    parts.target = eventSourceAskText(ask, QStringLiteral("target"));
    parts.reason = eventSourceAskText(ask, QStringLiteral("reason"));
    parts.rememberLabel = eventSourcePresent(eventSourceAskText(ask, QStringLiteral("rememberLabel")));
    parts.rememberNote = eventSourcePresent(eventSourceAskText(ask, QStringLiteral("rememberNote")));
    parts.agentName = eventSourcePresent(eventSourceAskText(ask, QStringLiteral("agentName")));
    const QVariant attended = ask.value(QStringLiteral("attended"));
    parts.attended = !(attended.typeId() == QMetaType::Bool && !attended.toBool());
    parts.requesterLabel = requesterLabel(ask.value(QStringLiteral("requester")));
    parts.createdAt = askTime(ask.value(QStringLiteral("createdAt")), times);
    if (parts.outcome != ApprovalCardAnswer::lapsed)
        parts.decidedAt = askTime(ask.value(QStringLiteral("decidedAt")), times);
    parts.conversationId = eventSourceAskText(ask, QStringLiteral("conversationId"));
    return parts;
}

RequestModel RequestFrom::deviceFields(const RequestDeviceParts &parts) {
    ApprovalAsker asker;
    asker.agentName = parts.agentName;
    asker.attended = parts.attended;
    asker.reason = parts.reason;
    asker.requesterLabel = parts.requesterLabel;
    const ApprovalWords words = ApprovalWords::of(parts.action, parts.target, parts.what, asker);
    const bool here = eventSourceOnThisComputer(parts.url);
    const QString place = eventSourcePlace(parts.url);

    RequestModel model;
    if (!words.body.isEmpty())
        model.things << RequestText{words.body, false};
    if (parts.what.isEmpty()) {
        const QString detail = !parts.detail.trimmed().isEmpty() ? parts.detail.trimmed() : parts.action.trimmed();
        if (!detail.isEmpty())
            model.things << RequestText{detail, false};
    } else if (const QString target = parts.target.trimmed(); !target.isEmpty()) {
        model.things << RequestCommand{target};
    }
    static const QStringList placeless{QStringLiteral("shell://"), QStringLiteral("code://"),
                                       QStringLiteral("device://"), QStringLiteral("install://")};
    const bool showsPlace = std::none_of(placeless.cbegin(), placeless.cend(),
                                         [&parts](const QString &scheme) { return parts.url.startsWith(scheme); });
    if (showsPlace && !place.isEmpty())
        model.things << (here ? RequestPlace{QStringLiteral("in ") + place + QStringLiteral(", on this computer"), true}
                              : RequestPlace{place, false});
    if (parts.rememberLabel) {
        const QString note = parts.rememberNote.value_or(QString()).trimmed();
        model.things << RequestNote{!note.isEmpty()
                                        ? QStringLiteral("\"Always\" covers ") + note +
                                              QStringLiteral(" and what is in it. You can take it back in settings.")
                                        : QStringLiteral("You can take \"always\" back in settings.")};
    }

    model.buttons << eventSourceButton(QStringLiteral("allow"), words.yes, RequestButtonRole::primary)
                  << eventSourceButton(QStringLiteral("deny"), words.no, RequestButtonRole::decline);
    if (parts.rememberLabel)
        model.buttons << eventSourceButton(QStringLiteral("always"), *parts.rememberLabel, RequestButtonRole::quiet);

    switch (parts.outcome.value_or(ApprovalCardAnswer::allowed)) {
    case ApprovalCardAnswer::allowed:
    case ApprovalCardAnswer::denied:
        model.state = parts.outcome ? RequestState::answered : RequestState::waiting;
        break;
    case ApprovalCardAnswer::lapsed:
        model.state = RequestState::lapsed;
        break;
    case ApprovalCardAnswer::stopped:
        model.state = RequestState::stopped;
        break;
    }
    model.id = parts.id;
    model.kind = RequestKind::approval;
    model.title = words.title;
    model.asker = parts.agentName.value_or(QString()).trimmed();
    model.askedAt = parts.createdAt;
    if (parts.createdAt)
        model.lapsesAt = parts.createdAt->addSeconds(deviceAskLapse().count());
    model.reason = words.reasonLine;
    if (parts.outcome == ApprovalCardAnswer::allowed)
        model.answer = words.yes;
    else if (parts.outcome == ApprovalCardAnswer::denied)
        model.answer = words.no;
    model.answeredAt = parts.decidedAt;
    if (eventSourcePausesTheBrowser(parts.url))
        model.holdNote = QStringLiteral("The browser is paused until you answer.");
    model.source = RequestSource::device;
    model.targetId = parts.id;
    model.conversationId = parts.conversationId;
    return model;
}

std::optional<QString> ComputerAsks::runCardId(const QVariantMap &ask) {
    static const QRegularExpression runChat(QStringLiteral("^chat_run_(lp_[A-Za-z0-9_-]+?)(?:_\\d{8}T\\d{4})?$"));
    QString conversation = ask.value(QStringLiteral("conversationId")).toString().trimmed();
    if (conversation.startsWith(QLatin1String("c_legacy_")))
        conversation = conversation.mid(9);
    const QRegularExpressionMatch match = runChat.match(conversation);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

} // namespace qm
