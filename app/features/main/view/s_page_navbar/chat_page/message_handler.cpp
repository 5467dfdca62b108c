#include "features/main/view/s_page_navbar/chat_page/message_handler.h"

#include "core/screen_requests.h"
#include "features/main/view/s_page_navbar/Controller/schat_bot_controller.h"
#include "foundation/diagnostics.h"

#include <exception>

namespace qm {

MessageHandler &MessageHandler::instance() {
    static MessageHandler handler;
    return handler;
}

bool MessageHandler::validateMessage(const QString &text) const {
    if (!text.trimmed().isEmpty())
        return true;
    screens::showInfoToast(QStringLiteral("Please enter a message"));
    return false;
}

QCoro::Task<void> MessageHandler::handleMessageSendForChat(QString text, std::shared_ptr<SchatBotController> controller,
                                                           std::function<QCoro::Task<void>()> send,
                                                           std::function<void(const QString &)> onText,
                                                           std::function<void(bool)> onSending) {
    if (!validateMessage(text))
        co_return;
    if (controller && controller->isLoading())
        co_return;
    if (onText)
        onText(text);
    if (onSending)
        onSending(true);
    try {
        auto sending = send();
        co_await std::move(sending);
    } catch (...) {
        log::debug(QStringLiteral("SchatScreen"),
                   QStringLiteral("The send failed: ") + log::describe(std::current_exception()));
    }
    if (onSending)
        onSending(false);
}

} // namespace qm
