#pragma once
// The chat's web link record: a title, an address and an optional snippet.

#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

struct Link {
    QString title;
    QString url;
    std::optional<QString> snippet;

    // Title from "title", address from "link" else "url", snippet from "snippet".
    // A present value of these keys that is not text throws AnswerEventTypeError.
    static Link fromJson(const QVariantMap &map);
    // "title", "link" and "snippet" (only when present).
    QVariantMap toJson() const;

    bool operator==(const Link &) const = default;
};

} // namespace qm
