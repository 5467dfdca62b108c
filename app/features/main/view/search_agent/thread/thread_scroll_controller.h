#pragma once
// The scroll controller of the agent chat's thread and the position it gives the
// thread's list.
//
// EndHoldingScrollPosition keeps the end of the thread in view while its content
// settles: when a conversation opens, its rows are built and measured over several
// frames and the length of the content changes each time; a picture that loads or a
// row that collapses changes it later. While the hold lasts, every change of the
// content's extents puts the view back at the end at once, inside the same layout, so
// no frame is drawn away from it. The hold ends for good with the person's first
// scroll (a press on the list, a drag, a wheel turn, a scroll that leaves the end) or
// a change of the list's height; after that the view stays where it is left, and
// keeping the end in view while an answer streams is the stream follower's work.
//
// ThreadScrollController is made by the chat controller and lives as long as it. The
// thread's list attaches to it when it is built; the controller asks holdingEnd before
// it places a page of older messages (while the end is held, no reading anchor is set).

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>

namespace qm {

class AfterLayout;

class EndHoldingScrollPosition : public QObject {
    Q_OBJECT

public:
    // Lengths that differ by less than this are the same.
    static constexpr double kTolerance = 1e-10;
    // An offset less than a pixel short of the end is still at the end: the list puts
    // its offset on whole pixels (an end of 7463.4 shown at 7463), which is not the
    // person scrolling away from it.
    static constexpr double kStillAtEnd = 1.0;

    // A position of list (a Flickable, read and moved through its properties). The hold
    // is on from the start; the list's extents are first applied by settle().
    explicit EndHoldingScrollPosition(QQuickItem *list, QObject *parent = nullptr);
    ~EndHoldingScrollPosition() override;

    QQuickItem *list() const { return m_list; }
    bool endHold() const { return m_endHold; }

    // The steps below are the position's rules; the list's signals and the window's
    // input drive them (tests call them directly).

    // New content extents (the smallest and the largest scroll offset): while the hold
    // lasts, the offset goes to the end of the content. False when it had to be moved.
    bool applyContentDimensions(double minExtent, double maxExtent);
    // The offset moved to pixels: a move that leaves the end ends the hold.
    void setPixels(double pixels);
    // The list's height: a change of a known height ends the hold.
    bool applyViewportDimension(double length);
    // The content changed: older rows went in above the old top while the list flings
    // past it, so the fling stops where it stands.
    void applyNewDimensions();
    // The person's own scrolling: a press that stops the list, a drag, a wheel turn.
    void hold();
    void drag();
    void pointerScroll();
    // A position taking the place of old takes over its hold.
    void absorb(const EndHoldingScrollPosition &old);
    // Applies the list's current extents (after construction, and after absorb).
    void settle();
    // Moves the list to the end of its content, below its bottom margin. The list's own
    // positioning, which this goes through to build the last rows, stops short of the
    // margin: that step is not a move away from the end.
    void jumpToEnd();
    // Whether the list builds its rows as they come into view (a ListView): its end more
    // than a screen away is reached by its last row after it has laid out, not by an
    // offset (which is a guess from the height of the rows it has not built: the list
    // built the rows at the guessed place, then again where the end turned out to be).
    // A plain Flickable's end is exact and is followed at once.
    bool buildsRowsInView() const { return m_afterLayout != nullptr; }
    // The position no longer moves its list: a jump to the last row it asked for is not
    // made (a position let go waits for its deletion, which a nested event loop puts off).
    void letGo();
    // While paused (an answer that came at once being laid in, a step at a time), the hold
    // keeps the list where it stands as the content grows, and goes to the end once the
    // pause ends: following an end that moved a screen or more a step made and let go of
    // a screen of rows each step. The person's own scrolling still ends the hold.
    void setPaused(bool paused);
    bool paused() const { return m_paused; }

Q_SIGNALS:
    void endHoldChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void onDimensionsChanged();
    void onContentYChanged();
    void onDraggingChanged();

private:
    void endTheHold();
    void readList();
    void jumpAfterLayout();
    void watchWindow(QQuickWindow *window);
    bool under(const QPointF &scenePoint) const;
    double pixels() const;

    QPointer<QQuickItem> m_list;
    QPointer<QQuickWindow> m_window;
    bool m_endHold = true;
    std::optional<double> m_minExtent;
    std::optional<double> m_maxExtent;
    std::optional<double> m_viewport;
    std::optional<double> m_lastContentStart;
    // Set while the position moves the offset itself: that move is not the person's.
    bool m_correcting = false;
    bool m_again = false;
    bool m_paused = false;
    // Set while the position goes to the list's last row after its layout: the end it
    // reaches is then followed by offset.
    bool m_atLastRow = false;
    // A jump to the last row is asked for: until it comes, the list's own moves (it lays
    // out where it stands) are not the person leaving the end.
    bool m_lastRowDue = false;
    AfterLayout *m_afterLayout = nullptr;
};

class ThreadScrollController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The chat controller makes the thread's scroll controller.")
    Q_PROPERTY(bool holdingEnd READ holdingEnd NOTIFY holdingEndChanged)

public:
    explicit ThreadScrollController(QObject *parent = nullptr);

    // A new position for list; it takes over the hold of the position list had (old).
    EndHoldingScrollPosition *createScrollPosition(QQuickItem *list, EndHoldingScrollPosition *old);
    // The list's position from now on: a list attached again gets a position that takes
    // over its old one's hold; a list detached first starts a fresh hold.
    Q_INVOKABLE void attach(QQuickItem *list);
    Q_INVOKABLE void detach(QQuickItem *list);
    // Ends every hold: the view is about to be moved on purpose (to a reply that a
    // notification named), and the hold must not put it back.
    Q_INVOKABLE void release();
    // Moves list to the end of its content without ending its hold.
    Q_INVOKABLE void jumpToEnd(QQuickItem *list);
    // Pauses or resumes the holds of the positions attached; see
    // EndHoldingScrollPosition::setPaused. (A position attached later starts unpaused.)
    Q_INVOKABLE void setPaused(bool paused);
    // True only with exactly one position attached, and its end held.
    bool holdingEnd() const;
    QList<EndHoldingScrollPosition *> positions() const;
    // Lets every position go; the controller's owner calls it when it closes.
    void dispose();

Q_SIGNALS:
    void holdingEndChanged();

private:
    void forget(EndHoldingScrollPosition *position);

    QList<QPointer<EndHoldingScrollPosition>> m_positions;
};

} // namespace qm
