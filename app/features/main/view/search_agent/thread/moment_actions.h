#pragma once
// The action buttons under an assistant message of the agent chat: a day moment's
// actions (done, tomorrow, later ...) or a reply that carries buttons without a moment.
// A tap opens the action's activity card (through the notification service's card
// opener), its address (the notification actions' link rule), or sends the action to
// the main backend; the
// buttons then give way to a short confirmation ("Marked done."), remembered for a day
// so that it still shows when the chat is reopened. "Not useful" tells the backend a
// moment was not useful.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

#include <memory>
#include <optional>

namespace qm {

class MomentActions {
public:
    static constexpr const char *kAnswersKey = "moment_answers";
    static constexpr const char *kActPath = "/api/v1/day/act";
    static constexpr qint64 kDayMs = 86'400'000;
    static constexpr qint64 kPostTimeoutMs = 20'000;
    static constexpr const char *kNotThrough = "That did not go through. Try again.";

    // Whether the chat shows actions under a message with this metadata and time.
    static bool applies(const std::optional<QVariantMap> &metadata, const QDateTime &time, const QDateTime &now);
    // A reply with action buttons and no moment.
    static bool isReply(const QVariantMap &metadata);
    // Whether a button is drawn for the action: it has a web address, names an activity
    // card to open, or sends to the day-act path.
    static bool drawable(const QVariantMap &action);
    // The activity card an action opens: "card_id" when "route" is "open_card" and the
    // id is "lp_" and 6 to 64 letters or digits.
    static std::optional<QString> cardOf(const QVariantMap &action);
    // The address the action may open: its "url" by the notification actions' link rule.
    static std::optional<QString> linkOf(const QVariantMap &action);
    // The actions shown: without "input" ones, the first three.
    static QVariantList shownActions(const QVariantMap &metadata);
    // The confirmation for a sent path, by its query parameter "a".
    static QString confirmationFor(const QString &path);
    // The path that tells the backend a moment was not useful.
    static QString notUsefulPath(const QString &moment, const QString &ref);
};

// One message's row of moment actions, for QML.
class MomentActionsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap metadata READ metadata WRITE setMetadata NOTIFY changed)
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY changed)
    // Each shown action: "label", "drawable".
    Q_PROPERTY(QVariantList actions READ actions NOTIFY changed)
    Q_PROPERTY(bool reply READ reply NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString said READ said NOTIFY changed)

public:
    explicit MomentActionsModel(QObject *parent = nullptr);
    ~MomentActionsModel() override;

    QVariantMap metadata() const { return m_metadata; }
    void setMetadata(const QVariantMap &metadata);
    QString messageId() const { return m_messageId; }
    void setMessageId(const QString &id);
    QVariantList actions() const;
    bool reply() const { return MomentActions::isReply(m_metadata); }
    bool busy() const { return m_busy; }
    QString said() const { return m_said; }

    // A tap on the shown action at a position.
    Q_INVOKABLE void tap(int index);
    Q_INVOKABLE void notUseful();

Q_SIGNALS:
    void changed();
    // An action wants its web address opened.
    void openLink(const QString &url);

private:
    void post(const QString &path);
    void remembered();
    static void remember(const QString &messageId, const QString &said);

    QVariantMap m_metadata;
    QString m_messageId;
    bool m_busy = false;
    QString m_said;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
