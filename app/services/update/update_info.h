#pragma once
// One entry of the update feed.

#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

struct UpdateInfo {
    QString version; // required
    QString url;     // the installer's address; required
    QString sha256;  // lower case; required
    QString notes;   // may be empty

    // Reads "version", "url", "sha256" and "notes" (trimmed; a value that is not
    // text counts as empty); nullopt when version, url or sha256 is empty.
    static std::optional<UpdateInfo> fromJson(const QVariantMap &json);
    QVariantMap toMap() const;

    bool operator==(const UpdateInfo &) const = default;
};

} // namespace qm
