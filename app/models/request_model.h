#pragma once
// A request to the person, as the request cards show it: what kind of request it is,
// where it stands, its words and its buttons. Cards are QML views over toMap().

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace qm {

enum class RequestKind { approval, question, problem, info };
enum class RequestState { waiting, working, done, failed };
enum class RequestSource { agent, card, device, other };
enum class RequestButtonRole { primary, secondary, destructive };
enum class RequestSize { compact, full };

struct RequestButton {
    QString value;
    QString label;
    RequestButtonRole role = RequestButtonRole::secondary;

    // "value", "label", "role" (the role's name).
    QVariantMap toMap() const;
    bool operator==(const RequestButton &other) const = default;
};

struct RequestModel {
    QString id;
    RequestKind kind = RequestKind::info;
    RequestState state = RequestState::waiting;
    QString title;
    QString subtitle;
    QString body;
    QString detail;
    QStringList items; // the listed things
    QList<RequestButton> buttons;
    RequestSource source = RequestSource::other;

    // "id", "kind", "state", "title", "subtitle", "body", "detail", "items",
    // "buttons" (maps), "source"; enums by name.
    QVariantMap toMap() const;
    bool operator==(const RequestModel &other) const = default;
};

QString requestKindName(RequestKind kind);
QString requestStateName(RequestState state);
QString requestSourceName(RequestSource source);
QString requestButtonRoleName(RequestButtonRole role);

} // namespace qm
