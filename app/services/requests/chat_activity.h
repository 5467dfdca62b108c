#pragma once
// Which of the person's agent chats wait on them, and the one waiting-chats filter of
// the conversation lists.
//
// The activity light (which follows the person's cards and requests) answers once it
// is installed and has started: `of` gives its activity of a chat and the waiting chats
// are its waiting chats. Before it has started no chat waits (the count is 0 and the
// filter lets every chat through), and `of` marks a chat working only while a live run
// of it is seen.
//
// Chat ids compare without a leading "c_legacy_", as stored and app ids of one thread do.

#include "features/loops/model/activity_snapshot.h"
#include "models/publishing/action_required_item.h"

#include <QList>
#include <QObject>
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
        // The light's activity of a chat (under the id as given, else its other
        // spelling with or without "c_legacy_"), or none.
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

    // Tests: tells every reader to look again.
    void reset() { Q_EMIT changed(); }

    // Whether the chat's activity is waiting.
    bool isWaiting(const QString &chatId) const;
    // The number of chats that wait on the person: 0 until the light has started.
    int waitingChats() const;

Q_SIGNALS:
    void changed();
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
