#pragma once
// "Talk about this": instead of deciding at once, the person opens a chat thread with
// the agent about one card. The backend keeps one thread per card; TalkAbout asks it
// for the thread's conversation, closes the sheet it was called from when asked to,
// opens the conversation in the agent chat and, 450 ms later, gives the composer the
// keyboard focus (also when the chat took that long to appear).
//
// One opening runs at a time in the whole program: a second tap while one is opening
// does nothing. When the backend gives no conversation the person reads "Couldn't open
// the chat. Try again." for 4 s (`failure`), and nothing is closed.
//
// Sheets call `talk` (QML) or `talkAboutCard` (C++) and follow `closeSheetRequested`
// when they passed closeSheet or inSheet. The steps that reach other parts of the
// program are hooks, so tests drive them; the defaults use CardThreads::open, the
// registered agent chat controller and NotificationService::openAgentConversation.

#include "models/publishing/action_required_item.h"

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace qm {

class Timer;

// Which card an item stands for: its kind ("approval", "post_draft" or "loop") and id.
struct TalkTarget {
    QString kind;
    QString id;
    bool operator==(const TalkTarget &) const = default;
};

class TalkAbout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // An opening is under way (the talk buttons draw disabled meanwhile).
    Q_PROPERTY(bool opening READ opening NOTIFY changed)
    // "Couldn't open the chat. Try again." for 4 s after a failed opening, else empty.
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    // The card whose opening failed, while the failure shows (else empty): a list of
    // cards shows the words under that card only.
    Q_PROPERTY(QString failedKind READ failedKind NOTIFY changed)
    Q_PROPERTY(QString failedId READ failedId NOTIFY changed)

public:
    static constexpr qint64 kFailureShownMs = 4'000;
    static constexpr qint64 kComposerFocusMs = 450;
    static constexpr const char *kFailureText = "Couldn't open the chat. Try again.";

    struct Hooks {
        // The card's conversation id, or none.
        std::function<QCoro::Task<std::optional<QString>>(QString id, QString kind)> openThread;
        // Closes the sheet the call came from (after closeSheetRequested is emitted).
        std::function<QCoro::Task<void>()> closeSheet;
        // Points the agent chat at the conversation (its stored id); false when no chat
        // controller is registered.
        std::function<bool(QString conversationId)> selectConversation;
        // Brings the agent chat forward on the conversation.
        std::function<QCoro::Task<void>(QString conversationId)> openConversation;
        // Gives the chat's composer the keyboard focus.
        std::function<void()> focusComposer;
    };

    // No default constructor, so that QML takes the process instance from create().
    explicit TalkAbout(QObject *parent);
    ~TalkAbout() override;

    static TalkAbout &instance();
    static TalkAbout *create(QQmlEngine *, QJSEngine *);

    // ("approval", the event id) when the item has one, else ("post_draft", its review id).
    static TalkTarget talkTargetFor(const ActionRequiredItem &item);

    // Replaces the hooks (an empty one keeps its default); tests.
    void setHooks(Hooks hooks);
    void resetHooks();

    bool opening() const { return m_opening; }
    QString failure() const { return m_failure; }
    QString failedKind() const { return m_failedCard.kind; }
    QString failedId() const { return m_failedCard.id; }

    // Opens the card's thread; completes once it is open or given up. Never throws for a
    // missing conversation; an exception of a later step lowers the opening and passes.
    QCoro::Task<void> talkAboutCard(QString id, QString kind, bool closeSheet = false, bool inSheet = false);
    // The same, not awaited.
    Q_INVOKABLE void talk(const QString &id, const QString &kind, bool closeSheet = false, bool inSheet = false);
    // The talk of an action-required item by its event id and review id.
    Q_INVOKABLE void talkAboutItem(const QString &eventId, const QString &reviewId, bool closeSheet = false,
                                   bool inSheet = false);

Q_SIGNALS:
    void changed();
    // The calling sheet should close (closeSheet or inSheet, once the conversation is known).
    void closeSheetRequested();

private:
    void setOpening(bool opening);
    void showFailure(TalkTarget card);

    Hooks m_hooks;
    bool m_opening = false;
    QString m_failure;
    TalkTarget m_failedCard;
    Timer *m_failureTimer = nullptr;
};

} // namespace qm
