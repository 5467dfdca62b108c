#include "features/requests/request_model.h"

#include "common/text/time_text.h"
#include "features/loops/model/activity_contract.h"
#include "features/loops/model/time/card_time.h"
#include "utils/code_points.h"

#include <QRegularExpression>
#include <QVariantList>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

constexpr qsizetype kRequestTitleMax = 140;
constexpr qsizetype kRequestAnswerLabelMax = 32;
constexpr double kRequestDefaultHeight = 800;
constexpr double kRequestCardMargin = 16;
constexpr double kRequestCardChrome = 230;
constexpr double kRequestTightBody = 72;
constexpr double kRequestDefaultPaneShare = 0.4;
constexpr int kRequestDefaultRowOptions = 2;
constexpr int kRequestDefaultPreviewLines = 6;

QString requestTimeText(const std::optional<LoopTime> &time) { return time ? time->text() : QString(); }

QVariant requestOptionalText(const std::optional<QString> &text) { return text ? QVariant(*text) : QVariant(); }

// Half away from zero.
qint64 requestRounded(double value) { return static_cast<qint64>(std::round(value)); }

} // namespace

QString requestKindName(RequestKind kind) {
    switch (kind) {
    case RequestKind::approval:
        return QStringLiteral("approval");
    case RequestKind::question:
        return QStringLiteral("question");
    case RequestKind::review:
        return QStringLiteral("review");
    case RequestKind::problem:
        break;
    }
    return QStringLiteral("problem");
}

QString requestStateName(RequestState state) {
    switch (state) {
    case RequestState::waiting:
        return QStringLiteral("waiting");
    case RequestState::sending:
        return QStringLiteral("sending");
    case RequestState::answered:
        return QStringLiteral("answered");
    case RequestState::elsewhere:
        return QStringLiteral("elsewhere");
    case RequestState::lapsed:
        return QStringLiteral("lapsed");
    case RequestState::undelivered:
        return QStringLiteral("undelivered");
    case RequestState::stopped:
        break;
    }
    return QStringLiteral("stopped");
}

QString requestSizeName(RequestSize size) {
    switch (size) {
    case RequestSize::full:
        return QStringLiteral("full");
    case RequestSize::row:
        return QStringLiteral("row");
    case RequestSize::line:
        break;
    }
    return QStringLiteral("line");
}

QString requestButtonRoleName(RequestButtonRole role) {
    switch (role) {
    case RequestButtonRole::primary:
        return QStringLiteral("primary");
    case RequestButtonRole::decline:
        return QStringLiteral("decline");
    case RequestButtonRole::option:
        return QStringLiteral("option");
    case RequestButtonRole::quiet:
        break;
    }
    return QStringLiteral("quiet");
}

QString requestSourceName(RequestSource source) {
    switch (source) {
    case RequestSource::event:
        return QStringLiteral("event");
    case RequestSource::device:
        return QStringLiteral("device");
    case RequestSource::run:
        return QStringLiteral("run");
    case RequestSource::gate:
        return QStringLiteral("gate");
    case RequestSource::other:
        break;
    }
    return QStringLiteral("other");
}

QString requestKindLabel(RequestKind kind) { return ActivityContract::requestKind(requestKindName(kind)); }

RequestKind requestKindOf(const Loop &card) {
    if (card.runWasInterrupted() || card.runStatus() == QLatin1String("failed") || card.runWaitsForEditorWindow())
        return RequestKind::problem;
    const QVariantMap &run = card.runMap();
    const QString reason = run.value(QStringLiteral("needs_reason")).toString();
    static const QStringList problemReasons{QStringLiteral("failure"), QStringLiteral("interrupted"),
                                            QStringLiteral("unclaimed"), QStringLiteral("editor_stranded")};
    if (problemReasons.contains(reason))
        return RequestKind::problem;
    if (reason == QLatin1String("budget") || reason == QLatin1String("credits"))
        return RequestKind::approval;
    const QVariant payload = run.value(QStringLiteral("review_payload"));
    if (payload.typeId() == QMetaType::QVariantMap &&
        !payload.toMap().value(QStringLiteral("flow")).toString().isEmpty())
        return RequestKind::review;
    const QVariant postCard = run.value(QStringLiteral("post_card"));
    if (postCard.typeId() == QMetaType::Bool && postCard.toBool())
        return RequestKind::review;
    const QString approvalKind = card.approvalKind();
    if (approvalKind == QLatin1String("draft") || approvalKind == QLatin1String("story") ||
        approvalKind == QLatin1String("idea"))
        return RequestKind::review;
    if (approvalKind == QLatin1String("question"))
        return RequestKind::question;
    if (approvalKind == QLatin1String("gate") || approvalKind == QLatin1String("intr"))
        return RequestKind::approval;
    if (run.value(QStringLiteral("needs_kind")).toString() == QLatin1String("approval"))
        return RequestKind::approval;
    return RequestKind::question;
}

