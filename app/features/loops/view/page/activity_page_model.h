#pragma once
// What the activity page and its board read of the activity controller, in the forms
// the views bind to, and the page's operations on it.
//
// One model per page view. It finds the process's `LoopsController` in the service
// container (or makes and registers it), holds the board's sources while it lives
// (`retainBoard` on construction, `releaseBoard` when it goes) and follows the
// controller's changes: each change of the cards, the view, the boards, the status,
// the live runs or the stop presses raises `changed`, after which every list below is
// read afresh. The lists hold card ids; a card's own view reads the card from the
// controller by its id.
//
// Drops are judged and applied here: `canDrop` says whether a column (or a drop zone
// standing for one) takes a card, so that a refused zone never lights up, and
// `drop` starts the column's writes without waiting for them; the result comes back as
// the controller's next snapshot.

#include "features/loops/model/board/boards.h"
#include "features/loops/widgets/board_filter_host.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace qm {

class ActivitySnapshot;
class LoopsController;
struct Loop;

class ActivityPageModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ActivityPageModel)
    Q_PROPERTY(QObject *controller READ controllerObject CONSTANT)
    // The same controller as the board whose who-filter the chips set.
    Q_PROPERTY(qm::BoardFilterHost *filterHost READ filterHost CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    Q_PROPERTY(bool offline READ offline NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(bool loadingOlder READ loadingOlder NOTIFY changed)
    Q_PROPERTY(QString olderError READ olderError NOTIFY changed)
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY changed)
    // No card and no live chat run: the empty view. `holdsCards`: the controller holds some card
    // (a load error then leaves the cards on screen).
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
    Q_PROPERTY(bool holdsCards READ holdsCards NOTIFY changed)
    Q_PROPERTY(bool hasQueuedWork READ hasQueuedWork NOTIFY changed)
    // {"id", "title", "current", "main"} per board, the main board first.
    Q_PROPERTY(QVariantList boards READ boards NOTIFY changed)
    Q_PROPERTY(QString activeBoardId READ activeBoardId NOTIFY changed)
    Q_PROPERTY(QString activeBoardTitle READ activeBoardTitle NOTIFY changed)
    Q_PROPERTY(bool activeBoardIsMain READ activeBoardIsMain NOTIFY changed)
    // The active board's columns in order (see `columnMap`), the main board's
    // custom columns, and the other boards' columns without "archived".
    Q_PROPERTY(QVariantList columns READ columns NOTIFY changed)
    Q_PROPERTY(QVariantList customColumns READ customColumns NOTIFY changed)
    Q_PROPERTY(QVariantList boardColumns READ boardColumns NOTIFY changed)
    // Card ids of the snapshot's lists.
    Q_PROPERTY(QStringList waiting READ waiting NOTIFY changed)
    Q_PROPERTY(QStringList working READ working NOTIFY changed)
    Q_PROPERTY(QStringList upNext READ upNext NOTIFY changed)
    Q_PROPERTY(QStringList doneToday READ doneToday NOTIFY changed)
    Q_PROPERTY(QStringList done READ done NOTIFY changed)
    Q_PROPERTY(QStringList archived READ archived NOTIFY changed)
    Q_PROPERTY(QStringList proposals READ proposals NOTIFY changed)
    Q_PROPERTY(bool suggestionsLead READ suggestionsLead NOTIFY changed)
    // The up-next sections of the desk: {"key", "title", "columnId", "rule",
    // "takesDrops", "timeBlock", "cards"}; "paused" and "suggested" only with cards.
    Q_PROPERTY(QVariantList upNextSections READ upNextSections NOTIFY changed)
    // The live chat runs as the live row reads them, with "chatTitle" (the title of the
    // run's chat) and "stopFailed" (the words of a failed stop, else empty).
    Q_PROPERTY(QVariantList liveRuns READ liveRuns NOTIFY changed)
    // The card the page points the person to (a notification's focus), else "".
    Q_PROPERTY(QString focusedCardId READ focusedCardId NOTIFY changed)

public:
    // Over the registered controller, made and registered when there is none.
    explicit ActivityPageModel(QObject *parent = nullptr);
    // Over the given controller (tests).
    explicit ActivityPageModel(std::shared_ptr<LoopsController> controller, QObject *parent = nullptr);
    ~ActivityPageModel() override;

    // The registered controller, made, started and registered when missing.
    static std::shared_ptr<LoopsController> sharedController();

    LoopsController &controller() const { return *m_controller; }
    QObject *controllerObject() const;
    BoardFilterHost *filterHost() const;

    bool loading() const;
    QString loadError() const;
    bool offline() const;
    bool hasMore() const;
    bool loadingOlder() const;
    QString olderError() const;
    QString tab() const;
    void setTab(const QString &tab);
    bool isEmpty() const;
    bool holdsCards() const;
    bool hasQueuedWork() const;
    QVariantList boards() const;
    QString activeBoardId() const;
    QString activeBoardTitle() const;
    bool activeBoardIsMain() const;
    QVariantList columns() const;
    QVariantList customColumns() const;
    QVariantList boardColumns() const;
    QStringList waiting() const;
    QStringList working() const;
    QStringList upNext() const;
    QStringList doneToday() const;
    QStringList done() const;
    QStringList archived() const;
    QStringList proposals() const;
    bool suggestionsLead() const;
    QVariantList upNextSections() const;
    QVariantList liveRuns() const;
    QString focusedCardId() const;

    // A column as the views read it: its fields, the rules of its kind ("reorderable",
    // "canAdd", "hasMenu", "cardsDraggable", "canMove"), its empty text and the ids of
    // the cards the board files under it.
    QVariantMap columnMap(const BoardColumn &column) const;
    // The column of an id on the active board, else the first column of that rule
    // (the built-in default when the board has none).
    Q_INVOKABLE QVariantMap column(const QString &idOrRule) const;
    std::optional<BoardColumn> findColumn(const QString &idOrRule) const;

    // "Show 3 more"; the contract's "Show more" for 0 or less.
    Q_INVOKABLE static QString showMoreLabel(int n);

    // ---- the board's groups -------------------------------------------------------

    // How many rows the working group shows before its more row: the contract's
    // pinned number when compact, else as many 70-high rows as fit under the head,
    // never fewer than 3.
    Q_INVOKABLE static int workingLimit(double height, bool compact);
    // How many waiting cards show before the more row: as many 150-high cards as fit
    // under the head, never fewer than the contract's pinned number.
    Q_INVOKABLE static int waitingLimit(double height);
    // The up-next list's entries, in order, each {"key", "type", ...}: "label" (a
    // section's label, with "section" (its fields, "count" for its cards) and "first"), "compose" (the open composer of
    // the section's column), "zoneNow" (while dragging, after the "Today" label),
    // "row" (a card, with "cardId", "index", "section"), "zone" (while dragging, an
    // empty section that takes drops) and "end". Keys stay unique in the list.
    Q_INVOKABLE QVariantList upNextEntries(const QString &composingColumn, bool dragging) const;
    // The items of the phone and narrow list for the open work, the done list or the
    // archive, each {"key", "type", ...}; see the .cpp for the types.
    Q_INVOKABLE QVariantList listItems(bool waitingExpanded, bool workingExpanded, bool upNextExpanded) const;
    // The next offset of a list scrolled from its edge: one step, kept within the
    // list's extents.
    Q_INVOKABLE static double edgeScrollOffset(double current, double step, double minimum, double maximum);
    // Whether a pointer at `y` in a row of `height` drops after it (its lower half; the
    // middle counts as after); a row of unknown height takes drops before it.
    Q_INVOKABLE static bool dropsAfter(double y, double height);

    // ---- boards and columns -----------------------------------------------------

    Q_INVOKABLE void switchBoard(const QString &boardId);
    Q_INVOKABLE void addBoard(const QString &name);
    Q_INVOKABLE void renameActiveBoard(const QString &name);
    Q_INVOKABLE void deleteBoard(const QString &boardId);
    Q_INVOKABLE void addColumn(const QString &name);
    Q_INVOKABLE void renameColumn(const QString &columnId, const QString &name);
    Q_INVOKABLE void deleteColumn(const QString &columnId);
    // A dragged column onto another: only custom columns, never onto itself.
    Q_INVOKABLE bool canMoveColumn(const QString &fromId, const QString &toId) const;
    Q_INVOKABLE void moveColumnTo(const QString &fromId, const QString &toId);

    // ---- cards ------------------------------------------------------------------

    // A card may be picked up: not a request made into a card ("ar_"), no run under
    // way or waiting for input, not archived.
    Q_INVOKABLE bool isDraggable(const QString &cardId) const;
    // The column (id or rule) takes the card: its drop action is not refused.
    Q_INVOKABLE bool canDrop(const QString &columnIdOrRule, const QString &cardId) const;
    // Applies the drop of the card on the column; the writes are started, not awaited.
    Q_INVOKABLE void drop(const QString &columnIdOrRule, const QString &cardId);
    // A hand-order drop: the card into the listed cards at the index (the list as
    // shown, the card still counted where it stood), then the column's drop.
    Q_INVOKABLE bool canReorder(const QString &cardId) const;
    Q_INVOKABLE void reorderDrop(const QString &columnIdOrRule, const QStringList &cardIds, const QString &cardId,
                                 int index);
    // The same within an up-next section, whose cards are read here.
    Q_INVOKABLE void reorderDropInSection(const QString &sectionKey, const QString &cardId, int index);
    Q_INVOKABLE QString cardTitle(const QString &cardId) const;

    // ---- loading and live runs ----------------------------------------------------

    Q_INVOKABLE void retryLoad();
    Q_INVOKABLE void loadOlder();
    // Stops a live chat run; `stopShown` follows when it stops or is stopping.
    Q_INVOKABLE void stopLive(const QString &runId);
    // The last message of a failed board or column write, in words: "Not saved: the disk
    // is full. Make room and try again." or "Not saved. <reason>"; the page shows it as a
    // toast.
    Q_PROPERTY(QString writeError READ writeError NOTIFY writeErrorChanged)
    QString writeError() const { return m_writeError; }
    Q_INVOKABLE void clearWriteError();

    // Opens a card the planner shows: its detail (approval sheet, run sheet, chat), else
    // its editor (`editorRequested`); words the detail gives instead go to `stopShown`.
    Q_INVOKABLE void openPlannedCard(const QString &cardId);

Q_SIGNALS:
    void changed();
    void writeErrorChanged();
    // A live stop was taken: the page shows the contract's "stopping" word.
    void stopShown(const QString &text);
    // The card opens in the card editor.
    void editorRequested(const QString &cardId);

private:
    void follow();
    std::optional<Loop> card(const QString &cardId) const;
    void report(const QString &message);
    template <class Make>
    void start(Make make);

    std::shared_ptr<LoopsController> m_controller;
    // The up-next sections of the snapshot they were worked out for.
    mutable std::shared_ptr<const ActivitySnapshot> m_sectionsOf;
    mutable QVariantList m_sections;
    QString m_writeError;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
