#pragma once
// The run sheet of one activity card: what the card's agent run is doing, its plan and
// the cards working under it, what it asks of the person, where it runs and the
// actions that change it (AgentRunSheet.qml over AgentRunSheetModel).
//
// The model keeps the activity controller and the card's id, never a card: it reads
// the card afresh whenever the controller's cards change, the roster of computers
// changes, its own state changes or its 30-second timer fires (relative times, the
// 24-hour lapse of approvals and stalled runs are worked out again without a data
// change), and hands the view one map (`view`) of everything it draws, worked out by
// RunSheetRules. When the card disappears the view draws nothing and the sheet asks to
// be closed after the current frame.
//
// One operation at a time: `busy` is set while one is in flight, and an operation that
// finds it set does nothing. Each reports on the feedback line (`feedback`, with the
// tone "ok", "info" or "bad"); a failure that can be repeated keeps the very call in
// `again`, which `retry()` ("Try again") runs with the same arguments. A result that
// arrives after the sheet closed is dropped.
//
// `AgentRunSheets` is the process's opener: `AgentRunSheet::open` asks the shown host
// (AgentRunSheetHost.qml on the activity page) to stack a sheet for a card and
// completes when that sheet closes.

#include "features/loops/controller/loops_controller.h"
#include "features/loops/model/loop.h"
#include "features/loops/view/runsheet/run_sheet_rules.h"
#include "foundation/clock.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace qm {

template <class T>
class Completer;

class AgentRunSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject *controller READ controllerObject WRITE setController NOTIFY inputsChanged)
    Q_PROPERTY(QString cardId READ cardId WRITE setCardId NOTIFY inputsChanged)
    Q_PROPERTY(bool found READ found NOTIFY viewChanged)
    // Everything the sheet draws (see buildView).
    Q_PROPERTY(QVariantMap view READ view NOTIFY viewChanged)
    Q_PROPERTY(int redraws READ redraws NOTIFY viewChanged)

    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString feedback READ feedback NOTIFY stateChanged)
    Q_PROPERTY(QString feedbackTone READ feedbackTone NOTIFY stateChanged)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY stateChanged)
    Q_PROPERTY(QString inFlight READ inFlight NOTIFY stateChanged)
    Q_PROPERTY(QString answerText READ answerText WRITE setAnswerText NOTIFY stateChanged)
    Q_PROPERTY(QString directionText READ directionText WRITE setDirectionText NOTIFY stateChanged)
    Q_PROPERTY(QString chosenOption READ chosenOption NOTIFY stateChanged)
    Q_PROPERTY(bool detailsOpen READ detailsOpen NOTIFY stateChanged)

public:
    // Texts of the sheet's own operations.
    static constexpr const char *kConnection = "Could not update the task. Check your connection and try again.";
    static constexpr const char *kArchiveFailed = "Could not save this change. Please try again.";
    static constexpr const char *kNoBrowser = "Couldn't open a browser for the editor.";
    static constexpr const char *kNoVideo = "Couldn't open the video.";
    static constexpr const char *kGateNoValue = "This request has no valid answer for that choice. Open the chat.";
    static constexpr const char *kGateFailed = "Your answer did not save. Try again.";
    static constexpr const char *kApprovalFailed = "Your answer could not be saved. Please try again.";
    static constexpr const char *kDeclined = "Declined. That step will not run.";
    static constexpr const char *kAllowed = "Allowed. Your Claude or Codex carries on with it.";
    static constexpr const char *kContinuingHere = "Continuing here.";

    explicit AgentRunSheetModel(QObject *parent = nullptr);
    ~AgentRunSheetModel() override;

    QObject *controllerObject() const;
    LoopsController *controller() const { return m_controller.data(); }
    void setController(QObject *controller);
    QString cardId() const { return m_cardId; }
    void setCardId(const QString &id);

    bool found() const { return m_card.has_value(); }
    const std::optional<Loop> &card() const { return m_card; }
    QVariantMap view() const { return m_view; }
    int redraws() const { return m_redraws; }

    bool busy() const { return m_busy; }
    QString feedback() const { return m_feedback; }
    QString feedbackTone() const { return m_tone; }
    bool canRetry() const { return bool(m_again); }
    QString inFlight() const { return m_inFlight; }
    QString answerText() const { return m_answerText; }
    void setAnswerText(const QString &text);
    QString directionText() const { return m_directionText; }
    void setDirectionText(const QString &text);
    QString chosenOption() const { return m_chosen.value_or(QString()); }
    bool detailsOpen() const { return m_detailsOpen; }
    // The sheet is still shown (not closed, not removed).
    bool shown() const { return !m_closed; }

    // ---- what the view calls -----------------------------------------------------
    Q_INVOKABLE void toggleDetails();
    // An option row of the answer box: selects it, or clears it when selected.
    Q_INVOKABLE void choose(const QString &option);
    // A compact answer button by its option index.
    Q_INVOKABLE void pressChoice(int index);
    Q_INVOKABLE void sendAnswer();
    Q_INVOKABLE void answerGate(const QString &questionId, const QString &value);
    Q_INVOKABLE void answerApproval(int index);
    Q_INVOKABLE void resume();
    Q_INVOKABLE void tryAgain();
    Q_INVOKABLE void useAnyDesktop();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void archive();
    Q_INVOKABLE void restore();
    // The editor of the card of that id (the card or one of its steps).
    Q_INVOKABLE void openEditor(const QString &cardId);
    // The conversation of the card of that id (the card or one of its steps).
    Q_INVOKABLE void openChat(const QString &cardId);
    Q_INVOKABLE void openParent();
    Q_INVOKABLE void watchCut(const QString &path);
    Q_INVOKABLE void watchLive();
    Q_INVOKABLE void refreshRoster();
    // The most the question's body may take in a window of that height.
    Q_INVOKABLE double bodyShare(double windowHeight) const;
    // "Try again" on the feedback line.
    Q_INVOKABLE void retry();
    // The close button, the barrier, Escape; also called when the popup goes.
    Q_INVOKABLE void close();

    // ---- the operations, awaitable -----------------------------------------------
    QCoro::Task<void> _send(QString answer);
    QCoro::Task<void> _answerGate(QVariantMap gate, int index);
    QCoro::Task<void> _answerApproval(int index);
    // The note is the change-direction field's trimmed text unless given (Try again
    // sends the note of the call it repeats).
    QCoro::Task<void> _continue(bool here, std::optional<QString> note = std::nullopt);
    QCoro::Task<void> _useAnyDesktop();
    QCoro::Task<void> _stop();
    QCoro::Task<void> _archive(bool file);
    QCoro::Task<void> _openEditor(QString cardId);
    QCoro::Task<void> _openChat(QString conversationId, QString title);
    QCoro::Task<void> _openCut(QString path);
    QCoro::Task<void> _retry();

    // Seams of the outside calls; nullptr restores the default. Answers a gate's
    // event (ActionRequiredService::respond): success and message.
    using GateResponder =
        std::function<QCoro::Task<std::pair<bool, QString>>(QString eventId, bool approve, QString value)>;
    static void setGateResponder(GateResponder responder);

    // Works the view out again from the card as the controller has it now.
    void rebuild();