QVariantMap RequestButton::toMap() const {
    return {{QStringLiteral("value"), value},
            {QStringLiteral("label"), label},
            {QStringLiteral("role"), requestButtonRoleName(role)},
            {QStringLiteral("link"), requestOptionalText(link)},
            {QStringLiteral("disabled"), disabled},
            {QStringLiteral("ownWords"), ownWords}};
}

QVariantMap RequestTyped::toMap() const {
    return {{QStringLiteral("hint"), hint},
            {QStringLiteral("sendLabel"), sendLabel},
            {QStringLiteral("maxLength"), maxLength}};
}

QString ReviewMediaItem::toString() const {
    return QStringLiteral("ReviewMediaItem(") + kind + QStringLiteral(", ") + label + QStringLiteral(")");
}

QVariantMap ReviewMediaItem::toMap() const {
    return {{QStringLiteral("kind"), kind},
            {QStringLiteral("url"), url},
            {QStringLiteral("label"), label},
            {QStringLiteral("poster"), poster}};
}

QString requestThingText(const RequestThing &thing) {
    return std::visit([](const auto &part) { return part.text; }, thing);
}

QVariantMap requestThingMap(const RequestThing &thing) {
    if (const auto *text = std::get_if<RequestText>(&thing))
        return {{QStringLiteral("type"), QStringLiteral("text")},
                {QStringLiteral("text"), text->text},
                {QStringLiteral("mono"), text->mono}};
    if (const auto *note = std::get_if<RequestNote>(&thing))
        return {{QStringLiteral("type"), QStringLiteral("note")}, {QStringLiteral("text"), note->text}};
    if (const auto *place = std::get_if<RequestPlace>(&thing))
        return {{QStringLiteral("type"), QStringLiteral("place")},
                {QStringLiteral("text"), place->text},
                {QStringLiteral("onThisComputer"), place->onThisComputer}};
    if (const auto *command = std::get_if<RequestCommand>(&thing))
        return {{QStringLiteral("type"), QStringLiteral("command")}, {QStringLiteral("text"), command->text}};
    if (const auto *media = std::get_if<RequestMedia>(&thing)) {
        QVariantList items;
        for (const auto &item : media->items)
            items.append(item.toMap());
        return {{QStringLiteral("type"), QStringLiteral("media")},
                {QStringLiteral("text"), media->text},
                {QStringLiteral("items"), items}};
    }
    const auto &words = std::get<RequestWords>(thing);
    return {{QStringLiteral("type"), QStringLiteral("words")},
            {QStringLiteral("text"), words.text},
            {QStringLiteral("label"), words.label},
            {QStringLiteral("lead"), words.lead},
            {QStringLiteral("note"), words.note},
            {QStringLiteral("maxLength"), words.maxLength},
            {QStringLiteral("mono"), words.mono},
            {QStringLiteral("minLines"), words.minLines},
            {QStringLiteral("readOnly"), words.readOnly}};
}

QString requestAnswerWords(const QString &answer) {
    if (codePointCount(answer) <= kRequestAnswerLabelMax)
        return answer;
    QString cut = firstCodePoints(answer, kRequestAnswerLabelMax);
    while (!cut.isEmpty() && cut.back().isSpace())
        cut.chop(1);
    return cut + QStringLiteral("…");
}

RequestModel RequestModel::copyWith(const RequestChange &change) const {
    RequestModel copy = *this;
    if (change.state)
        copy.state = *change.state;
    if (change.title)
        copy.title = *change.title;
    if (change.askedAt)
        copy.askedAt = change.askedAt;
    if (change.things)
        copy.things = *change.things;
    if (change.buttons)
        copy.buttons = *change.buttons;
    if (change.typed)
        copy.typed = change.typed;
    if (change.answer)
        copy.answer = *change.answer;
    if (change.answeredAt)
        copy.answeredAt = change.answeredAt;
    if (change.sending)
        copy.sending = *change.sending;
    return copy;
}

bool RequestModel::settled() const {
    return state == RequestState::answered || state == RequestState::elsewhere || state == RequestState::lapsed ||
           state == RequestState::stopped;
}

bool RequestModel::headlineFromBody() const {
    if (things.isEmpty() || title != requestKindLabel(kind))
        return false;
    const auto *first = std::get_if<RequestText>(&things.first());
    return first && !first->text.trimmed().isEmpty();
}

QString RequestModel::headline() const {
    return headlineFromBody() ? std::get<RequestText>(things.first()).text.trimmed() : title;
}

