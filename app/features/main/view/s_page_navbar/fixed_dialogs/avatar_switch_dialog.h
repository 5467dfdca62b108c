#pragma once
// The dialog a tapped avatar-chat notification shows when the person's current avatar
// is not their side of the thread: the target avatar, the sentence that says why, and
// "Cancel" or "Switch & Open". While the switch runs both buttons are disabled.
//
// installAvatarChatScreens() gives the notification route (AvatarChatRoute) its
// screens: the chat screen opened with a cleared chat controller, this dialog over
// the program's window, and the journal.

#include "services/notification/avatar_chat_route.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace qm {

class AvatarSwitchDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The switch dialog's model is made by the notification route")
    Q_PROPERTY(QString targetName READ targetName CONSTANT)
    Q_PROPERTY(QString targetImageUrl READ targetImageUrl CONSTANT)
    Q_PROPERTY(QString sentence READ sentence CONSTANT)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    explicit AvatarSwitchDialogModel(AvatarSwitchRequest request, QObject *parent = nullptr);

    const AvatarSwitchRequest &request() const { return m_request; }
    QString targetName() const { return m_request.targetName; }
    QString targetImageUrl() const { return m_request.targetImageUrl; }
    QString sentence() const;
    bool running() const { return m_running; }

    // "Switch & Open".
    Q_INVOKABLE void confirm();
    // "Cancel" or a tap outside: closes, opens nothing.
    Q_INVOKABLE void cancel();
    QCoro::Task<void> switchNow();

Q_SIGNALS:
    void runningChanged();
    void closeRequested();

private:
    AvatarSwitchRequest m_request;
    bool m_running = false;
};

// The dialog shown now, if any (tests and the route's closing read it).
AvatarSwitchDialogModel *shownAvatarSwitchDialog();

void installAvatarChatScreens();

} // namespace qm
