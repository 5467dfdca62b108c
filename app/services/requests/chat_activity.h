#pragma once
// Which of the person's agent chats wait on them, and the one waiting-chats filter of
// the conversation lists.
//
// A chat waits while something of it needs the person's answer: an approval card of
// this computer or another device (BrowserApprovalService.pending, by the card's
// "conversationId") or a pending action-required item whose configuration names the
// conversation ("conversationId" of its widget configuration). Both are handed in by
// the list that shows them: the waiting cards as their live list gives them, the
// items as the agent chat controller holds them.
//
// Chat ids compare without a leading "c_legacy_", as stored and app ids of one thread do.

#include "models/action_required_item.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace qm {

class ChatActivityState : public QObject {
    Q_OBJECT
public:
    static ChatActivityState &instance();

    // The id a chat is compared by: trimmed, without a leading "c_legacy_".
    static QString chatKey(const QString &chatId);
    // The chat an action-required item belongs to ("" when it names none); only a
    // pending item waits on the person.
    static QString waitingChatOf(const ActionRequiredItem &item);

    // The waiting approval cards (maps with "conversationId").
    void setApprovalCards(const QVariantList &cards);
    void setActionItems(const QList<ActionRequiredItem> &items);
    // Tests and sign-out: forgets everything.
    void reset();

    bool isWaiting(const QString &chatId) const;
    // The number of chats that wait on the person.
    int waitingChats() const { return static_cast<int>(waitingKeys().size()); }
    QSet<QString> waitingKeys() const;

Q_SIGNALS:
    void changed();

private:
    // Keeps the chats of one source; a change is announced.
    void replaceChats(QSet<QString> &kept, const QStringList &chatIds);

    QSet<QString> m_cardChats;
    QSet<QString> m_itemChats;
};

// The process-wide waiting filter: while on and some chat waits, the conversation
// lists show only the chats that wait.
class ChatsWaitingFilter : public QObject {
    Q_OBJECT
public:
    static ChatsWaitingFilter &instance();

    bool on() const { return m_on; }
    void setOn(bool on);
    void toggle() { setOn(!m_on); }

    // The items to show: all of them while the filter is off or nothing waits, else
    // those whose chat waits, in their order.
    template <class T>
    static QList<T> apply(const QList<T> &items, const std::function<QString(const T &)> &chatIdOf) {
        const ChatActivityState &state = ChatActivityState::instance();
        if (!instance().on() || state.waitingChats() == 0)
            return items;
        QList<T> shown;
        for (const T &item : items) {
            if (state.isWaiting(chatIdOf(item)))
                shown.append(item);
        }
        return shown;
    }

Q_SIGNALS:
    void changed();

private:
    bool m_on = false;
};

} // namespace qm
