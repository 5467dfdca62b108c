#include "detail_chat_bot_controller.h"

#include "foundation/clock.h"
#include "platform/platform.h"

namespace qm {

DetailChatBotController::DetailChatBotController(const QVariant &arguments, QObject *parent) : QObject(parent) {
    if (arguments.isValid() && arguments.typeId() != QMetaType::QVariantMap)
        throw std::invalid_argument("the route arguments are not a map");
    m_arguments = arguments.toMap();
    m_store = &platform::Platform::instance().documents();
    getAllMessages();
}

DetailChatBotController::~DetailChatBotController() = default;

void DetailChatBotController::getAllMessages() {
    const QString chatKey = QStringLiteral("chat");
    if (!m_arguments.contains(chatKey)) {
        m_arguments.insert(chatKey, QVariantList());
        return;
    }
    for (const QVariant &item : m_arguments.value(chatKey).toList()) {
        const QVariantMap map = item.toMap();
        const QVariant content = map.value(QStringLiteral("content"));
        const QVariant role = map.value(QStringLiteral("role"));
        if (content.typeId() != QMetaType::QString || role.typeId() != QMetaType::QString)
            throw RecordFormatError(QStringLiteral("a chat item's content and role must be text"));
        Message message;
        message.content = content.toString();
        message.role = role.toString();
        message.time = Clock::instance().now().toLocalTime().toString(Qt::ISODateWithMs);
        m_messages.append(message);
        m_conversation.append(
            QVariantMap{{QStringLiteral("content"), message.content}, {QStringLiteral("role"), message.role}});
        Q_EMIT conversationChanged();
    }
}

void DetailChatBotController::setComposerText(const QString &text) {
    if (text == m_composerText)
        return;
    m_composerText = text;
    Q_EMIT composerTextChanged();
}

} // namespace qm
