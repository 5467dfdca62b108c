#pragma once
// The notice under the agent chat's thread about approvals that wait on the person in
// other chats (or in none): "<agent> needs your OK to <what>", with how many more wait.
// A tap opens the first approval's chat; approvals without a chat are listed in a
// "Waiting on you" dialog and answered there.

#include "core/shared_stream.h"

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

public:
    explicit ApprovalsElsewhere(QObject *parent = nullptr);

    QString conversationId() const { return m_conversationId; }
    void setConversationId(const QString &id);
    bool streaming() const { return m_streaming; }
    void setStreaming(bool streaming);
    QString notice() const;
    QString firstConversationId() const;
    QVariantList withoutChat() const;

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
    // Follows the account's waiting approvals (the screen starts it).
    Q_INVOKABLE void follow();
    // Takes a list of waiting approvals as the store would give it.
    void setPending(const QVariantList &pending);

Q_SIGNALS:
    void changed();

private:
    QVariantList shown() const { return elsewhere(m_pending, m_conversationId, m_streaming, m_answered); }

    QString m_conversationId;
    bool m_streaming = false;
    QVariantList m_pending;
    QSet<QString> m_answered;
    StreamSubscription m_subscription;
};

} // namespace qm
