// The small rules behind the avatar editor's sections: the cover's framing, the
// automation policy record, audio formats and time texts, platform marks of
// inspiration links, the social account rows, the AI picture's look and the storage
// object behind a download address.
#include "services/avatars/automation_policy.h"
#include "services/avatars/avatar_editor_parts.h"
#include "services/avatars/cover_position.h"

#include <QSet>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qm;

namespace {

struct CoverCase {
    const char *what;
    QVariant value;
    std::optional<CoverPosition> expected;
};

} // namespace

TEST(CoverPositionTest, ParsesNumbersAndNumberTextsClampedAndRefusesTheRest) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QList<CoverCase> cases{
        {"text x, number y, no zoom", QVariantMap{{"x", "25"}, {"y", 80}}, CoverPosition(25, 80, 1)},
        {"out of range", QVariantMap{{"x", 150}, {"y", -5}, {"zoom", 5}}, CoverPosition(100, 0, 3)},
        {"null zoom", QVariantMap{{"x", 10.5}, {"y", " 20 "}, {"zoom", QVariant::fromValue(nullptr)}},
         CoverPosition(10.5, 20, 1)},
        {"zoom below one", QVariantMap{{"x", 0}, {"y", 0}, {"zoom", 0.5}}, CoverPosition(0, 0, 1)},
        {"x alone", QVariantMap{{"x", 10}}, std::nullopt},
        {"x not a number", QVariantMap{{"x", "left"}, {"y", 10}}, std::nullopt},
        {"blank x", QVariantMap{{"x", "  "}, {"y", 10}}, std::nullopt},
        {"zoom NaN text", QVariantMap{{"x", 1}, {"y", 1}, {"zoom", "NaN"}}, std::nullopt},
        {"zoom infinite", QVariantMap{{"x", 1}, {"y", 1}, {"zoom", inf}}, std::nullopt},
        {"x NaN", QVariantMap{{"x", nan}, {"y", 1}}, std::nullopt},
        {"a boolean", QVariantMap{{"x", true}, {"y", 1}}, std::nullopt},
        {"a list", QVariantList{10, 20, 1}, std::nullopt},
        {"nothing", QVariant(), std::nullopt},
    };
    for (const CoverCase &c : cases) {
        const std::optional<CoverPosition> parsed = CoverPosition::parse(c.value);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.what;
        if (parsed) {
            EXPECT_EQ(*parsed, *c.expected) << c.what << ": " << parsed->toString().toStdString();
        }
    }
}

TEST(CoverPositionTest, FramesTheCoveringPictureByItsAlignmentAndZoom) {
    // A 400 x 100 picture in a 200 x 100 box covers it at scale 1, 200 wide overflow.
    const QSizeF picture(400, 100), box(200, 100);
    EXPECT_EQ(CoverPosition(0, 0, 1).frame(picture, box), QRectF(0, 0, 400, 100));
    EXPECT_EQ(CoverPosition(50, 0, 1).frame(picture, box), QRectF(-100, 0, 400, 100));
    EXPECT_EQ(CoverPosition(100, 0, 1).frame(picture, box), QRectF(-200, 0, 400, 100));
    // A tall picture: y picks from top to bottom.
    EXPECT_EQ(CoverPosition(50, 100, 1).frame(QSizeF(100, 300), box), QRectF(0, -500, 200, 600));
    // Zoom 1.0004 leaves it; 1.001 enlarges it about the alignment point.
    EXPECT_EQ(CoverPosition(50, 0, 1.0004).frame(picture, box), QRectF(-100, 0, 400, 100));
    const QRectF zoomed = CoverPosition(50, 50, 2).frame(picture, box);
    EXPECT_EQ(zoomed, QRectF(-300, -50, 800, 200));
    EXPECT_TRUE(CoverPosition(50, 0, 1.001).zooms());
    EXPECT_FALSE(CoverPosition(50, 0, 1.0004).zooms());
    EXPECT_EQ(CoverPosition(0, 100, 1).alignment(), QPointF(-1, 1));
}

TEST(CoverPositionTest, TextFormEqualityAndHash) {
    EXPECT_EQ(CoverPosition().toString(), "CoverPosition(50.0, 0.0, 1.0)");
    EXPECT_EQ(CoverPosition(12.5, 3, 2.25).toString(), "CoverPosition(12.5, 3.0, 2.25)");
    // The plain decimal, not the binary value's 17 digits.
    EXPECT_EQ(CoverPosition(33.3, 66.7, 1.001).toString(), "CoverPosition(33.3, 66.7, 1.001)");
    // Small numbers as decimals too, never in exponent form.
    EXPECT_EQ(CoverPosition(0.0001, 0.00000125, 1).toString(), "CoverPosition(0.0001, 0.00000125, 1.0)");
    EXPECT_EQ(CoverPosition(1, 2, 3), CoverPosition(1, 2, 3));
    EXPECT_NE(CoverPosition(1, 2, 3), CoverPosition(2, 1, 3));
    EXPECT_NE(qHash(CoverPosition(1, 2, 3)), qHash(CoverPosition(2, 1, 3)));
    const QSet<CoverPosition> set{CoverPosition(1, 2, 3), CoverPosition(1, 2, 3)};
    EXPECT_EQ(set.size(), 1);
}

