#pragma once
// The state of the chat screen's message input: the staged attachments (uploaded and
// waiting for the next send), the upload in progress, the field's dictation and the
// submit that hands the text and attachments to the screen. It sends nothing itself.

#include "features/main/view/s_page_navbar/Controller/schat_bot_controller.h"
#include "services/chat/chat_attachment_uploader.h"
#include "services/local/dictation/dictation_toggle.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class ChatInputState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qm::SchatBotController *controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(bool isSending READ isSending WRITE setIsSending NOTIFY stateChanged)
    Q_PROPERTY(bool isAvatarChat READ isAvatarChat WRITE setIsAvatarChat NOTIFY stateChanged)
    Q_PROPERTY(bool isUploading READ isUploading NOTIFY stateChanged)
    Q_PROPERTY(QVariantList staged READ staged NOTIFY stateChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY stateChanged)
    Q_PROPERTY(qm::DictationToggle *dictation READ dictation NOTIFY controllerChanged)

public:
    static constexpr const char *kNothingAdded = "Nothing added \u2014 images, video and audio only.";

    explicit ChatInputState(QObject *parent = nullptr);
    ~ChatInputState() override;

    SchatBotController *controller() const { return m_controller; }
    void setController(SchatBotController *controller);
    bool isSending() const { return m_isSending; }
    void setIsSending(bool sending);
    bool isAvatarChat() const { return m_isAvatarChat; }
    void setIsAvatarChat(bool avatarChat);
    bool isUploading() const { return m_isUploading; }
    QVariantList staged() const;
    bool canSend() const;
    DictationToggle *dictation() const { return m_dictation.get(); }

    // The send button and the field's submit.
    Q_INVOKABLE void submit();
    // The attachment button: the picker hands the files source to addAttachments.
    Q_INVOKABLE void pickAttachments();
    Q_INVOKABLE void removeAttachment(int index);
    QCoro::Task<void> addAttachments(ChatAttachmentSource source);
    const QList<UploadedChatAttachment> &stagedAttachments() const { return m_staged; }

Q_SIGNALS:
    void controllerChanged();
    void stateChanged();
    // The text as typed and the attachments as MessageAttachment maps; emitted after
    // the field and the strip were cleared.
    void sendRequested(const QString &text, const QVariantList &attachments);
    // Sets the caller's busy flag.
    void sendingChanged(bool sending);
    void notice(const QString &message, int durationMs, bool floating);

private:
    QPointer<SchatBotController> m_controller;
    std::unique_ptr<DictationToggle> m_dictation;
    QList<UploadedChatAttachment> m_staged;
    bool m_isSending = false;
    bool m_isAvatarChat = false;
    bool m_isUploading = false;
    QMetaObject::Connection m_textWatch;
};

} // namespace qm
