#include "models/request_model.h"

#include <QVariantList>

namespace qm {

QString requestKindName(RequestKind kind) {
    switch (kind) {
    case RequestKind::approval:
        return QStringLiteral("approval");
    case RequestKind::question:
        return QStringLiteral("question");
    case RequestKind::problem:
        return QStringLiteral("problem");
    case RequestKind::info:
        break;
    }
    return QStringLiteral("info");
}

QString requestStateName(RequestState state) {
    switch (state) {
    case RequestState::waiting:
        return QStringLiteral("waiting");
    case RequestState::working:
        return QStringLiteral("working");
    case RequestState::done:
        return QStringLiteral("done");
    case RequestState::failed:
        break;
    }
    return QStringLiteral("failed");
}

QString requestSourceName(RequestSource source) {
    switch (source) {
    case RequestSource::agent:
        return QStringLiteral("agent");
    case RequestSource::card:
        return QStringLiteral("card");
    case RequestSource::device:
        return QStringLiteral("device");
    case RequestSource::other:
        break;
    }
    return QStringLiteral("other");
}

QString requestButtonRoleName(RequestButtonRole role) {
    switch (role) {
    case RequestButtonRole::primary:
        return QStringLiteral("primary");
    case RequestButtonRole::destructive:
        return QStringLiteral("destructive");
    case RequestButtonRole::secondary:
        break;
    }
    return QStringLiteral("secondary");
}

QVariantMap RequestButton::toMap() const {
    return {{QStringLiteral("value"), value},
            {QStringLiteral("label"), label},
            {QStringLiteral("role"), requestButtonRoleName(role)}};
}

QVariantMap RequestModel::toMap() const {
    QVariantList buttonMaps;
    for (const auto &button : buttons)
        buttonMaps.append(button.toMap());
    return {{QStringLiteral("id"), id},
            {QStringLiteral("kind"), requestKindName(kind)},
            {QStringLiteral("state"), requestStateName(state)},
            {QStringLiteral("title"), title},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("body"), body},
            {QStringLiteral("detail"), detail},
            {QStringLiteral("items"), items},
            {QStringLiteral("buttons"), buttonMaps},
            {QStringLiteral("source"), requestSourceName(source)}};
}

} // namespace qm