QList<RequestThing> RequestModel::bodyThings() const { return headlineFromBody() ? things.mid(1) : things; }

RequestModel RequestModel::fitTitle() const {
    const QString trimmed = title.trimmed();
    const bool broken = trimmed.contains(QLatin1Char('\n')) || trimmed.contains(QLatin1Char('\r'));
    if (!broken && codePointCount(trimmed) <= kRequestTitleMax)
        return *this;
    QList<RequestThing> moved{RequestText{trimmed, false}};
    moved.append(things);
    return copyWith({.title = requestKindLabel(kind), .things = moved});
}

RequestFit RequestModel::fitBody(double availableHeight) {
    const double height =
        std::isfinite(availableHeight) && availableHeight > 0 ? availableHeight : kRequestDefaultHeight;
    RequestFit fit;
    fit.available = std::max(0.0, height - kRequestCardMargin);
    const double share = std::floor(height * bodyMaxPaneShare());
    if (fit.available - kRequestCardChrome >= kRequestTightBody) {
        fit.bodyMax = std::min(share, fit.available - kRequestCardChrome);
        fit.tight = false;
    } else {
        fit.bodyMax = std::min(share, kRequestTightBody);
        fit.tight = true;
    }
    return fit;
}

double RequestModel::bodyMaxPaneShare() {
    const ContractValue &share =
        ActivityContract::table().at(QStringLiteral("limits")).at(QStringLiteral("bodyMaxPaneShare"));
    if (share.isNumber()) {
        const double value = share.toReal();
        if (value > 0 && value < 1)
            return value;
    }
    return kRequestDefaultPaneShare;
}

QString RequestModel::metaLine(const LoopTime &now) const {
    QStringList parts{asker.trimmed()};
    if (askedAt)
        parts.append(requestAgo(*askedAt, now));
    parts.append(lapsesIn(lapsesAt, now));
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

QString RequestModel::requestAgo(const LoopTime &askedAt, const LoopTime &now) {
    const qint64 minutes = std::max<qint64>(0, askedAt.microsecondsTo(now) / 60'000'000);
    return *shortAgo(minutes * 60, {.justNow = QStringLiteral("just now"), .weeks = true});
}

QString RequestModel::lapsesIn(const std::optional<LoopTime> &lapsesAt, const LoopTime &now) {
    if (!lapsesAt)
        return {};
    const qint64 seconds = now.microsecondsTo(*lapsesAt) / 1'000'000;
    const qint64 minutes = seconds > 0 ? (seconds + 59) / 60 : -((-seconds) / 60);
    if (minutes <= 0)
        return {};
    QString reading;
    if (minutes < 60)
        reading = QStringLiteral("%1 min").arg(minutes);
    else if (minutes < 2880)
        reading = QStringLiteral("%1 h").arg(requestRounded(minutes / 60.0));
    else
        reading = QStringLiteral("%1 days").arg(requestRounded(minutes / 1440.0));
    return ActivityContract::say(QStringLiteral("lapsesIn"), {{QStringLiteral("time"), reading}});
}

bool RequestModel::hasLapsed(const std::optional<LoopTime> &lapsesAt, const LoopTime &now) {
    return lapsesAt && !(*lapsesAt > now);
}

QString RequestModel::stoppedWord() {
    const QString label = ActivityContract::status(QStringLiteral("stopped")).trimmed();
    return label.isEmpty() ? QStringLiteral("Stopped") : label;
}

QString RequestModel::settledLine() const {
    static const QRegularExpression trailing(QStringLiteral("[?.!\\s]+$"));
    QString lead = title.trimmed();
    lead.remove(trailing);
    QString words;
    switch (state) {
    case RequestState::answered:
        if (answer.isEmpty())
            break;
        if (answeredAt)
            words = ActivityContract::say(
                QStringLiteral("answeredAt"),
                {{QStringLiteral("answer"), answer}, {QStringLiteral("time"), CardTime::clock(*answeredAt)}});
        else
            words = ActivityContract::say(QStringLiteral("answered"), {{QStringLiteral("answer"), answer}});
        break;
    case RequestState::elsewhere:
        words = ActivityContract::word(QStringLiteral("answeredElsewhere"));
        break;
    case RequestState::lapsed:
        words = ActivityContract::word(QStringLiteral("lapsed"));
        break;
    case RequestState::stopped:
        words = stoppedWord();
        break;
    default:
        break;
    }
    QString line =
        !lead.isEmpty() && !words.isEmpty() ? lead + QStringLiteral(": ") + words : (lead.isEmpty() ? words : lead);
    // A settled request is one line, whatever breaks its title or a typed answer holds.
    static const QRegularExpression lineBreaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    return line.replace(lineBreaks, QStringLiteral(" "));
}

QString RequestModel::answeredLabel(const QString &value) const {
    for (const auto &button : buttons) {
        if (button.value == value)
            return button.label;
    }
    return requestAnswerWords(value);
}

QList<RequestButton> RequestModel::rowButtons() const {
    const auto open = [](const QString &wordKey) {
        return RequestButton{QStringLiteral("open"), ActivityContract::word(wordKey), RequestButtonRole::primary};
    };
    if (kind == RequestKind::review)
        return {open(QStringLiteral("review"))};
    const qint64 limit = ActivityContract::limit(QStringLiteral("rowOptionsMax"));
    const qint64 most = limit > 0 ? limit : kRequestDefaultRowOptions;
    QList<RequestButton> shown;
    for (const auto &button : buttons) {
        if (button.role != RequestButtonRole::quiet)
            shown.append(button);
    }
    if (!shown.isEmpty() && shown.size() <= most)
        return shown;
    return {open(kind == RequestKind::question ? QStringLiteral("answer") : QStringLiteral("review"))};
}

QString RequestModel::rowQuote() const {
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r|\\n"));
    for (const auto &thing : bodyThings()) {
        for (const QString &line : requestThingText(thing).split(lineBreak)) {
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty())
                return trimmed;
        }
    }
    return reason.trimmed();
}

