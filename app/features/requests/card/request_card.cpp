#include "features/requests/card/request_card.h"

#include "features/loops/model/activity_contract.h"
#include "features/loops/model/time/activity_clock.h"
#include "foundation/async.h"
#include "foundation/clock.h"

#include <QFont>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <exception>

namespace qm {

namespace {

constexpr qreal kCardMediaLess = 28;
constexpr qreal kCardMediaMin = 120;
constexpr qreal kCardMediaMax = 520;
constexpr qreal kCardDetailMin = 72;
constexpr qreal kCardDetailMax = 260;
constexpr qreal kCardButtonPadding = 34;
constexpr qreal kCardButtonGap = 8;
constexpr qreal kCardSendRoom = 120;
constexpr qreal kCardFaceInset = 50;
constexpr qreal kCardMetaRoomMin = 64;
constexpr qreal kCardControlsLess = 72;

QString cardKindIcon(RequestKind kind) {
    switch (kind) {
    case RequestKind::approval:
        return QStringLiteral("shield");
    case RequestKind::question:
        return QStringLiteral("question");
    case RequestKind::review:
        return QStringLiteral("eye");
    case RequestKind::problem:
        return QStringLiteral("alert");
    }
    return QStringLiteral("question");
}

QString cardButtonKind(RequestButtonRole role) {
    switch (role) {
    case RequestButtonRole::primary:
        return QStringLiteral("primary");
    case RequestButtonRole::quiet:
        return QStringLiteral("text");
    case RequestButtonRole::decline:
    case RequestButtonRole::option:
        break;
    }
    return QStringLiteral("secondary");
}

bool cardHasLink(const RequestButton &button) { return button.link && !button.link->isEmpty(); }

bool cardHasEditableWords(const RequestModel &request) {
    return std::any_of(request.things.cbegin(), request.things.cend(), [](const RequestThing &thing) {
        const auto *words = std::get_if<RequestWords>(&thing);
        return words && !words->readOnly;
    });
}

// The width of a label as drawn in Urbanist at a pixel size and weight.
qreal cardTextWidth(const QString &text, int pixelSize, QFont::Weight weight) {
    QFont font(QStringLiteral("Urbanist"));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return QFontMetricsF(font).horizontalAdvance(text);
}

} // namespace

RequestCardModel::RequestCardModel(QObject *parent) : QObject(parent), m_tick(new Timer(this)) {
    connect(m_tick, &Timer::timeout, this, &RequestCardModel::onTick);
}

RequestCardModel::~RequestCardModel() = default;

void RequestCardModel::setRequest(const RequestModel &request) {
    const bool newId = !m_request || m_request->id != request.id;
    const bool restart = newId || m_request->lapsesAt != request.lapsesAt || m_request->state != request.state;
    if (newId) {
        m_answering.reset();
        m_words.clear();
        m_typedText.clear();
        m_showAll = false;
        m_expanded = false;
    } else if (request.settled() && (m_answering.busy() || m_answering.failed())) {
        // Settled by its owner: nothing is on its way or undelivered any more.
        m_answering.reset();
    }
    m_request = request;
    if (restart)
        restartTick();
    touch();
}

LoopTime RequestCardModel::measuredAt() const {
    if (m_now.isValid()) {
        if (const std::optional<LoopTime> given = LoopTime::fromDateTime(m_now))
            return *given;
    }
    return ActivityClock::now();
}

void RequestCardModel::setNow(const QDateTime &now) {
    const QDateTime given = now.isValid() ? now : QDateTime();
    if (given.isValid() == m_now.isValid() && (!given.isValid() || given == m_now))
        return;
    m_now = given;
    touch();
}

RequestModel RequestCardModel::effective() const {
    if (!m_request)
        return {};
    RequestModel shown = m_answering.effective(*m_request);
    if (shown.state == RequestState::waiting && RequestModel::hasLapsed(shown.lapsesAt, measuredAt()))
        shown = shown.copyWith({.state = RequestState::lapsed});
    return shown;
}

void RequestCardModel::setSize(RequestSize size) {
    if (size == m_size)
        return;
    m_size = size;
    touch();
}

void RequestCardModel::setSizeName(const QString &name) {
    if (name == QLatin1String("row"))
        setSize(RequestSize::row);
    else if (name == QLatin1String("line"))
        setSize(RequestSize::line);
    else
        setSize(RequestSize::full);
}

void RequestCardModel::setTypedHandler(RequestAnswering::TypedHandler handler) {
    m_onTyped = std::move(handler);
    touch();
}

void RequestCardModel::touch() {
    ++m_revision;
    const QVariantList things{bodyThings(), detailThings()};
    const QVariantList buttons{buttonMaps(), linkButtons(), showTyped(), sizeName()};
    const QVariantList media = mediaItems();
    Q_EMIT changed();
    if (things != m_shownThings) {
        m_shownThings = things;
        Q_EMIT thingsChanged();
    }
    if (buttons != m_shownButtons) {
        m_shownButtons = buttons;
        ++m_buttonsRevision;
        Q_EMIT buttonsChanged();
    }
    if (media != m_shownMedia) {
        m_shownMedia = media;
        Q_EMIT mediaChanged();
    }
}

bool RequestCardModel::ticking() const { return m_tick->isActive(); }

void RequestCardModel::restartTick() {
    m_tick->stop();
    if (m_request && m_request->lapsesAt && !settled())
        m_tick->startPeriodic(kTickMs);
}

void RequestCardModel::onTick() {
    if (settled())
        m_tick->stop();
    touch();
}

QVariantMap RequestCardModel::requestMap() const { return m_request ? effective().toMap(measuredAt()) : QVariantMap(); }

QString RequestCardModel::form() const {
    if (settled())
        return requestSizeName(RequestSize::line);
    return sizeName();
}

QString RequestCardModel::stateName() const { return m_request ? requestStateName(effective().state) : QString(); }

bool RequestCardModel::settled() const { return m_request && effective().settled(); }

QString RequestCardModel::kindLabel() const { return m_request ? requestKindLabel(m_request->kind) : QString(); }

QString RequestCardModel::kindIcon() const { return cardKindIcon(m_request ? m_request->kind : RequestKind::question); }

bool RequestCardModel::kindIsProblem() const { return m_request && m_request->kind == RequestKind::problem; }

QString RequestCardModel::metaLine() const { return m_request ? effective().metaLine(measuredAt()) : QString(); }

QString RequestCardModel::lapseWords() const {
    return m_request ? RequestModel::lapsesIn(m_request->lapsesAt, measuredAt()) : QString();
}

QString RequestCardModel::headline() const { return m_request ? m_request->headline() : QString(); }

bool RequestCardModel::headlineFromBody() const { return m_request && m_request->headlineFromBody(); }

QString RequestCardModel::reason() const { return m_request ? m_request->reason.trimmed() : QString(); }

QString RequestCardModel::wordsAt(int index) const {
    if (const auto found = m_words.constFind(index); found != m_words.constEnd())
        return *found;
    if (m_request && index >= 0 && index < m_request->things.size()) {
        if (const auto *words = std::get_if<RequestWords>(&m_request->things.at(index)))
            return words->text;
    }
    return {};
}

// The parts as the view draws them: "type" and the part's fields (requestThingMap),
// with "index" (the position in the request's things); a command's "text" (the lines
// shown), "isLong", "toggleLabel" and "maxLines" (0: the whole command, scrolling); an
// editable part's "text" from its edit buffer and "editable" (live and not read-only).
// A media part is left out when not live.
QVariantList RequestCardModel::thingMaps(const QList<RequestThing> &things, int offset, bool live) const {
    QVariantList maps;
    const int preview = RequestModel::commandPreviewLines();
    for (int i = 0; i < things.size(); ++i) {
        const RequestThing &thing = things.at(i);
        if (!live && std::holds_alternative<RequestMedia>(thing))
            continue;
        QVariantMap map = requestThingMap(thing);
        const int index = offset + i;
        map.insert(QStringLiteral("index"), index);
        // Another request makes its parts anew, so no edited words of the last one stay
        // in a box that looks the same.
        map.insert(QStringLiteral("requestId"), m_request ? m_request->id : QString());
        if (const auto *command = std::get_if<RequestCommand>(&thing)) {
            const CommandView view = RequestModel::commandView(command->text, m_showAll);
            map.insert(QStringLiteral("text"), view.lines.join(QLatin1Char('\n')));
            map.insert(QStringLiteral("isLong"), view.isLong);
            map.insert(QStringLiteral("toggleLabel"), view.toggleLabel);
            map.insert(QStringLiteral("maxLines"), !view.isLong ? 4 * preview : (m_showAll ? 0 : 2 * preview));
        } else if (const auto *words = std::get_if<RequestWords>(&thing)) {
            // The edit buffer is read by the view (wordsAt) when it makes the part, so
            // typing does not make the parts anew.
            map.insert(QStringLiteral("editable"), live && !words->readOnly);
            map.insert(QStringLiteral("enabled"), !live || !busy());
        } else if (const auto *place = std::get_if<RequestPlace>(&thing)) {
            map.insert(QStringLiteral("icon"),
                       place->onThisComputer ? QStringLiteral("grid") : QStringLiteral("globe"));
        }
        maps.append(map);
    }
    return maps;
}

QVariantList RequestCardModel::bodyThings() const {
    if (!m_request)
        return {};
    return thingMaps(m_request->bodyThings(), m_request->headlineFromBody() ? 1 : 0, true);
}

QString RequestCardModel::rowQuote() const {
    if (!m_request)
        return {};
    const QString quote = m_request->rowQuote();
    return quote == m_request->headline().trimmed() ? QString() : quote;
}

QVariantList RequestCardModel::mediaItems() const {
    QVariantList items;
    if (!m_request)
        return items;
    for (const RequestThing &thing : m_request->things) {
        if (const auto *media = std::get_if<RequestMedia>(&thing)) {
            for (const ReviewMediaItem &item : media->items)
                items.append(item.toMap());
        }
    }
    return items;
}

QString RequestCardModel::lineText() const {
    if (!m_request)
        return {};
    const RequestModel shown = effective();
    return shown.settled() ? shown.settledLine() : shown.title;
}

QString RequestCardModel::lineIcon() const {
    if (!m_request)
        return kindIcon();
    const RequestModel shown = effective();
    if (shown.state == RequestState::answered)
        return QStringLiteral("check");
    if (shown.settled())
        return QStringLiteral("clock");
    return kindIcon();
}

QString RequestCardModel::viewWord() const { return ActivityContract::word(QStringLiteral("view")); }

bool RequestCardModel::hasDetail() const {
    if (!m_request)
        return false;
    return std::any_of(m_request->things.cbegin(), m_request->things.cend(),
                       [](const RequestThing &thing) { return !std::holds_alternative<RequestMedia>(thing); });
}

QString RequestCardModel::answerQuote() const {
    if (!m_request)
        return {};
    const RequestModel shown = effective();
    return shown.settled() ? shown.answerQuote : QString();
}

QVariantList RequestCardModel::detailThings() const {
    return m_request ? thingMaps(m_request->things, 0, false) : QVariantList();
}

QVariantList RequestCardModel::linkButtons() const {
    QVariantList maps;
    if (!m_request)
        return maps;
    const RequestModel shown = effective();
    if (!shown.settled())
        return maps;
    for (const RequestButton &button : shown.buttons) {
        if (cardHasLink(button))
            maps.append(buttonMap(button, shown));
    }
    return maps;
}

QList<RequestButton> RequestCardModel::formButtons() const {
    if (!m_request)
        return {};
    const RequestModel shown = effective();
    if (shown.settled()) {
        QList<RequestButton> links;
        for (const RequestButton &button : shown.buttons) {
            if (cardHasLink(button))
                links.append(button);
        }
        return links;
    }
    if (m_size == RequestSize::row)
        return shown.rowButtons();
    if (m_size == RequestSize::line)
        return {};
    return shown.buttons;
}

QVariantMap RequestCardModel::buttonMap(const RequestButton &button, const RequestModel &shown) const {
    QVariantMap map = button.toMap();
    const bool sendingAny = shown.state == RequestState::sending;
    map.insert(QStringLiteral("kind"), cardButtonKind(button.role));
    map.insert(QStringLiteral("sending"), sendingAny && shown.sending == button.value);
    map.insert(QStringLiteral("enabled"), !sendingAny && !button.disabled);
    return map;
}

QVariantList RequestCardModel::buttonMaps() const {
    QVariantList maps;
    if (!m_request)
        return maps;
    const RequestModel shown = effective();
    for (const RequestButton &button : formButtons())
        maps.append(buttonMap(button, shown));
    return maps;
}

QString RequestCardModel::errorText() const {
    if (!m_request)
        return {};
    const RequestModel shown = effective();
    if (shown.state != RequestState::undelivered)
        return {};
    return shown.error.trimmed().isEmpty() ? ActivityContract::word(QStringLiteral("notDelivered")) : shown.error;
}

QString RequestCardModel::notice() const { return m_request ? m_request->notice.trimmed() : QString(); }

QString RequestCardModel::footerNote() const {
    if (!m_request || m_size != RequestSize::full)
        return {};
    const RequestModel shown = effective();
    if (shown.holdNote)
        return shown.holdNote->trimmed();
    const bool open = shown.state == RequestState::waiting || shown.state == RequestState::undelivered;
    if (shown.kind == RequestKind::approval && open && notice().isEmpty() && !cardHasEditableWords(shown))
        return ActivityContract::word(QStringLiteral("waitsUntilAnswered"));
    return {};
}

bool RequestCardModel::showTyped() const {
    return m_request && m_request->typed && m_onTyped && form() == QLatin1String("full") && notice().isEmpty();
}

QString RequestCardModel::typedHint() const {
    return m_request && m_request->typed ? m_request->typed->hint : QString();
}

QString RequestCardModel::typedSendLabel() const {
    if (!m_request || !m_request->typed)
        return {};
    const QString label = m_request->typed->sendLabel.trimmed();
    return label.isEmpty() ? ActivityContract::word(QStringLiteral("sendAnswer")) : label;
}

int RequestCardModel::typedMaxLength() const {
    return m_request && m_request->typed ? std::max(0, m_request->typed->maxLength) : 0;
}

void RequestCardModel::setTypedText(const QString &text) {
    if (text == m_typedText)
        return;
    m_typedText = text;
    touch();
}

bool RequestCardModel::canSendTyped() const { return showTyped() && !busy() && !m_typedText.trimmed().isEmpty(); }

bool RequestCardModel::sendingTyped() const {
    if (!m_request)
        return false;
    const RequestModel shown = effective();
    return shown.state == RequestState::sending && shown.sending == QLatin1String(RequestAnswering::kTypedKey);
}

QString RequestCardModel::sendKind() const {
    const QList<RequestButton> shown = formButtons();
    const bool primary = std::any_of(shown.cbegin(), shown.cend(), [](const RequestButton &button) {
        return button.role == RequestButtonRole::primary;
    });
    return primary ? QStringLiteral("secondary") : QStringLiteral("primary");
}

void RequestCardModel::press(int buttonIndex) {
    const QList<RequestButton> shown = formButtons();
    if (buttonIndex >= 0 && buttonIndex < shown.size())
        press(shown.at(buttonIndex));
}

void RequestCardModel::pressValue(const QString &value) {
    for (const RequestButton &button : formButtons()) {
        if (button.value == value) {
            press(button);
            return;
        }
    }
}

void RequestCardModel::press(const RequestButton &button) {
    if (!m_request)
        return;
    const RequestModel shown = effective();
    if (shown.state == RequestState::sending || button.disabled)
        return;
    if (button.value == QLatin1String("open")) {
        open();
        return;
    }
    if (cardHasLink(button)) {
        openLink(*button.link);
        return;
    }
    if (button.ownWords) {
        if (showTyped())
            Q_EMIT focusTypedRequested();
        else
            open();
        return;
    }
    if (shown.settled())
        return;
    RequestAnswering::AnswerHandler handler = m_onAnswer;
    if (!handler) {
        handler = [request = *m_request](RequestButton pressed, std::optional<QString> words) {
            return RequestAnswers::send(request, std::move(pressed), std::move(words));
        };
    }
    auto answering = m_answering.press(*m_request, button, std::move(handler));
    spawn(deliver(QPointer<RequestCardModel>(this), std::move(answering)));
}

void RequestCardModel::sendTyped(const QString &text) {
    if (!m_request || !m_onTyped || text.trimmed().isEmpty() || busy() || settled() ||
        effective().state == RequestState::sending)
        return;
    auto answering = m_answering.sendTyped(*m_request, text, m_onTyped);
    spawn(deliver(QPointer<RequestCardModel>(this), std::move(answering)));
}

// Shows the answer as on its way at once, then as given or undelivered when the
// delivery comes back; nothing when the card is gone meanwhile.
QCoro::Task<void> RequestCardModel::deliver(QPointer<RequestCardModel> self, QCoro::Task<bool> answering) {
    if (self)
        self->touch();
    const bool ok = co_await std::move(answering);
    if (self)
        self->delivered(ok);
}

void RequestCardModel::delivered(bool ok) {
    if (ok)
        m_tick->stop();
    touch();
}

void RequestCardModel::setEditedWords(const QString &words) {
    if (!m_request)
        return;
    for (int i = 0; i < m_request->things.size(); ++i) {
        const auto *thing = std::get_if<RequestWords>(&m_request->things.at(i));
        if (thing && !thing->readOnly) {
            setWordsAt(i, words);
            return;
        }
    }
}

void RequestCardModel::setWordsAt(int index, const QString &words) {
    if (!m_request || index < 0 || index >= m_request->things.size())
        return;
    const auto *thing = std::get_if<RequestWords>(&m_request->things.at(index));
    if (!thing || thing->readOnly || busy() || wordsAt(index) == words)
        return;
    m_words.insert(index, words);
    // The answer carries the first editable words.
    for (int i = 0; i < m_request->things.size(); ++i) {
        const auto *first = std::get_if<RequestWords>(&m_request->things.at(i));
        if (first && !first->readOnly) {
            if (i == index)
                m_answering.setEditedWords(words);
            break;
        }
    }
    if (m_onWords)
        m_onWords(words);
    touch();
}

void RequestCardModel::open() {
    if (m_onOpen)
        m_onOpen();
}

void RequestCardModel::openLink(const QString &link) {
    if (m_onLink && !link.trimmed().isEmpty())
        m_onLink(link);
}

void RequestCardModel::toggleShowAll() {
    m_showAll = !m_showAll;
    touch();
}

void RequestCardModel::toggleExpanded() {
    if (!settled())
        return;
    m_expanded = !m_expanded;
    touch();
}

QVariantMap RequestCardModel::fit(qreal availableHeight) {
    const RequestFit fitted = RequestModel::fitBody(availableHeight);
    return {{QStringLiteral("available"), fitted.available},
            {QStringLiteral("bodyMax"), fitted.bodyMax},
            {QStringLiteral("tight"), fitted.tight},
            {QStringLiteral("mediaHeight"), std::clamp(fitted.bodyMax - kCardMediaLess, kCardMediaMin, kCardMediaMax)},
            {QStringLiteral("detailMax"), std::clamp(fitted.bodyMax, kCardDetailMin, kCardDetailMax)}};
}

QVariantMap RequestCardModel::footerLayout(qreal width, const QString &metaText, bool hasFace,
                                           qreal windowWidth) const {
    const RequestModel shown = effective();
    const bool row = m_size == RequestSize::row;
    QList<RequestButton> main;
    QList<RequestButton> quiet;
    for (const RequestButton &button : formButtons())
        (button.role == RequestButtonRole::quiet ? quiet : main).append(button);
    const bool send = showTyped();
    const bool withMeta = row && !metaText.trimmed().isEmpty();
    const qreal height = row || windowWidth >= kNarrowScreen ? kWideButtonHeight : kNarrowButtonHeight;
    const auto maps = [&](const QList<RequestButton> &buttons) {
        QVariantList list;
        for (const RequestButton &button : buttons)
            list.append(buttonMap(button, shown));
        return list;
    };
    const auto reversed = [](QList<RequestButton> buttons) {
        std::reverse(buttons.begin(), buttons.end());
        return buttons;
    };
    QVariantMap layout{{QStringLiteral("buttonHeight"), height},
                       {QStringLiteral("showSend"), send},
                       {QStringLiteral("faceInset"), 0.0},
                       {QStringLiteral("controlsMax"), std::max<qreal>(0, width)}};
    if (!m_request || (main.isEmpty() && quiet.isEmpty() && !send && !withMeta)) {
        layout.insert(QStringLiteral("mode"), QStringLiteral("none"));
        layout.insert(QStringLiteral("main"), QVariantList());
        layout.insert(QStringLiteral("quiet"), QVariantList());
        return layout;
    }
    layout.insert(QStringLiteral("quiet"), maps(quiet));
    if (!row && width < kNarrowFooter) {
        QList<RequestButton> ordered;
        for (const RequestButton &button : main) {
            if (button.role == RequestButtonRole::primary)
                ordered.append(button);
        }
        for (const RequestButton &button : main) {
            if (button.role != RequestButtonRole::primary)
                ordered.append(button);
        }
        const bool halves = ordered.size() == 2 && quiet.isEmpty() && !send;
        layout.insert(QStringLiteral("mode"), halves ? QStringLiteral("halves") : QStringLiteral("stack"));
        layout.insert(QStringLiteral("main"), maps(halves ? reversed(ordered) : ordered));
        layout.insert(QStringLiteral("buttonHeight"), kNarrowButtonHeight);
        return layout;
    }
    if (withMeta) {
        const QList<RequestButton> controls = reversed(main);
        const int count = static_cast<int>(quiet.size() + controls.size()) + (send ? 1 : 0);
        const qreal faceInset = hasFace ? kCardFaceInset : 0;
        qreal buttonsWidth = 0;
        for (const RequestButton &button : quiet + controls)
            buttonsWidth += cardTextWidth(button.label, 14, QFont::DemiBold) + kCardButtonPadding;
        const qreal room = width - faceInset - buttonsWidth - kCardButtonGap * std::max(0, count - 1) -
                           (send ? kCardSendRoom : 0) - kCardButtonGap;
        const qreal metaWidth = cardTextWidth(metaText, 13, QFont::Medium);
        const bool one = count <= 1 || (room >= kCardMetaRoomMin && metaWidth <= 2 * room - 12);
        layout.insert(QStringLiteral("mode"), one ? QStringLiteral("one") : QStringLiteral("two"));
        layout.insert(QStringLiteral("main"), maps(controls));
        layout.insert(QStringLiteral("faceInset"), faceInset);
        layout.insert(QStringLiteral("controlsMax"), std::max<qreal>(0, width - faceInset - kCardControlsLess));
        return layout;
    }
    layout.insert(QStringLiteral("mode"), QStringLiteral("row"));
    layout.insert(QStringLiteral("main"), maps(reversed(main)));
    return layout;
}

} // namespace qm
