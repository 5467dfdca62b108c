#include "features/main/view/video/widgets/publish_platform_dialog.h"

namespace qm {

const QList<SocialPlatform> &SocialPlatform::all() {
    static const QList<SocialPlatform> table = {
        {QStringLiteral("quillmere"), QStringLiteral("Quillmere"), QStringLiteral("assets/images/logo.png"), QString(),
         true},
        {QStringLiteral("tiktok"), QStringLiteral("TikTok"), QString(), QStringLiteral("tiktok"), false},
        {QStringLiteral("instagram"), QStringLiteral("Instagram"), QString(), QStringLiteral("instagram"), false},
        {QStringLiteral("youtube"), QStringLiteral("YouTube"), QString(), QStringLiteral("youtube"), false},
        {QStringLiteral("facebook"), QStringLiteral("Facebook"), QString(), QStringLiteral("facebook"), false},
        {QStringLiteral("x"), QStringLiteral("X (Twitter)"), QString(), QStringLiteral("x-twitter"), false},
        {QStringLiteral("threads"), QStringLiteral("Threads"), QString(), QStringLiteral("threads"), false},
        {QStringLiteral("linkedin"), QStringLiteral("LinkedIn"), QString(), QStringLiteral("linkedin"), false},
        {QStringLiteral("pinterest"), QStringLiteral("Pinterest"), QString(), QStringLiteral("pinterest"), false},
        {QStringLiteral("reddit"), QStringLiteral("Reddit"), QString(), QStringLiteral("reddit-alien"), false},
    };
    return table;
}

std::optional<SocialPlatform> SocialPlatform::getById(const QString &id) {
    for (const SocialPlatform &platform : all())
        if (platform.id == id)
            return platform;
    return std::nullopt;
}

} // namespace qm
