#pragma once
// The model of one task card on the activity page (ActivityTaskCard.qml): it finds
// its card among the controller's cards by id, follows the controller, the board's
// minute clock and the theme, and gives the view everything it draws, worked out by
// TaskCardPresenter. It also runs the card's menu actions, one at a time: `busy` while
// one runs, a second press meanwhile ignored, and "Could not save this change. Please
// try again." under the card when one fails.
//
// The card is presented again only when the controller hands out another card object,
// the theme changes, a flag of the view changes (time block, slot, focus, width) or
// the minute moves on; an unchanged card keeps its presentation (CardWidgetCache).
//
// A card that waits on the person is shown as a request row: `isRequest` with the
// request's key and meta line.

#include "features/loops/model/loop.h"
#include "features/loops/model/time/board_clock.h"
#include "features/loops/view/card/card_widget_cache.h"
#include "features/loops/view/card/task_card_presenter.h"
#include "features/main/view/search_agent/cards/talk_about.h"
#include "features/requests/card/request_card.h"
#include "features/requests/request_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class LoopsController;
template <class T>
class Completer;

class ActivityTaskCardModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    // ---- inputs ----
    Q_PROPERTY(QObject *controller READ controllerObject WRITE setController NOTIFY inputsChanged)
    Q_PROPERTY(QString cardId READ cardId WRITE setCardId NOTIFY inputsChanged)
    Q_PROPERTY(QString timeBlock READ timeBlock WRITE setTimeBlock NOTIFY inputsChanged)
    Q_PROPERTY(bool hasSlot READ hasSlot WRITE setHasSlot NOTIFY inputsChanged)
    Q_PROPERTY(bool slotFirst READ slotFirst WRITE setSlotFirst NOTIFY inputsChanged)
    Q_PROPERTY(bool slotLast READ slotLast WRITE setSlotLast NOTIFY inputsChanged)
    Q_PROPERTY(bool slotNotFirst READ slotNotFirst WRITE setSlotNotFirst NOTIFY inputsChanged)
    Q_PROPERTY(bool slotFramed READ slotFramed WRITE setSlotFramed NOTIFY inputsChanged)
    Q_PROPERTY(bool focused READ focused WRITE setFocused NOTIFY inputsChanged)
    // From a window 620 wide: a hover menu; narrower: a long press. Set by hand, it stays
    // as set; else it follows windowWidth.
    Q_PROPERTY(bool wide READ wide WRITE setWide NOTIFY inputsChanged)
    // The width of the window the card is in (the view binds it). 0 while the card is in
    // none (just made, or taken away by its list): the card keeps its form, so that
    // leaving the window never changes its layout in the pass that removes it.
    Q_PROPERTY(qreal windowWidth READ windowWidth WRITE setWindowWidth NOTIFY windowWidthChanged)

    // ---- what the view shows ----
    Q_PROPERTY(bool found READ found NOTIFY presentationChanged)
    Q_PROPERTY(QString title READ title NOTIFY presentationChanged)
    Q_PROPERTY(QString titleTooltip READ titleTooltip NOTIFY presentationChanged)
    Q_PROPERTY(bool archived READ archived NOTIFY presentationChanged)
    Q_PROPERTY(bool isAskCard READ isAskCard NOTIFY presentationChanged)
    Q_PROPERTY(bool computerAsk READ computerAsk NOTIFY presentationChanged)
    // The card as stored, with its "id" (for its face and the block of a caught card).
    Q_PROPERTY(QVariantMap cardData READ cardData NOTIFY presentationChanged)
    // The computer working on the card, for its watch-live control ("" for none).
    Q_PROPERTY(QString watchExecutor READ watchExecutor NOTIFY presentationChanged)
    // "finished", "paused", "needs_computer", "working", "plain".
    Q_PROPERTY(QString runState READ runState NOTIFY presentationChanged)
    Q_PROPERTY(QStringList statusParts READ statusParts NOTIFY presentationChanged)
    Q_PROPERTY(QString stepText READ stepText NOTIFY presentationChanged)
    // The parts joined with " · ".
    Q_PROPERTY(QString statusText READ statusText NOTIFY presentationChanged)
    // "", "dot", "dot_retrying", "check", "repeat".
    Q_PROPERTY(QString leadingMark READ leadingMark NOTIFY presentationChanged)
    Q_PROPERTY(QString sinceTooltip READ sinceTooltip NOTIFY presentationChanged)
    // "chevron", "pause", "computer", "time", "anytime" or "".
    Q_PROPERTY(QString trailing READ trailing NOTIFY presentationChanged)
    Q_PROPERTY(QString timeTop READ timeTop NOTIFY presentationChanged)
    Q_PROPERTY(QString timeBottom READ timeBottom NOTIFY presentationChanged)
    Q_PROPERTY(bool timeOverdue READ timeOverdue NOTIFY presentationChanged)
    Q_PROPERTY(QString anytimeText READ anytimeText CONSTANT)
    // The menu: {"id", "label"} per entry; the disabled note after them ("" for none).
    Q_PROPERTY(QVariantList actions READ actions NOTIFY presentationChanged)
    Q_PROPERTY(bool hasActions READ hasActions NOTIFY presentationChanged)
    Q_PROPERTY(QString menuNote READ menuNote NOTIFY presentationChanged)
    Q_PROPERTY(QString moreActionsTooltip READ moreActionsTooltip CONSTANT)
    // The frame.
    Q_PROPERTY(bool borderAccent READ borderAccent NOTIFY presentationChanged)
    Q_PROPERTY(bool borderLeft READ borderLeft NOTIFY presentationChanged)
    Q_PROPERTY(bool borderRight READ borderRight NOTIFY presentationChanged)
    Q_PROPERTY(bool borderTop READ borderTop NOTIFY presentationChanged)
    Q_PROPERTY(bool borderBottom READ borderBottom NOTIFY presentationChanged)
    Q_PROPERTY(int radiusTop READ radiusTop NOTIFY presentationChanged)
    Q_PROPERTY(int radiusBottom READ radiusBottom NOTIFY presentationChanged)
    Q_PROPERTY(bool divider READ divider NOTIFY presentationChanged)
    Q_PROPERTY(int insetX READ insetX NOTIFY presentationChanged)
    Q_PROPERTY(int insetY READ insetY NOTIFY presentationChanged)
    Q_PROPERTY(int marginBottom READ marginBottom NOTIFY presentationChanged)
    // The request row.
    Q_PROPERTY(bool isRequest READ isRequest NOTIFY presentationChanged)
    Q_PROPERTY(QString requestKey READ requestKey NOTIFY presentationChanged)
    Q_PROPERTY(QString requestMeta READ requestMeta NOTIFY presentationChanged)
    // The request card of the row (size "row") and of the dialog a computer ask opens
    // in (size "full").
    Q_PROPERTY(qm::RequestCardModel *requestCard READ requestCard CONSTANT)
    Q_PROPERTY(qm::RequestCardModel *dialogCard READ dialogCard CONSTANT)
    // The card "Talk about this" opens a thread about: an approval as the request it is
    // ("approval" and its event id), any other card as itself ("loop" and its id).
    // A change the disk refused ("Not saved: the disk is full"): the card shows as the
    // person left it until it is saved; "" for a saved card.
    Q_PROPERTY(QString notSaved READ notSaved NOTIFY presentationChanged)
    Q_PROPERTY(QString talkKind READ talkKind NOTIFY presentationChanged)
    Q_PROPERTY(QString talkId READ talkId NOTIFY presentationChanged)
    // How many times the card was presented (the cache keeps unchanged cards).
    Q_PROPERTY(int presentations READ presentations NOTIFY presentationChanged)

    // ---- the action runner ----
    Q_PROPERTY(bool busy READ busy NOTIFY runChanged)
    Q_PROPERTY(QString error READ error NOTIFY runChanged)
    // The assign menu: {"id", "name", "picture", "current"} per entry.
    Q_PROPERTY(QVariantList assignees READ assignees NOTIFY assigneesChanged)
    Q_PROPERTY(QString assignTitle READ assignTitle CONSTANT)

