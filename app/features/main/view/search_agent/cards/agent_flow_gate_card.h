#pragma once
// The card of a flow gate in the agent chat: a point where the agent's work waits for
// the person ("Start this plan?", a review in an editor, a question with options, or
// an approval the server holds). It is a full request card (RequestCardModel) whose
// question, buttons and state come from the gate, with the brief the person may edit,
// and a quiet button that opens the gate's work in its web editor.
//
// A server approval (a gate with an approval id) follows its stored record and redraws
// with the record folded in (ServerApprovals::merge), so an answer given anywhere (the
// board, another device) shows here as one answered line; it is answered through the
// approval's event (RequestAnswers::send). Other gates are answered through the
// actions the owner gives: in the chat, the chat controller's gate answers.

#include "features/requests/card/request_card.h"
#include "models/agent/search_agent_stream_models.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class SearchAgentController;
class StreamSubscription;

// Where the gate's work opens: an editor address and the avatar to sign in as.
struct GateOpenTarget {
    QString avatarId;
    QString address;
    bool operator==(const GateOpenTarget &) const = default;
};

class AgentFlowGateCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The gate as a stored event map ({"type": "flow_gate", "gate": {...}} or a flat gate).
    Q_PROPERTY(QVariantMap gate READ gateMap WRITE setGateMap NOTIFY gateChanged)
    // The turn that raised the gate was stopped: a waiting gate shows as stopped.
    Q_PROPERTY(bool turnStopped READ turnStopped WRITE setTurnStopped NOTIFY gateChanged)
    // Whether the card follows the stored record itself (the thread's server cards are
    // fed merged records instead).
    Q_PROPERTY(bool followsRecord READ followsRecord WRITE setFollowsRecord NOTIFY gateChanged)
    // The chat whose gate answers the card's presses (none: presses of ordinary gates
    // send nothing).
    Q_PROPERTY(QObject *chat READ chatObject WRITE setChatObject NOTIFY gateChanged)
    // The request card drawn.
    Q_PROPERTY(qm::RequestCardModel *card READ card CONSTANT)
    // The brief as the person edited it.
    Q_PROPERTY(QString brief READ brief WRITE setBrief NOTIFY briefChanged)
    Q_PROPERTY(bool serverApproval READ serverApproval NOTIFY gateChanged)
    // "gate_card_" + the request's id.
    Q_PROPERTY(QString cardKey READ cardKey NOTIFY gateChanged)

public:
    // What the owner's actions get: the approve (brief), cancel, retry (brief) and
    // answer (an option or typed text) of a gate.
    struct Actions {
        std::function<QCoro::Task<bool>(QString)> approve;
        std::function<QCoro::Task<bool>()> cancel;
        std::function<QCoro::Task<bool>(QString)> retry;
        std::function<QCoro::Task<bool>(QString)> answer;
    };
    // Opens the approval sheet of an action-required event (the approval sheet router,
    // `openApprovalSheet`, installs it); false when none is installed or it opened none.
    using SheetOpener = std::function<bool(QString eventId)>;
    static void setSheetOpener(SheetOpener opener);
    // Reads the open target of a gate (tests replace it).
    using TargetResolver = std::function<QCoro::Task<std::optional<GateOpenTarget>>(FlowGateEvent)>;

    explicit AgentFlowGateCardModel(QObject *parent = nullptr);
    ~AgentFlowGateCardModel() override;

    // A waiting gate ("pending", "loading", "error") of a stopped turn, as stopped.
    static FlowGateEvent stoppedIfWaiting(const FlowGateEvent &gate, bool turnStopped);
    // Which action a pressed button runs: "approve", "retry", "cancel", "answer" (an
    // option of an editor review or a server approval) or "" (nothing is sent).
    static QString actionFor(const QString &buttonId, const FlowGateEvent &gate);
    // The open target of a gate: its editor document's address, else the run editor of
    // its activity card (read from the signed-in person's cards) with the card's avatar.
    static QCoro::Task<std::optional<GateOpenTarget>> resolveOpenTarget(FlowGateEvent gate);
    static void setTargetResolver(TargetResolver resolver);

    QVariantMap gateMap() const { return m_gateMap; }
    void setGateMap(const QVariantMap &map);
    void setGate(const FlowGateEvent &gate);
    const FlowGateEvent &gate() const { return m_gate; }
    bool turnStopped() const { return m_turnStopped; }
    void setTurnStopped(bool stopped);
    bool followsRecord() const { return m_followsRecord; }
    void setFollowsRecord(bool follows);
    QObject *chatObject() const;
    void setChatObject(QObject *chat);
    void setActions(Actions actions);
    RequestCardModel *card() const { return m_card; }
    QString brief() const { return m_brief; }
    void setBrief(const QString &brief);
    bool serverApproval() const;
    QString cardKey() const;

    // The latest stored record of a server approval (none: gone or not read yet).
    void setRecord(const std::optional<QVariantMap> &record);
    // The gate drawn now: the record folded in, stopped when the turn was.
    FlowGateEvent shownGate() const;

    // Runs a pressed button; false when nothing was sent or it did not arrive.
    QCoro::Task<bool> answer(RequestButton button, std::optional<QString> words);
    QCoro::Task<bool> typed(QString text);
    // Opens the gate's event in its approval sheet (sheetRequested, then the installed
    // opener); false without an event id.
    Q_INVOKABLE bool openSheet();

Q_SIGNALS:
    void gateChanged();
    void briefChanged();
    // The person asked to answer the gate's event in its approval sheet.
    void sheetRequested(const QString &eventId);

private:
    void redraw();
    void follow();
    void resolveTarget();
    Actions chatActions() const;
    static QCoro::Task<void> resolving(QPointer<AgentFlowGateCardModel> self, FlowGateEvent gate, int generation);

    RequestCardModel *m_card = nullptr;
    QVariantMap m_gateMap;
    FlowGateEvent m_gate;
    bool m_hasGate = false;
    bool m_turnStopped = false;
    bool m_followsRecord = true;
    QPointer<SearchAgentController> m_chat;
    Actions m_actions;
    bool m_ownActions = false;
    QString m_brief;
    std::optional<QVariantMap> m_record;
    std::unique_ptr<StreamSubscription> m_watch;
    QString m_watched;
    std::optional<GateOpenTarget> m_target;
    bool m_targetResolved = false;
    QString m_targetFor;
    int m_generation = 0;
};

} // namespace qm
