#pragma once
// The default chat's send guard, one for the program: a blank text is refused with a
// toast, a send while the controller is still answering is dropped without a word,
// and the "sending" callback is raised around the send and lowered after it in every
// case.

#include <QString>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class SchatBotController;

class MessageHandler {
public:
    static MessageHandler &instance();

    // True for a text with something besides blanks; otherwise the information toast
    // "Please enter a message" and false.
    bool validateMessage(const QString &text) const;

    // validateMessage, then nothing while the controller is loading; else onText with
    // the text, onSending(true), the send (a failure is logged), onSending(false).
    QCoro::Task<void> handleMessageSendForChat(QString text, std::shared_ptr<SchatBotController> controller,
                                               std::function<QCoro::Task<void>()> send,
                                               std::function<void(const QString &)> onText,
                                               std::function<void(bool)> onSending);

private:
    MessageHandler() = default;
};

} // namespace qm