public:
    static constexpr int kToastMs = 2000;
    static constexpr int kEditorToastMs = 3000;
    static constexpr int kAssignToastMs = 3000;
    static constexpr const char *kFailed = "Could not save this change. Please try again.";
    static constexpr const char *kNoBrowser = "Couldn't open a browser for the editor.";

    explicit ActivityTaskCardModel(QObject *parent = nullptr);
    ~ActivityTaskCardModel() override;

    QObject *controllerObject() const;
    LoopsController *controller() const;
    void setController(QObject *controller);
    QString cardId() const { return m_cardId; }
    void setCardId(const QString &id);
    QString timeBlock() const { return m_timeBlock; }
    void setTimeBlock(const QString &block);
    bool hasSlot() const { return m_hasSlot; }
    void setHasSlot(bool on);
    bool slotFirst() const { return m_slot.first; }
    void setSlotFirst(bool on);
    bool slotLast() const { return m_slot.last; }
    void setSlotLast(bool on);
    bool slotNotFirst() const { return m_slot.notFirst; }
    void setSlotNotFirst(bool on);
    bool slotFramed() const { return m_slot.framed; }
    void setSlotFramed(bool on);
    bool focused() const { return m_focused; }
    void setFocused(bool on);
    bool wide() const { return m_wide; }
    void setWide(bool on);
    qreal windowWidth() const { return m_windowWidth; }
    void setWindowWidth(qreal width);
    // The least window width of a wide card.
    static constexpr qreal kWideFrom = 620;

    bool found() const {
        settle();
        return m_card.has_value();
    }
    const std::optional<Loop> &card() const { return m_card; }
    const TaskCardPresentation &presentation() const { return *m_view; }
    QString notSaved() const {
        settle();
        return m_notSaved;
    }
    QString title() const {
        settle();
        return m_view->title;
    }
    QString titleTooltip() const {
        settle();
        return m_view->titleTooltip;
    }
    bool archived() const {
        settle();
        return m_view->archived;
    }
    bool isAskCard() const {
        settle();
        return m_card && m_card->isAskCard();
    }
    bool computerAsk() const {
        settle();
        return m_view->computerAsk;
    }
    QVariantMap cardData() const;
    QString watchExecutor() const {
        settle();
        return m_watchExecutor;
    }
    RequestCardModel *requestCard() const { return m_requestCard; }
    RequestCardModel *dialogCard() const { return m_dialogCard; }
    QString runState() const {
        settle();
        return taskCardRunStateName(m_view->runState);
    }
    QStringList statusParts() const {
        settle();
        return m_view->statusParts;
    }
    QString stepText() const {
        settle();
        return m_view->stepText;
    }
    QString statusText() const;
    QString leadingMark() const {
        settle();
        return m_view->leadingMark;
    }
    QString sinceTooltip() const {
        settle();
        return m_view->sinceTooltip;
    }
    QString trailing() const {
        settle();
        return m_view->trailing;
    }
    QString timeTop() const {
        settle();
        return m_view->time.top;
    }
    QString timeBottom() const {
        settle();
        return m_view->time.bottom;
    }
    bool timeOverdue() const {
        settle();
        return m_view->time.overdue;
    }
    QString anytimeText() const { return QStringLiteral("Anytime"); }
    QVariantList actions() const;
    bool hasActions() const {
        settle();
        return !m_view->actions.isEmpty();
    }
    QString menuNote() const {
        settle();
        return m_view->menuNote;
    }
    QString moreActionsTooltip() const { return QStringLiteral("More actions"); }
    const TaskCardFrame &frame() const { return m_frame; }
    bool borderAccent() const {
        settle();
        return m_frame.accent;
    }
    bool borderLeft() const {
        settle();
        return m_frame.left;
    }
    bool borderRight() const {
        settle();
        return m_frame.right;
    }
    bool borderTop() const {
        settle();
        return m_frame.top;
    }
    bool borderBottom() const {
        settle();
        return m_frame.bottom;
    }
    int radiusTop() const {
        settle();
        return m_frame.radiusTop;
    }
    int radiusBottom() const {
        settle();
        return m_frame.radiusBottom;
    }
    bool divider() const {
        settle();
        return m_frame.divider;
    }
    int insetX() const {
        settle();
        return m_frame.insetX;
    }
    int insetY() const {
        settle();
        return m_frame.insetY;
    }
    int marginBottom() const {
        settle();
        return m_frame.marginBottom;
    }
    bool isRequest() const {
        settle();
        return m_request.has_value();
    }
    const std::optional<RequestModel> &request() const { return m_request; }
    QString requestKey() const;
    QString requestMeta() const {
        settle();
        return m_requestMeta;
    }
    int presentations() const {
        settle();
        return m_presentations;
    }

    QString talkKind() const {
        settle();
        return m_talk.kind;
    }
    QString talkId() const {
        settle();
        return m_talk.id;
    }
    static TalkTarget talkTargetOf(const Loop &card);

    bool busy() const { return m_busy; }
    QString error() const { return m_error; }
    QVariantList assignees() const;
    QString assignTitle() const { return QStringLiteral("Assign to"); }

    // Runs the action of a menu entry (ignored while another runs).
    Q_INVOKABLE void perform(const QString &actionId);
    // A tap on the card body: opens what belongs to the card, else asks for its editor.
    Q_INVOKABLE void open();
    // The assign menu closed with a choice ("" when it closed without one).
    Q_INVOKABLE void chooseAssignee(const QString &id);

    // The runner itself, for callers that wait for it.
    QCoro::Task<void> _perform(QString actionId);
    void _toast(const QString &text, int durationMs = kToastMs);
    QCoro::Task<void> _openEditor(Loop card);
    // The answer of the request row: whether it went through.
    QCoro::Task<bool> answerRequest(RequestButton button, std::optional<QString> words);
    // The dialog's answer to a computer ask; the dialog closes when it went through.
    QCoro::Task<bool> answerInDialog(RequestButton button, std::optional<QString> words);

    // What the edit handler is given; the view turns it into editRequested.
    std::function<void(const QString &cardId)> onEdit;

