#include "features/main/view/search_agent/cards/post_draft_card_slot.h"

#include "features/main/controller/search_agent_controller.h"
#include "features/main/view/search_agent/cards/post_draft_card_model.h"

namespace qm {

namespace {

const QString kDraftCardsName = QStringLiteral("post_draft_cards");

QStringList draftSlotTexts(const QVariant &value) {
    QStringList out;
    for (const QVariant &element : value.toList())
        out.append(element.toString());
    return out;
}

QString draftSlotId(const QVariantMap &draft) {
    const QVariant id = draft.contains(QStringLiteral("draft_id")) ? draft.value(QStringLiteral("draft_id"))
                                                                   : draft.value(QStringLiteral("draftId"));
    return id.toString();
}

} // namespace

PostDraftCardSlot::PostDraftCardSlot(QObject *parent) : QObject(parent) {}

PostDraftCardSlot::~PostDraftCardSlot() = default;

QObject *PostDraftCardSlot::chat() const { return m_chat.data(); }

void PostDraftCardSlot::setChat(QObject *chat) {
    auto *controller = qobject_cast<SearchAgentController *>(chat);
    if (controller == m_chat)
        return;
    m_chat = controller;
    pick();
}

void PostDraftCardSlot::setDraft(const QVariantMap &draft) {
    if (draftSlotId(draft) == draftSlotId(m_draft) && m_card)
        return;
    m_draft = draft;
    pick();
}

void PostDraftCardSlot::componentComplete() {
    m_complete = true;
    pick();
}

void PostDraftCardSlot::pick() {
    if (!m_complete)
        return;
    const QString id = draftSlotId(m_draft);
    PostDraftCardModel *card = id.isEmpty()
                                   ? nullptr
                                   : cardFor(m_chat, id, draftSlotTexts(m_draft.value(QStringLiteral("platforms"))),
                                             m_draft.value(QStringLiteral("caption")).toString(), this);
    if (card == m_card)
        return;
    // A card this slot made for itself goes with it when the slot moves on.
    if (m_card && m_card->parent() == this)
        m_card->deleteLater();
    m_card = card;
    Q_EMIT cardChanged();
}

PostDraftCardModel *PostDraftCardSlot::cardFor(SearchAgentController *chat, const QString &draftId,
                                               const QStringList &platforms, const QString &caption, QObject *owner) {
    QObject *home = owner;
    if (chat) {
        home = chat->findChild<QObject *>(kDraftCardsName, Qt::FindDirectChildrenOnly);
        if (!home) {
            home = new QObject(chat);
            home->setObjectName(kDraftCardsName);
        }
        if (auto *kept = home->findChild<PostDraftCardModel *>(draftId, Qt::FindDirectChildrenOnly))
            return kept;
    }
    PostDraftCardHooks hooks;
    QPointer<SearchAgentController> from(chat);
    hooks.pendingItemFor = [from](const QString &id) -> std::optional<ActionRequiredItem> {
        if (!from)
            return std::nullopt;
        for (const ActionRequiredItem &item : from->pendingActionItems()) {
            if (item.reviewId == id)
                return item;
        }
        return std::nullopt;
    };
    auto *card = new PostDraftCardModel(draftId, platforms, caption, std::move(hooks), home);
    card->setObjectName(draftId);
    return card;
}

} // namespace qm
