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
//
// Once the activity light (which follows the person's cards and requests) is installed
// and has started, it answers instead: `of` gives its activity of a chat and the waiting
// chats are its waiting chats. Before it has started, `of` marks a chat working only
// while a live run of it is seen.

#include "features/loops/model/activity_snapshot.h"
#include "models/publishing/action_required_item.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qm {

class ChatActivityState : public QObject {
    Q_OBJECT
public:
    static ChatActivityState &instance();

    // What the activity light tells of the chats; the light installs it.
    struct Light {
        // The light can be used and has started.
        std::function<bool()> started;
        // The light's activity of a chat under exactly that id, or none.
        std::function<std::optional<ChatActivity>(const QString &chatId)> of;
        std::function<int()> chatsWaiting;
        // Whether a live run of the chat is seen (read before the light has started).
        std::function<bool(const QString &chatId)> live;
    };
    static void installLight(Light light);
    // The light's numbers moved.
    void lightMoved() { Q_EMIT changed(); }
    // A chat's activity, or none.
    std::optional<ChatActivity> of(const QString &chatId) const;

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
    int waitingChats() const;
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
