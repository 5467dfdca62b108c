#include "models/agent/agent_display_message.h"

#include "foundation/clock.h"

#include <QUuid>

namespace qm::agentchat {

Message::Message(QString text_, MessageSender sender_, MessageType type_, QString id_, QDateTime timestamp_)
    : id(id_.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : std::move(id_)), sender(sender_),
      type(type_), text(std::move(text_)),
      timestamp(timestamp_.isValid() ? std::move(timestamp_) : Clock::instance().now()) {}

Message Message::copyWith(const QString &newText) const {
    Message copy = *this;
    copy.text = newText;
    return copy;
}

} // namespace qm::agentchat
