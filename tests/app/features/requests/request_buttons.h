#pragma once
// What the request tests read of a request's buttons: their values, labels and roles,
// in order.

#include "features/requests/request_model.h"

#include <QList>
#include <QStringList>

namespace qm::test::request_buttons {

inline QStringList valuesOf(const QList<RequestButton> &buttons) {
    QStringList out;
    for (const RequestButton &button : buttons)
        out << button.value;
    return out;
}

inline QStringList labelsOf(const QList<RequestButton> &buttons) {
    QStringList out;
    for (const RequestButton &button : buttons)
        out << button.label;
    return out;
}

inline QList<RequestButtonRole> rolesOf(const QList<RequestButton> &buttons) {
    QList<RequestButtonRole> out;
    for (const RequestButton &button : buttons)
        out << button.role;
    return out;
}

} // namespace qm::test::request_buttons