Q_SIGNALS:
    void inputsChanged();
    void viewChanged();
    void stateChanged();
    // The sheet should go (the card disappeared, an archive or restore went through, the
    // chat is opening).
    void closeRequested();

private:
    using Again = std::function<QCoro::Task<void>()>;
    using Change = std::function<QCoro::Task<std::optional<QString>>()>;

    void report(const QString &text, const QString &tone, Again again = {});
    void setBusy(bool busy);
    QCoro::Task<void> changeRun(Change action, QString done, Again again);
    QVariantMap buildView(const Loop &card) const;
    QVariantMap answerBoxOf(const Loop &card, const LoopTime &now) const;
    QVariantMap detailsOf(const Loop &card, const QList<Loop> &steps, const LoopTime &now) const;
    QVariantMap deviceOf(const Loop &card, const QList<Loop> &steps) const;
    std::optional<Loop> cardOf(const QString &id) const;
    void follow();

    QPointer<LoopsController> m_controller;
    QString m_cardId;
    std::optional<Loop> m_card;
    QVariantMap m_view;
    int m_redraws = 0;
    bool m_closed = false;
    bool m_closing = false;
    bool m_seen = false; // the card was found once

    bool m_busy = false;
    QString m_feedback;
    QString m_tone = QStringLiteral("bad");
    Again m_again;
    QString m_inFlight;
    QString m_answerText;
    QString m_directionText;
    std::optional<QString> m_chosen;
    bool m_detailsOpen = false;

    Timer m_refresh;
    QList<QMetaObject::Connection> m_follow;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The process's opener of run sheets. The activity page's host listens to
// `openRequested` and stacks one AgentRunSheet per request over what is shown.
class AgentRunSheets : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static AgentRunSheets &instance();
    static AgentRunSheets *create(QQmlEngine *, QJSEngine *);

    // Asks the host to open a sheet for the card; its number, or -1 when no host is
    // shown (nothing opens).
    Q_INVOKABLE int request(QObject *controller, const QString &cardId);
    // The host tells that the sheet of that number closed.
    Q_INVOKABLE void closed(int serial);
    // A shown host counts itself in while it lives; the host attached last opens the
    // sheets (a page's host over the application's), so a request opens one sheet.
    Q_INVOKABLE int attachHost();
    Q_INVOKABLE void detachHost(int host);
    int openCount() const { return int(m_open.size()); }

Q_SIGNALS:
    // Meant for the host of that number.
    void openRequested(QObject *controller, const QString &cardId, int serial, int host);

private:
    friend class AgentRunSheet;
    AgentRunSheets() = default;
    int m_serial = 0;
    int m_nextHost = 0;
    QList<int> m_hosts;
    QHash<int, std::shared_ptr<Completer<void>>> m_open;
};

class AgentRunSheet {
public:
    // Shows the card's run sheet over what is shown; completes when it closes. False at
    // once when no host can show it.
    static QCoro::Task<bool> open(LoopsController *controller, QString cardId);
};

} // namespace qm