TEST(AutomationPolicyTest, ReadsSwitchesOnlyFromTrueAndCountsCutTowardZero) {
    const auto policy = AutomationPolicy::fromJson({{"autoVideo", true},
                                                    {"videosPerDay", 2.9},
                                                    {"autoMusic", "true"},
                                                    {"musicPerDay", -1.7},
                                                    {"autoImage", 1},
                                                    {"imagesPerDay", 4},
                                                    {"textPostsPerDay", QVariant::fromValue(nullptr)},
                                                    {"autoApprove", QVariantMap{{"video", true}, {"text", "yes"}}}});
    ASSERT_TRUE(policy);
    EXPECT_TRUE(policy->autoVideo);
    EXPECT_EQ(policy->videosPerDay, 2);
    EXPECT_FALSE(policy->autoMusic);
    EXPECT_EQ(policy->musicPerDay, -1);
    EXPECT_FALSE(policy->autoImage);
    EXPECT_EQ(policy->imagesPerDay, 4);
    EXPECT_EQ(policy->textPostsPerDay, 0);
    EXPECT_TRUE(policy->autoApprove.video);
    EXPECT_FALSE(policy->autoApprove.text);

    EXPECT_EQ(AutomationPolicy::fromJson({}), AutomationPolicy{});
    EXPECT_FALSE(AutomationPolicy::fromJson({{"videosPerDay", "3"}}));
    EXPECT_FALSE(AutomationPolicy::fromJson({{"musicPerDay", true}}));
    EXPECT_FALSE(AutomationPolicy::fromJson({{"autoApprove", QVariantList{}}}));
    EXPECT_TRUE(AutomationPolicy::fromJson({{"autoApprove", QVariant::fromValue(nullptr)}}));
}

TEST(AutomationPolicyTest, WritesElevenKeysInOrderAndClonesDeeply) {
    AutomationPolicy policy;
    policy.autoText = true;
    policy.textPostsPerDay = 3;
    policy.autoApprove.journalEntries = true;
    const QVariantMap json = policy.toJson();
    EXPECT_EQ(json.size(), 11);
    EXPECT_EQ(json.value("textPostsPerDay").toLongLong(), 3);
    EXPECT_EQ(json.value("autoApprove").toMap().keys().size(), 5);
    EXPECT_TRUE(json.value("autoApprove").toMap().value("journalEntries").toBool());
    AutomationPolicy copy = policy.clone();
    EXPECT_EQ(copy, policy);
    copy.autoApprove.journalEntries = false;
    EXPECT_TRUE(policy.autoApprove.journalEntries);
    EXPECT_EQ(AutomationPolicy::policyPath("u1", "a1"), "/api/v1/automation/avatars/u1/a1/policy");
}

TEST(AvatarEditorPartsTest, AudioFormatsByExtension) {
    const QList<std::tuple<QString, QString, QString>> cases{
        {"/tmp/Talk.MP3", "mp3", "audio/mpeg"}, {"a.m4a", "m4a", "audio/mp4"},
        {"a.mp4", "mp4", "audio/mp4"},          {"a.wav", "wav", "audio/wav"},
        {"a.ogg", "ogg", "audio/ogg"},          {"a.oga", "oga", "audio/ogg"},
        {"a.opus", "opus", "audio/ogg"},        {"a.flac", "flac", "audio/flac"},
        {"a.webm", "webm", "audio/webm"},       {"a.aac", "aac", "audio/aac"},
        {"song.midi", "aac", "audio/aac"},      {"/tmp/noextension", "aac", "audio/aac"},
        {"/tmp/dir.d/x", "aac", "audio/aac"},
    };
    for (const auto &[path, extension, type] : cases) {
        const auto [gotExtension, gotType] = avatar_parts::audioFormatOf(path);
        EXPECT_EQ(gotExtension, extension) << path.toStdString();
        EXPECT_EQ(gotType, type) << path.toStdString();
    }
}