QList<RequestButton> RequestModel::yesNo(const CardWords &words, const QString &noValue, const QString &yesValue) {
    return {RequestButton{yesValue, words.yes, RequestButtonRole::primary},
            RequestButton{noValue, words.no, RequestButtonRole::decline}};
}

int RequestModel::commandPreviewLines() {
    const qint64 limit = ActivityContract::limit(QStringLiteral("commandPreviewLines"));
    return limit > 0 ? static_cast<int>(limit) : kRequestDefaultPreviewLines;
}

CommandView RequestModel::commandView(const QString &command, bool showAll) {
    QString text = command;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    const int limit = commandPreviewLines();
    CommandView view;
    view.isLong = lines.size() > limit;
    view.lines = !view.isLong || showAll ? lines : lines.mid(0, limit);
    if (view.isLong)
        view.toggleLabel = showAll ? ActivityContract::word(QStringLiteral("showLess"))
                                   : ActivityContract::say(QStringLiteral("showAll"),
                                                           {{QStringLiteral("n"), QString::number(lines.size())}});
    return view;
}

QVariantMap RequestModel::toMap(const LoopTime &now) const {
    const auto thingMaps = [](const QList<RequestThing> &parts) {
        QVariantList maps;
        for (const auto &part : parts)
            maps.append(requestThingMap(part));
        return maps;
    };
    const auto buttonMaps = [](const QList<RequestButton> &list) {
        QVariantList maps;
        for (const auto &button : list)
            maps.append(button.toMap());
        return maps;
    };
    return {{QStringLiteral("id"), id},
            {QStringLiteral("kind"), requestKindName(kind)},
            {QStringLiteral("kindLabel"), requestKindLabel(kind)},
            {QStringLiteral("state"), requestStateName(state)},
            {QStringLiteral("title"), title},
            {QStringLiteral("asker"), asker},
            {QStringLiteral("askedAt"), requestTimeText(askedAt)},
            {QStringLiteral("lapsesAt"), requestTimeText(lapsesAt)},
            {QStringLiteral("reason"), reason},
            {QStringLiteral("things"), thingMaps(things)},
            {QStringLiteral("buttons"), buttonMaps(buttons)},
            {QStringLiteral("typed"), typed ? QVariant(typed->toMap()) : QVariant()},
            {QStringLiteral("answer"), answer},
            {QStringLiteral("answeredAt"), requestTimeText(answeredAt)},
            {QStringLiteral("answerQuote"), answerQuote},
            {QStringLiteral("error"), error},
            {QStringLiteral("notice"), notice},
            {QStringLiteral("sending"), sending},
            {QStringLiteral("holdNote"), requestOptionalText(holdNote)},
            {QStringLiteral("source"), requestSourceName(source)},
            {QStringLiteral("targetId"), targetId},
            {QStringLiteral("eventId"), eventId},
            {QStringLiteral("conversationId"), conversationId},
            {QStringLiteral("questionId"), questionId},
            {QStringLiteral("settled"), settled()},
            {QStringLiteral("headline"), headline()},
            {QStringLiteral("headlineFromBody"), headlineFromBody()},
            {QStringLiteral("bodyThings"), thingMaps(bodyThings())},
            {QStringLiteral("rowButtons"), buttonMaps(rowButtons())},
            {QStringLiteral("rowQuote"), rowQuote()},
            {QStringLiteral("settledLine"), settledLine()},
            {QStringLiteral("metaLine"), metaLine(now)}};
}

} // namespace qm
