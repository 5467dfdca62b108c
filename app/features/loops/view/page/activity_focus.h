#pragma once
// Bringing one card or request into view when another part of the program asks for it
// (a tapped notification, through LoopsController::focusApproval). The target is looked
// for at once and then every 500 ms for 25 ticks, as the card may reach the board a
// little after the request; once found, the card is highlighted for 3.5 s, its group is
// opened in full when it sits below the group's first entries, and the page scrolls to
// it. A target that never shows opens its event's sheet, or says that it is no longer
// waiting.

#include "features/loops/controller/loops_controller.h"
#include "foundation/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

class ActivitySnapshot;

// Which groups of the board open in full to show a card.
struct FocusGroups {
    bool waiting = false;
    bool working = false;
    bool upNext = false;
    bool operator==(const FocusGroups &) const = default;
};

class ActivityFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *controller READ controllerObject WRITE setController NOTIFY controllerChanged)
    // The card drawn highlighted, else "".
    Q_PROPERTY(QString highlightedCardId READ highlightedCardId NOTIFY highlightedCardIdChanged)
    // Whether a retry is under way.
    Q_PROPERTY(bool retrying READ retrying NOTIFY retryingChanged)

public:
    static constexpr qint64 kRetryMs = 500;
    // The retries stop when the count of ticks is above this: 25 ticks, about 12.5 s.
    static constexpr int kLastTick = 24;
    static constexpr qint64 kHighlightMs = 3'500;
    static constexpr int kGoneMs = 3'000;
    static constexpr const char *kGoneWords = "That one is no longer waiting \u2014 it was answered somewhere else.";

    explicit ActivityFocus(QObject *parent = nullptr);
    ~ActivityFocus() override;

    QObject *controllerObject() const;
    void setController(QObject *controller);
    QString highlightedCardId() const { return m_highlighted; }
    bool retrying() const { return m_retry.isActive(); }

    // The screen drew its first frame: a target the controller already holds is taken.
    Q_INVOKABLE void start();
    // The screen goes: no more attempts, highlight or opening.
    Q_INVOKABLE void stop();

    void startFocus(ApprovalTarget target);
    // One attempt; true when the target's card is on the board. Takes the target by
    // value: the attempt clears the controller's own copy.
    bool tryFocus(ApprovalTarget target);

    // The groups that open in full to show the card of `cardId`: the waiting group from
    // the pinned count on, up next from its fifth card on, working now when the card's
    // place after the live sessions reaches the working group's pinned count.
    static FocusGroups groupsFor(const ActivitySnapshot &snapshot, const QString &cardId, int liveSessions);

Q_SIGNALS:
    void controllerChanged();
    void highlightedCardIdChanged();
    void retryingChanged();
    // Scroll the page so that the card stands in view.
    void bringIntoView(const QString &cardId);
    // Open these groups in full (a group already open stays open).
    void openGroups(bool waiting, bool working, bool upNext);
    // A snack bar to show.
    void toasted(const QString &text, int durationMs);

private:
    void onFocusChanged();
    void tick();
    void fallBackToSheet(ApprovalTarget target);
    void setHighlighted(const QString &id);

    QPointer<LoopsController> m_controller;
    QMetaObject::Connection m_focusWatch;
    bool m_started = false;
    std::optional<ApprovalTarget> m_target;
    int m_ticks = 0;
    Timer m_retry;
    Timer m_highlight;
    QString m_highlighted;
    // Set while the screen lives; queued work checks it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
