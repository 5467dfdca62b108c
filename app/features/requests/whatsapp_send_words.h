#pragma once
// The parts of an action-required event that asks to send a message (heading,
// message text, attachment line), read from its description (else its body), and the
// rule for the edited words that go with a yes. Pure.

#include "models/publishing/action_required_item.h"

#include <QString>

#include <optional>

namespace qm {

class WhatsAppSendWords {
public:
    // The event asks to send a message ("whatsapp_send").
    static bool isSend(const ActionRequiredItem &event);
    // The first line of the message source.
    static QString heading(const ActionRequiredItem &event);
    // The message to send, without its surrounding quotation marks.
    static QString text(const ActionRequiredItem &event);
    // The "Attachment: " line; empty when there is none.
    static QString attachment(const ActionRequiredItem &event);
    // The edited text that goes with a yes, or none: the typed words when the event
    // stores its own text and they are not empty, else only when they differ from the
    // derived text.
    static std::optional<QString> editedForYes(const QString &derived, const QString &typed, bool storesOwnText);
};

} // namespace qm
