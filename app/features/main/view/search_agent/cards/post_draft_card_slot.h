#pragma once
// Where a post draft of the agent chat gets its card: the chat row hands over the
// draft event ({"draft_id", "platforms", "caption"}) and the chat's controller, and
// the slot gives the card of that draft. A chat keeps one card per draft for as long
// as the chat lives, so a row that is rebuilt (the thread changed, the row scrolled
// out and back) shows the same card with its unsaved edits. The card's sheet opens
// for the chat's pending action-required item that reviews the draft.

#include "features/main/view/search_agent/cards/post_draft_card_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace qm {

class SearchAgentController;

class PostDraftCardSlot : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(QObject *chat READ chat WRITE setChat NOTIFY cardChanged)
    Q_PROPERTY(QVariantMap draft READ draft WRITE setDraft NOTIFY cardChanged)
    Q_PROPERTY(qm::PostDraftCardModel *card READ card NOTIFY cardChanged)

public:
    explicit PostDraftCardSlot(QObject *parent = nullptr);
    ~PostDraftCardSlot() override;

    QObject *chat() const;
    void setChat(QObject *chat);
    QVariantMap draft() const { return m_draft; }
    void setDraft(const QVariantMap &draft);
    PostDraftCardModel *card() const { return m_card; }

    void classBegin() override {}
    void componentComplete() override;

    // The chat's card of the draft, made on first use and kept by the chat. Without a
    // chat the card belongs to owner.
    static PostDraftCardModel *cardFor(SearchAgentController *chat, const QString &draftId,
                                       const QStringList &platforms, const QString &caption, QObject *owner);

Q_SIGNALS:
    void cardChanged();

private:
    void pick();

    QPointer<SearchAgentController> m_chat;
    QVariantMap m_draft;
    QPointer<PostDraftCardModel> m_card;
    bool m_complete = false;
};

} // namespace qm