TEST(AvatarEditorPartsTest, TimeTexts) {
    EXPECT_EQ(avatar_parts::formatDuration(0), "00:00");
    EXPECT_EQ(avatar_parts::formatDuration(75'000), "01:15");
    EXPECT_EQ(avatar_parts::formatDuration(3'675'999), "01:15"); // hours are not shown
    EXPECT_EQ(avatar_parts::formatClock(0), "0:00");
    EXPECT_EQ(avatar_parts::formatClock(75'500), "1:15");
    EXPECT_EQ(avatar_parts::formatClock(3'675'000), "1:01:15");
}

TEST(AvatarEditorPartsTest, PlatformOfALinkByTheFirstDomainFound) {
    const QList<std::pair<QString, QString>> cases{
        {"https://www.instagram.com/nova", "instagram"},
        {"https://TikTok.com/@nova", "tiktok"},
        {"https://twitter.com/nova", "x"},
        {"https://x.com/nova", "x"},
        {"https://box.company.com/nova", "x"}, // holds "x.com" inside a longer host
        {"https://youtube.com/@nova", "youtube"},
        {"https://linkedin.com/in/nova", "linkedin"},
        {"https://reddit.com/u/nova", "reddit"},
        {"https://threads.net/@nova", "threads"},
        {"https://reddit.com/r/instagram.com", "instagram"}, // instagram comes first
        {"https://example.org/nova", "unknown"},
    };
    for (const auto &[link, platform] : cases)
        EXPECT_EQ(avatar_parts::detectPlatform(link), platform) << link.toStdString();
    EXPECT_EQ(avatar_parts::platformLabel("unknown"), "Social profile");
    EXPECT_EQ(avatar_parts::platformLabel("x"), "x");
    EXPECT_EQ(avatar_parts::platformColor("instagram", Qt::black), QColor("#E1306C"));
    EXPECT_EQ(avatar_parts::platformColor("threads", QColor("#6B6B6B")), QColor("#6B6B6B"));
    EXPECT_NE(avatar_parts::platformIcon("youtube"), avatar_parts::platformIcon("unknown"));
}

TEST(AvatarEditorPartsTest, SocialRowsKeepSixPlatformsInReviewOrderWithLabels) {
    const QVariantMap handles{{"linkedin", "me"},
                              {"Twitter", "old"},
                              {"x", "@nova"},
                              {"tiktok", "nova"},
                              {"threads", "nova"},
                              {"whatsapp", "+1"},
                              {"ig", "nova.ig"},
                              {"instagram", "nova.ig"},
                              {"youtube", QVariantMap{{"channelName", "novatv"}, {"name", "Nova TV"}}},
                              {"facebook", QVariantMap{{"pageAssetId", "p1"}, {"name", "Nova Page"}}},
                              {"yt", QVariantMap{{"nothing", 1}}},
                              {"reddit", ""}};
    const QVariantList rows = avatar_parts::accountRows(handles, "Nova");
    QStringList platforms, labels;
    for (const QVariant &row : rows) {
        platforms << row.toMap().value("platform").toString();
        labels << row.toMap().value("label").toString();
    }
    EXPECT_EQ(platforms, (QStringList{"youtube", "instagram", "facebook", "x", "linkedin"}));
    EXPECT_EQ(labels.at(0), "Nova TV");
    EXPECT_EQ(labels.at(1), "@nova.ig");
    EXPECT_EQ(labels.at(3), "@nova");
    EXPECT_EQ(labels.at(2), "page Nova Page");
    EXPECT_EQ(labels.at(4), "your own profile");
    // A map without any handle gives no row.
    EXPECT_TRUE(avatar_parts::accountRows({{"facebook", QVariantMap{{"name", "x"}}}}, "Nova").isEmpty());
    EXPECT_EQ(rows.at(3).toMap().value("name").toString(), "X");
    EXPECT_TRUE(avatar_parts::accountRows({}, "Nova").isEmpty());
    // Only under "twitter": the value is looked up under "x", so no row.
    EXPECT_TRUE(avatar_parts::accountRows({{"twitter", "nova"}}, "Nova").isEmpty());
}

TEST(AvatarEditorPartsTest, LookIsCutAndItsWhitespaceMadeSingle) {
    EXPECT_EQ(avatar_parts::normaliseLook("  Ghibli   style \n\t watercolor  "), "Ghibli style watercolor");
    EXPECT_EQ(avatar_parts::normaliseLook(" \n  "), "");
    EXPECT_EQ(avatar_parts::normaliseLook(QString(400, QChar('a'))).size(), 300);
}

TEST(AvatarEditorPartsTest, ObjectPathOfADownloadAddress) {
    const QString folder = "users/u1/avatars/a1/context_images/";
    EXPECT_EQ(avatar_parts::objectPathOf("https://firebasestorage.googleapis.com/v0/b/bucket/o/"
                                         "users%2Fu1%2Favatars%2Fa1%2Fcontext_images%2F1_x.jpg?alt=media",
                                         folder),
              folder + "1_x.jpg");
    EXPECT_EQ(avatar_parts::objectPathOf(QUrl::fromLocalFile("/data/storage/" + folder + "2_y.jpg").toString(), folder),
              folder + "2_y.jpg");
    EXPECT_FALSE(avatar_parts::objectPathOf(QUrl::fromLocalFile("/data/storage/elsewhere/2_y.jpg").toString(), folder));
    EXPECT_FALSE(avatar_parts::objectPathOf("https://example.org/picture.jpg", folder));
    EXPECT_FALSE(avatar_parts::objectPathOf("not a url at all", folder));
    EXPECT_FALSE(avatar_parts::objectPathOf(
        QUrl::fromLocalFile("/data/storage/" + folder + "../../b2/context_images/z.jpg").toString(), folder));
}
