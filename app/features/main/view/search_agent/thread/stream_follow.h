#pragma once
// Stream following for the chat's thread: while a turn runs (and for 45 s after it
// ends) the view keeps its end in view as content grows, unless the person scrolled
// away from it. The view reports its scroll moves, the person's input and its size
// changes; the follower says when to jump to the end.
//
// The latch lets go when the person moves the view towards the start (a drag, a
// wheel turn, a scrolling key within the last 600 ms, or a pointer held down) and
// takes hold again when any move towards the end leaves it within 40 pixels of the
// end, when a question is sent, or when a run starts within 120 pixels of the end.

#include <QDateTime>
#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>

namespace qm {

class StreamFollow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool latched READ latched NOTIFY changed)

public:
    static constexpr qint64 kGraceMs = 45'000;
    static constexpr qint64 kUserInputMs = 600;

    explicit StreamFollow(QObject *parent = nullptr);

    bool running() const { return m_running; }
    bool latched() const { return m_latched; }
    // A run is live, or ended less than 45 s ago.
    Q_INVOKABLE bool following() const;
    Q_INVOKABLE bool byUser() const;

    // distance: how far the view is from its end in pixels; negative when unknown.
    Q_INVOKABLE void setRunning(bool value, double distance = -1);
    Q_INVOKABLE void latch();
    Q_INVOKABLE void markUserInput();
    Q_INVOKABLE void pointerDown();
    Q_INVOKABLE void pointerUp();
    // A scroll move of the thread: delta > 0 towards the end; fromDrag when the person drags.
    Q_INVOKABLE void scrollUpdate(double delta, double distance, bool fromDrag);
    // A key that scrolls (Page Up/Down, Home, End, arrows, space) counts as the person's input.
    Q_INVOKABLE void keyPressed(int key);
    // The content or the view changed size: true when a jump to the end is now due (the
    // view asks jumpDue after its next frame). At most one jump waits at a time.
    Q_INVOKABLE bool maybeJump();
    // After the frame: whether the jump still holds (following, latched, no pointer down,
    // more than a pixel away). Clears the waiting jump.
    Q_INVOKABLE bool jumpDue(double distance);
    // The view that answers jumpWanted was made or is let go. A jump asked of a view
    // that went before its frame came (the thread of a chat left for a new one) is never
    // answered: it is forgotten, or no jump would be asked again and the new view would
    // stop following.
    Q_INVOKABLE void viewChanged();
    Q_INVOKABLE void dispose();

Q_SIGNALS:
    void changed();
    // A jump to the end is wanted after the next frame.
    void jumpWanted();

private:
    void setLatched(bool value);

    bool m_running = false;
    bool m_latched = true;
    std::optional<QDateTime> m_followUntil;
    QDateTime m_lastUserInput;
    int m_pointersDown = 0;
    bool m_jumpScheduled = false;
    bool m_disposed = false;
};

} // namespace qm
