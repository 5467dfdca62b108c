#pragma once
// The sheet on which the person answers a decision the agent asks for (a yes or no, a
// choice among options, a rating, typed words, or the go-ahead for a message it wrote):
// the event as a full request card with the card's context, a check row per option of
// a multiple choice, and the quiet "talk about this" and "open chat" buttons. The answer
// goes to the action-required queue; a success closes the sheet and confirms it with a
// short snack bar, a refusal stays on the card for another try.
//
// From 700 logical pixels of window width it is a 600-pixel dialog, else a bottom
// sheet (AgentDecisionSheet.qml reads usesDialog and panelWidth).

#include "features/requests/card/request_card.h"
#include "models/publishing/action_required_item.h"
#include "widgets/dialogs/dialog_host.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class AgentDecisionSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by AgentDecisionSheetModel::show")
    Q_PROPERTY(qm::RequestCardModel *card READ card CONSTANT)
    // "decision_" and the event id: the card's name on the screen.
    Q_PROPERTY(QString cardKey READ cardKey CONSTANT)
    Q_PROPERTY(QString eventId READ eventId CONSTANT)
    Q_PROPERTY(bool pending READ pending CONSTANT)
    Q_PROPERTY(bool multipleChoice READ multipleChoice CONSTANT)
    // One map per option with a label: "label", "value", "checked".
    Q_PROPERTY(QVariantList checkOptions READ checkOptions NOTIFY changed)
    // The card the event stands for, as its stored map (the context strip reads it).
    Q_PROPERTY(QVariantMap contextCard READ contextCard CONSTANT)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    static constexpr qreal kDialogFromWidth = 700;
    static constexpr qreal kDialogWidth = 600;
    static constexpr const char *kOpenFailed = "Could not open the document. Please try again.";
    static constexpr const char *kTalkAction = "quillmere:talk-about-this";
    static constexpr const char *kChatAction = "quillmere:open-chat";

    explicit AgentDecisionSheetModel(ActionRequiredItem item, QObject *parent = nullptr);

    // Shows the sheet for the item; completes when it closes (at once when nothing
    // could be shown).
    static QCoro::Task<void> show(ActionRequiredItem item, QQuickItem *place = nullptr);
    // The sheet's controller and route for a test or a caller that keeps the route.
    static DialogRoute *open(const ActionRequiredItem &item, QQuickItem *place = nullptr);

    // A dialog from 700 wide, else a bottom sheet.
    static bool usesDialog(qreal windowWidth) { return windowWidth >= kDialogFromWidth; }
    // The panel's width: 600 in a dialog, else the whole width.
    static qreal panelWidth(qreal windowWidth) { return usesDialog(windowWidth) ? kDialogWidth : windowWidth; }
    Q_INVOKABLE bool dialogAt(qreal windowWidth) const { return usesDialog(windowWidth); }
    Q_INVOKABLE qreal panelWidthAt(qreal windowWidth) const { return panelWidth(windowWidth); }
    // The confirmation after an accepted answer.
    static QString saidFor(const QString &decision, bool sendsMessage);
    // The answer and response map of a pressed button: "selected" sends the ticked
    // values, "rating:<whole number>" the rating, anything else itself.
    struct Pressed {
        QString answer;
        std::optional<QVariantMap> response;
        bool operator==(const Pressed &) const = default;
    };
    static Pressed pressedAnswer(const QString &buttonValue, const QStringList &selected);
    // The conversation id shows an "open chat" button: not empty, and either no editor
    // address or not one of the object agents' chats (c_board_, c_image_, ...).
    static bool offersChat(const QString &conversationId, bool hasEditor);

    RequestCardModel *card() const { return m_card; }
    QString cardKey() const { return QStringLiteral("decision_") + m_item.eventId; }
    QString eventId() const { return m_item.eventId; }
    bool pending() const { return m_item.status == QLatin1String("pending"); }
    bool multipleChoice() const;
    QVariantList checkOptions() const;
    QVariantMap contextCard() const { return m_contextCard; }
    QString error() const { return m_error; }
    // The values ticked, in the options' order.
    QStringList selected() const;

    Q_INVOKABLE void toggleOption(const QString &value);
    // Closes the sheet (the close button).
    Q_INVOKABLE void close();
    void setRoute(DialogRoute *route) { m_route = route; }

    // Sends an answer; true when it was delivered.
    QCoro::Task<bool> respond(QString answer, std::optional<QVariantMap> response = std::nullopt);

Q_SIGNALS:
    void changed();

private:
    void rebuild();
    void onLink(const QString &link);
    static QCoro::Task<void> openEditor(QPointer<AgentDecisionSheetModel> self, QString link, QString avatarId);
    static QCoro::Task<void> talkAbout(QPointer<AgentDecisionSheetModel> self, QString eventId);
    void openChat();

    ActionRequiredItem m_item;
    RequestCardModel *m_card = nullptr;
    QPointer<DialogRoute> m_route;
    QSet<QString> m_selected;
    QString m_error;
    QString m_words;
    QString m_conversationId;
    QString m_editorUrl;
    QString m_editorLabel;
    QVariantMap m_contextCard;
};

} // namespace qm
