#pragma once
// The interactive envelope of a notification: the action buttons a notification
// offers and how it asks to be shown, read from (and written back to) the data key
// "interactive" (a map, or the JSON text of one). The text forms are a wire format
// shared with the backend, the desktop toasts, the moment actions and the
// notification history: every key, default and spelling stays as it is.
//
// Reading is strict about types: a present value of the wrong type (a number for a
// text, a text for the action list, an action that is not a map) makes fromJson throw
// NotificationRecordError; fromFcmData turns that into "no envelope".

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace qm {

struct NotificationRecordError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What tapping an action does. The order is part of the type.
enum class NotificationActionType {
    deeplink, // "deeplink", a missing type and any text not listed below
    apiCall,  // "api_call" or "button"; written "api_call"
    input,    // "input"
    schedule, // "schedule"
    dismiss,  // "dismiss"
};

NotificationActionType notificationActionTypeFromString(const QString &text);
QString notificationActionTypeText(NotificationActionType type);

struct NotificationSuggestionModel {
    QString text;
    QString category = QStringLiteral("general");

    static NotificationSuggestionModel fromJson(const QVariantMap &map);
    QVariantMap toJson() const;
    bool operator==(const NotificationSuggestionModel &) const = default;
};

struct NotificationDisplayModel {
    QString category = QStringLiteral("conversation");
    QString priority = QStringLiteral("normal");

    static NotificationDisplayModel fromJson(const QVariantMap &map);
    QVariantMap toJson() const;
    bool operator==(const NotificationDisplayModel &) const = default;
};

struct NotificationActionModel {
    static constexpr int kMaxLinkChars = 1000;

    QString id = QStringLiteral("unknown");
    QString label = QStringLiteral("Action");
    NotificationActionType type = NotificationActionType::deeplink;
    std::optional<QString> route;
    std::optional<QString> icon;
    bool destructive = false;
    std::optional<QString> placeholder;
    std::optional<QString> submitEndpoint;
    std::optional<QVariantMap> schedule;
    std::optional<QString> url;

    static NotificationActionModel fromJson(const QVariantMap &map);
    QVariantMap toJson() const;

    // The schedule's "delay_minutes", 60 when missing.
    int delayMinutes() const;

    // The address the action may open with the notification's data: its own "url",
    // else (route "open_url" only) the data's "url"; none when the link rule refuses it.
    std::optional<QString> linkFor(const std::optional<QVariantMap> &data) const;
    // The link rule: https with a dotted host and no user part, "mailto:", or "tel:"
    // with 6 to 15 digits; no white space, "<", ">", '"' or '`'; at most 1000 characters.
    static bool isAllowedLink(const QString &text);

    bool operator==(const NotificationActionModel &) const = default;
};

struct InteractiveEnvelope {
    qint64 version = 1;
    QString intent = QStringLiteral("inform");
    QList<NotificationActionModel> actions;
    std::optional<NotificationSuggestionModel> suggestion;
    std::optional<NotificationDisplayModel> display;

    // The envelope of a notification's data, or none (no "interactive", a value that is
    // neither text nor map, text that is not a JSON map, a value of the wrong type).
    static std::optional<InteractiveEnvelope> fromFcmData(const QVariantMap &data);
    static InteractiveEnvelope fromJson(const QVariantMap &map);
    QVariantMap toJson() const;

    // The first action of that id.
    const NotificationActionModel *action(const QString &id) const;

    bool operator==(const InteractiveEnvelope &) const = default;
};

} // namespace qm
