#include "features/approvals/sheets/decisions/agent_decision_sheet.h"

#include "core/screen_requests.h"
#include "features/approvals/sheets/approval_sheet_hooks.h"
#include "features/approvals/sheets/sheet_route.h"
#include "features/loops/model/board/approval_cards.h"
#include "features/loops/model/card_presentation.h"
#include "features/requests/request_answers.h"
#include "features/requests/request_sources.h"
#include "features/requests/whatsapp_send_words.h"
#include "foundation/async.h"
#include "services/agent/contract/contract_tables.h"
#include "services/editor/editor_launcher.h"
#include "services/publishing/reviews/action_required_service.h"

#include <QColor>
#include <QRegularExpression>

namespace qm {

namespace {

const QColor kConfirmGreen(QStringLiteral("#1B5E20"));

} // namespace

AgentDecisionSheetModel::AgentDecisionSheetModel(ActionRequiredItem item, QObject *parent)
    : QObject(parent), m_item(std::move(item)), m_card(new RequestCardModel(this)) {
    m_words = WhatsAppSendWords::text(m_item);
    m_conversationId = m_item.config.conversationId.value_or(QString()).trimmed();
    const Loop cardView = ApprovalCards::toLoop(m_item);
    m_editorUrl = cardView.runEditorUrl();
    if (!m_editorUrl.isEmpty())
        m_editorLabel = CardPresentation::editorLabel(cardView);
    m_contextCard = cardView.toFirestore();
    m_contextCard.insert(QStringLiteral("id"), cardView.id);

    m_card->setSize(RequestSize::full);
    m_card->setAnswerHandler([this](RequestButton button, std::optional<QString>) -> QCoro::Task<bool> {
        const Pressed pressed = pressedAnswer(button.value, selected());
        return respond(pressed.answer, pressed.response);
    });
    m_card->setTypedHandler([this](QString text) -> QCoro::Task<bool> {
        return respond(QStringLiteral("submitted"), QVariantMap{{QStringLiteral("text"), text}});
    });
    m_card->setLinkHandler([this](const QString &link) { onLink(link); });
    m_card->setWordsHandler([this](const QString &words) { m_words = words; });
    rebuild();
}

DialogRoute *AgentDecisionSheetModel::open(const ActionRequiredItem &item, QQuickItem *place) {
    return SheetRoute::openFor(place, QStringLiteral("features/approvals/sheets/decisions/AgentDecisionSheet.qml"),
                               new AgentDecisionSheetModel(item));
}

QCoro::Task<void> AgentDecisionSheetModel::show(ActionRequiredItem item, QQuickItem *place) {
    QPointer<DialogRoute> route = open(item, place);
    co_await SheetRoute::closed(route);
}

QString AgentDecisionSheetModel::saidFor(const QString &decision, bool sendsMessage) {
    if (decision == QLatin1String("approve"))
        return sendsMessage ? QStringLiteral("Sending") : QStringLiteral("Done");
    if (decision == QLatin1String("reject"))
        return sendsMessage ? QStringLiteral("OK, not sent") : QStringLiteral("OK, declined");
    return QStringLiteral("Done");
}

AgentDecisionSheetModel::Pressed AgentDecisionSheetModel::pressedAnswer(const QString &buttonValue,
                                                                        const QStringList &selected) {
    if (buttonValue == QLatin1String("selected"))
        return {QStringLiteral("submitted"), QVariantMap{{QStringLiteral("selected"), QVariant(selected)}}};
    static const QRegularExpression rating(QStringLiteral("^rating:([0-9]+)$"));
    const QRegularExpressionMatch match = rating.match(buttonValue);
    bool whole = false;
    const qint64 value = match.hasMatch() ? match.captured(1).toLongLong(&whole) : 0;
    if (whole)
        return {QStringLiteral("submitted"), QVariantMap{{QStringLiteral("rating"), value}}};
    return {buttonValue, std::nullopt};
}

bool AgentDecisionSheetModel::offersChat(const QString &conversationId, bool hasEditor) {
    static const QRegularExpression objectChat(QStringLiteral("^c_(board|image|video|studio|music)_"));
    return !conversationId.isEmpty() && (!hasEditor || !objectChat.match(conversationId).hasMatch());
}

bool AgentDecisionSheetModel::multipleChoice() const {
    return m_item.widgetType == ActionWidgetType::mcq && m_item.config.allowMultiple;
}

QVariantList AgentDecisionSheetModel::checkOptions() const {
    QVariantList rows;
    if (!multipleChoice())
        return rows;
    for (const ActionWidgetOption &option : m_item.config.options) {
        if (option.label.trimmed().isEmpty())
            continue;
        rows.append(QVariantMap{{QStringLiteral("label"), option.label},
                                {QStringLiteral("value"), option.value},
                                {QStringLiteral("checked"), m_selected.contains(option.value)}});
    }
    return rows;
}

QStringList AgentDecisionSheetModel::selected() const {
    QStringList values;
    for (const ActionWidgetOption &option : m_item.config.options)
        if (m_selected.contains(option.value) && !values.contains(option.value))
            values.append(option.value);
    return values;
}

void AgentDecisionSheetModel::toggleOption(const QString &value) {
    if (!pending())
        return;
    if (m_selected.contains(value))
        m_selected.remove(value);
    else
        m_selected.insert(value);
    rebuild();
}

void AgentDecisionSheetModel::close() { DialogHost::maybeClose(m_route); }

void AgentDecisionSheetModel::rebuild() {
    RequestEventInput input;
    input.error = m_error;
    input.selected = m_selected;
    input.words = m_words;
    if (!m_editorUrl.isEmpty())
        input.openLabel = m_editorLabel;
    RequestModel request = RequestFrom::event(m_item, input);
    if (WhatsAppSendWords::isSend(m_item) && pending() && !m_item.eventId.trimmed().isEmpty())
        request.buttons.append(RequestButton{QStringLiteral("talk"), Contract::word(QStringLiteral("talkAboutThis")),
                                             RequestButtonRole::quiet, QString::fromLatin1(kTalkAction)});
    if (offersChat(m_conversationId, !m_editorUrl.isEmpty()))
        request.buttons.append(RequestButton{QStringLiteral("chat"), Contract::word(QStringLiteral("openChat")),
                                             RequestButtonRole::quiet, QString::fromLatin1(kChatAction)});
    m_card->setRequest(request);
    Q_EMIT changed();
}

QCoro::Task<bool> AgentDecisionSheetModel::respond(QString answer, std::optional<QVariantMap> response) {
    QPointer<AgentDecisionSheetModel> self(this);
    m_error.clear();
    rebuild();
    const std::optional<RequestModel> &shown = m_card->request();
    const QString decision = shown ? RequestAnswers::eventDecision(*shown, answer) : QStringLiteral("submitted");
    const bool sendsMessage = WhatsAppSendWords::isSend(m_item);
    ActionRequiredAnswer sent;
    sent.decision = decision;
    sent.widgetResponse = response ? *response : QVariantMap{{QStringLiteral("value"), answer}};
    if (sendsMessage && decision == QLatin1String("approve"))
        sent.editedText =
            WhatsAppSendWords::editedForYes(WhatsAppSendWords::text(m_item), m_words, m_item.config.text.has_value());
    const QString eventId = m_item.eventId;
    ActionRequiredResponse outcome;
    try {
        auto responding = ActionRequiredService::respond(eventId, sent);
        outcome = co_await std::move(responding);
    } catch (const std::exception &) {
        if (self) {
            self->m_error = Contract::word(QStringLiteral("notDelivered"));
            self->rebuild();
        }
        co_return false;
    }
    if (!self || !self->m_route || !self->m_route->isOpen())
        co_return outcome.success;
    if (!outcome.success) {
        self->m_error = outcome.message;
        self->rebuild();
        co_return false;
    }
    self->close();
    if (answer != QLatin1String("dismissed"))
        screens::showSnackbar(saidFor(decision, sendsMessage), QString(), kConfirmGreen, 2000);
    co_return true;
}

void AgentDecisionSheetModel::onLink(const QString &link) {
    if (link == QLatin1String(kTalkAction)) {
        spawn(talkAbout(QPointer<AgentDecisionSheetModel>(this), m_item.eventId));
        return;
    }
    if (link == QLatin1String(kChatAction)) {
        openChat();
        return;
    }
    spawn(openEditor(QPointer<AgentDecisionSheetModel>(this), link, m_item.avatarId));
}

QCoro::Task<void> AgentDecisionSheetModel::openEditor(QPointer<AgentDecisionSheetModel> self, QString link,
                                                      QString avatarId) {
    auto opening = EditorLauncher::open(link, avatarId);
    const bool opened = co_await std::move(opening);
    if (opened || !self || !self->m_route || !self->m_route->isOpen())
        co_return;
    self->m_error = QString::fromLatin1(kOpenFailed);
    self->rebuild();
}

QCoro::Task<void> AgentDecisionSheetModel::talkAbout(QPointer<AgentDecisionSheetModel> self, QString eventId) {
    const auto &talk = ApprovalSheetSetup::hooks().talkAbout;
    if (!talk) {
        screens::showSnackbar(QStringLiteral("Couldn't open the chat. Try again."), QString(), QColor(), 4000);
        co_return;
    }
    QPointer<DialogRoute> route = self ? self->m_route : nullptr;
    auto talking = talk(eventId, QStringLiteral("approval"), [route] { DialogHost::maybeClose(route); });
    co_await std::move(talking);
}

void AgentDecisionSheetModel::openChat() {
    const QString conversationId = m_conversationId;
    close();
    spawn([](QString id) -> QCoro::Task<void> {
        try {
            auto opening = screens::openAgentConversation(id, QString());
            co_await std::move(opening);
        } catch (const std::exception &) {
            screens::showSnackbar(QStringLiteral("Couldn't open the chat. Try again."), QString(), QColor(), 4000);
        }
    }(conversationId));
}

} // namespace qm
