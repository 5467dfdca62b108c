#include "features/main/view/video/widgets/publish_platform_dialog.h"

#include <QFile>

#include <gtest/gtest.h>

using qm::SocialPlatform;

TEST(SocialPlatformTest, TheTableInOrderAndLookUpByExactId) {
    QStringList ids;
    for (const SocialPlatform &p : SocialPlatform::all())
        ids << p.id;
    EXPECT_EQ(ids, (QStringList{"quillmere", "tiktok", "instagram", "youtube", "facebook", "x", "threads", "linkedin",
                                "pinterest", "reddit"}));

    const auto x = SocialPlatform::getById("x");
    ASSERT_TRUE(x.has_value());
    EXPECT_EQ(x->name, "X (Twitter)");
    EXPECT_EQ(x->iconName, "x-twitter");
    EXPECT_FALSE(SocialPlatform::getById("X").has_value());
    EXPECT_FALSE(SocialPlatform::getById("twitter").has_value());
    EXPECT_FALSE(SocialPlatform::getById("").has_value());
    EXPECT_EQ(SocialPlatform::getById("reddit")->iconName, "reddit-alien");

    int inApp = 0;
    for (const SocialPlatform &p : SocialPlatform::all()) {
        inApp += p.isInApp ? 1 : 0;
        EXPECT_EQ(p.logoAsset.isEmpty(), !p.isInApp) << p.id.toStdString();
        EXPECT_EQ(p.iconName.isEmpty(), p.isInApp) << p.id.toStdString();
    }
    EXPECT_EQ(inApp, 1);
    EXPECT_EQ(SocialPlatform::getById("quillmere")->logoAsset, "assets/images/logo.png");
    // The picture ships with the application's module.
    EXPECT_TRUE(QFile::exists(":/qt/qml/Quillmere/" + SocialPlatform::getById("quillmere")->logoAsset));
}