Q_SIGNALS:
    void inputsChanged();
    void windowWidthChanged();
    void presentationChanged();
    void runChanged();
    void assigneesChanged();
    // The card's editor is asked for (the edit action, or nothing else to open).
    void editRequested(const QString &cardId);
    // A snack bar was shown.
    void toasted(const QString &text, int durationMs);
    // The assign menu is to open.
    void assignMenuRequested();
    // A computer ask opens in a dialog; the dialog closes once it was answered there.
    void requestDialogRequested();
    void requestDialogDone();

public:
    // Made by a view: the inputs that the view sets one after another are taken together
    // once it is complete.
    void classBegin() override;
    void componentComplete() override;

private:
    void refresh();
    // Works out what the view shows; true when it changed.
    bool recompute();
    // While a view is being made, the first read works out what it shows from the inputs
    // set so far (the view's bindings then read final values once, rather than empty
    // ones first).
    void settle() const;
    void setBusy(bool busy, const QString &error);
    void edit();
    QCoro::Task<void> runAction(Loop card, QString actionId);
    QCoro::Task<void> _stopRun(Loop card);
    QCoro::Task<void> _skipIdea(Loop card);
    QCoro::Task<void> assign(Loop card);
    QVariantList flags() const;
    void openRequest();

    QPointer<LoopsController> m_controller;
    QMetaObject::Connection m_cardsWatch;
    QMetaObject::Connection m_themeWatch;
    MinuteClock::ListenerId m_minuteListener = 0;
    QString m_cardId;
    QString m_timeBlock = QStringLiteral("full");
    bool m_hasSlot = false;
    ActivitySlot m_slot;
    bool m_focused = false;
    bool m_wide = false;
    bool m_wideSet = false;
    qreal m_windowWidth = 0;

    std::optional<Loop> m_card;
    std::shared_ptr<const TaskCardPresentation> m_view;
    TaskCardFrame m_frame;
    std::optional<RequestModel> m_request;
    QString m_watchExecutor;
    RequestCardModel *m_requestCard = nullptr;
    RequestCardModel *m_dialogCard = nullptr;
    QString m_requestMeta;
    QString m_notSaved;
    TalkTarget m_talk;
    CardWidgetCache<std::shared_ptr<const TaskCardPresentation>> m_cache;
    int m_presentations = 0;

    bool m_building = false;
    // Inputs changed since the view was last worked out.
    bool m_dirty = true;
    // Worked out while the view was being made, and an input changed after that.
    bool m_worked = false;
    bool m_stale = false;
    bool m_busy = false;
    bool m_closing = false;
    QString m_error;
    std::shared_ptr<Completer<QString>> m_assignChoice;
};

} // namespace qm
