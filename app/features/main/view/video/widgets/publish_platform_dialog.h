#pragma once
// The places a post, video or song can be published to: the application's own feed
// and nine outside social platforms. The publish platform dialog turns the platform
// ids it is given into these entries to show each one's name and icon.

#include <QList>
#include <QString>

#include <optional>

namespace qm {

struct SocialPlatform {
    QString id;        // the id used in settings, drafts and publishing requests
    QString name;      // the display name
    QString logoAsset; // a picture logo; only the application's own feed has one
    QString iconName;  // the brand glyph of an outside platform; empty for the own feed
    bool isInApp = false;

    // The table, in order.
    static const QList<SocialPlatform> &all();
    // The first entry whose id is exactly id (case counts), or nullopt.
    static std::optional<SocialPlatform> getById(const QString &id);

    bool operator==(const SocialPlatform &other) const = default;
};

} // namespace qm
