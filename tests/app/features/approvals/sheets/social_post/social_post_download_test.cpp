// What the social post sheet's "Download" opens: web addresses with a host and our own
// storage's files, nothing else (a file elsewhere, a script address, a custom scheme, a
// password in the address), and the sheet's refusal when there is nothing it may open.

#include "features/approvals/sheets/social_post/social_post_rules.h"

#include "platform/platform.h"
#include "platform/storage/embedded_object_storage.h"
#include "support/await.h"
#include "support/store_test.h"

#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace qm;

namespace {

TEST(SocialPostDownload, OnlyTheWebAndOurStorageAreOpened) {
    test::PlatformTeardown teardown;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    platform::EmbeddedObjectStorageOptions options;
    options.folder = home.filePath("storage");
    auto storage = std::make_shared<platform::EmbeddedObjectStorage>(options);
    platform::Platform::instance().setStorage(storage);
    test::await(storage->putData("users/u1/review/clip.mp4", QByteArray("mp4"), "video/mp4")->result());
    const QString own = test::await(storage->downloadUrl("users/u1/review/clip.mp4")).toString();
    QFile outside(home.filePath("elsewhere.mp4"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("x");
    outside.close();

    const struct {
        QString address;
        bool opened;
    } cases[] = {
        {"https://cdn.example/v.mp4", true},
        {"http://cdn.example/v.mp4", true},
        {"  https://cdn.example/v.mp4  ", true},
        {own, true},
        {QUrl::fromLocalFile(home.filePath("elsewhere.mp4")).toString(), false},
        {home.filePath("elsewhere.mp4"), false},
        {"javascript:alert(1)", false},
        {"ftp://cdn.example/v.mp4", false},
        {"https://user:pw@cdn.example/v.mp4", false},
        {"https:///v.mp4", false},
        {"quillmere://open", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SocialPostRules::downloadTarget(c.address).has_value(), c.opened) << c.address.toStdString();
}

} // namespace
