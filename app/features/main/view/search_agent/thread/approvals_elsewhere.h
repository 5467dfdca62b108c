#pragma once
// The notice under the agent chat's thread about approvals that wait on the person in
// other chats (or in none): "<agent> needs your OK to <what>", with how many more wait.
// A tap opens the first approval's chat; approvals without a chat are listed in a
// "Waiting on you" dialog and answered there.

#include "core/shared_stream.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

namespace qm {

class ApprovalsElsewhere : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The chat the screen shows (empty while none) and whether its turn streams here.
    Q_PROPERTY(QString conversationId READ conversationId WRITE setConversationId NOTIFY changed)
    Q_PROPERTY(bool streaming READ streaming WRITE setStreaming NOTIFY changed)
    // The notice's words; empty when nothing waits elsewhere.
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    // The chat of the first approval; empty when it has none.
    Q_PROPERTY(QString firstConversationId READ firstConversationId NOTIFY changed)
    // The approvals without a chat, as approval cards (each with its "record").
    Q_PROPERTY(QVariantList withoutChat READ withoutChat NOTIFY changed)
    // The cards of the "Waiting on you" dialog: the approvals without a chat when it
    // opened, each answered one with its outcome.
    Q_PROPERTY(QVariantList dialogCards READ dialogCards NOTIFY dialogChanged)

public:
    explicit ApprovalsElsewhere(QObject *parent = nullptr);

    QString conversationId() const { return m_conversationId; }
    void setConversationId(const QString &id);
    bool streaming() const { return m_streaming; }
    void setStreaming(bool streaming);
    QString notice() const;
    QString firstConversationId() const;
    QVariantList withoutChat() const;
    QVariantList dialogCards() const { return m_dialog; }

    // The waiting approvals that belong elsewhere, oldest first.
    static QVariantList elsewhere(const QVariantList &pending, const QString &conversationId, bool streaming,
                                  const QSet<QString> &answered);
    // The notice for those approvals (empty for none).
    static QString noticeFor(const QVariantList &elsewhere);
    // "<agent> needs your OK to <question>", and " (and <more> more)" when more wait.
    static QString approvalNoticeText(const QVariantMap &record, qsizetype more);
    // The question of a card in the notice's form: one closing question mark dropped, "Run this"
    // made "Run a", the first letter in lower case.
    static QString askOf(const QVariantMap &card);

    // An approval was answered on its card (the card stores the answer): it leaves
    // the notice at once.
    Q_INVOKABLE void answered(const QString &approvalId);
    // The dialog opens on the approvals without a chat as they are now.
    Q_INVOKABLE void openDialog();
    // An approval answered in the dialog: it leaves the notice, and its card stays in the
    // dialog with the outcome ("allowed" or "denied") at that time. True when the dialog
    // held only this card (it then closes).
    Q_INVOKABLE bool answeredInDialog(const QString &approvalId, const QString &answer, const QDateTime &at);
    // Follows the account's waiting approvals (the screen starts it).
    Q_INVOKABLE void follow();
    // Takes a list of waiting approvals as the store would give it.
    void setPending(const QVariantList &pending);

Q_SIGNALS:
    void changed();
    void dialogChanged();

private:
    QVariantList shown() const { return elsewhere(m_pending, m_conversationId, m_streaming, m_answered); }

    QString m_conversationId;
    bool m_streaming = false;
    QVariantList m_pending;
    QSet<QString> m_answered;
    QVariantList m_dialog;
    StreamSubscription m_subscription;
};

} // namespace qm
