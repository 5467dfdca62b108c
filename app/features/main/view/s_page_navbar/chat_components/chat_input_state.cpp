#include "features/main/view/s_page_navbar/chat_components/chat_input_state.h"

#include "foundation/async.h"
#include "services/avatars/chat_attachment_picker.h"
#include "services/local/dictation/dictation_toggle.h"

namespace qm {

ChatInputState::ChatInputState(QObject *parent) : QObject(parent) {}

ChatInputState::~ChatInputState() {
    if (m_dictation)
        m_dictation->dispose();
}

void ChatInputState::setController(SchatBotController *controller) {
    if (m_controller == controller)
        return;
    disconnect(m_textWatch);
    if (m_dictation) {
        m_dictation->dispose();
        m_dictation.reset();
    }
    m_controller = controller;
    if (controller) {
        QPointer<ChatInputState> self(this);
        m_dictation = std::make_unique<DictationToggle>(controller->messageController(), [self](const QString &error) {
            if (self)
                Q_EMIT self->notice(error, 4000, true);
        });
        m_textWatch = connect(controller, &SchatBotController::messageTextChanged, this, &ChatInputState::stateChanged);
    }
    Q_EMIT controllerChanged();
    Q_EMIT stateChanged();
}

void ChatInputState::setIsSending(bool sending) {
    if (m_isSending == sending)
        return;
    m_isSending = sending;
    Q_EMIT stateChanged();
}

void ChatInputState::setIsAvatarChat(bool avatarChat) {
    if (m_isAvatarChat == avatarChat)
        return;
    m_isAvatarChat = avatarChat;
    Q_EMIT stateChanged();
}

QVariantList ChatInputState::staged() const {
    QVariantList out;
    for (const UploadedChatAttachment &attachment : m_staged)
        out.append(QVariantMap{{QStringLiteral("url"), attachment.url},
                               {QStringLiteral("name"), attachment.name},
                               {QStringLiteral("kind"), attachment.kind}});
    return out;
}

bool ChatInputState::canSend() const {
    const QString text = m_controller ? m_controller->messageText() : QString();
    return (!text.trimmed().isEmpty() || !m_staged.isEmpty()) && !m_isSending;
}

void ChatInputState::submit() {
    if (m_isSending || !m_controller)
        return;
    const QString text = m_controller->messageText();
    if (text.trimmed().isEmpty() && m_staged.isEmpty())
        return;
    QVariantList attachments;
    for (const UploadedChatAttachment &staged : std::as_const(m_staged)) {
        MessageAttachment attachment;
        attachment.url = staged.url;
        attachment.name = staged.name;
        attachment.kind = staged.kind;
        attachment.bytes = staged.sizeBytes;
        attachments.append(attachment.toMap());
    }
    if (m_dictation)
        m_dictation->discard();
    Q_EMIT sendingChanged(true);
    m_controller->setMessageText(QString());
    m_staged.clear();
    if (!m_isAvatarChat)
        m_controller->addUserMessage(text);
    Q_EMIT sendingChanged(false);
    Q_EMIT stateChanged();
    QPointer<ChatInputState> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, text, attachments] {
            if (self)
                Q_EMIT self->sendRequested(text, attachments);
        },
        Qt::QueuedConnection);
}

void ChatInputState::pickAttachments() {
    if (m_isUploading)
        return;
    QPointer<ChatInputState> self(this);
    spawn(openChatAttachmentPicker([self](ChatAttachmentSource source) -> QCoro::Task<void> {
        if (self)
            co_await self->addAttachments(source);
    }));
}

void ChatInputState::removeAttachment(int index) {
    if (index < 0 || index >= m_staged.size())
        return;
    m_staged.removeAt(index);
    Q_EMIT stateChanged();
}

QCoro::Task<void> ChatInputState::addAttachments(ChatAttachmentSource source) {
    QPointer<ChatInputState> self(this);
    if (m_isUploading)
        co_return;
    const QList<PickedChatFile> picked = co_await ChatAttachmentUploader::pick(source);
    if (picked.isEmpty() || !self)
        co_return;
    m_isUploading = true;
    Q_EMIT stateChanged();
    QList<UploadedChatAttachment> uploaded;
    try {
        uploaded = co_await ChatAttachmentUploader::upload(picked);
    } catch (...) {
        if (self) {
            self->m_isUploading = false;
            Q_EMIT self->stateChanged();
        }
        throw;
    }
    if (!self)
        co_return;
    if (uploaded.isEmpty())
        Q_EMIT notice(QString::fromUtf8(kNothingAdded), 4000, false);
    else
        m_staged.append(uploaded);
    m_isUploading = false;
    Q_EMIT stateChanged();
}

} // namespace qm
