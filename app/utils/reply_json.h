#pragma once
// The JSON object a model's reply carries: the reply's text, or the inside of its
// first ``` fence (a "json" tag dropped), from its first "{" to its last "}". None when
// that does not decode as an object.

#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

std::optional<QVariantMap> jsonObjectInReply(const QString &reply);

} // namespace qm
