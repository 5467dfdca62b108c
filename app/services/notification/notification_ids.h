#pragma once
// Tests on a notification's data: the closing notice of an approval and the messages
// that must be neither shown nor routed.

#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

class NotificationIds {
public:
    // The data's "type" is "approval_closed".
    static bool isClose(const QVariantMap &data);
    // The closing notice, a "context_probe", or a message with no visible title or
    // body (the given texts first, then the data's "title" and "body").
    static bool isSilent(const QVariantMap &data, const std::optional<QString> &body,
                         const std::optional<QString> &title);
};

} // namespace qm
