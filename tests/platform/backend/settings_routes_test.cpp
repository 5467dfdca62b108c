// The embedded backend's account endpoints over a real socket: the storage the person
// uses on this computer by category, the clean-up with nothing to clean, and the
// account deletion that removes the person's documents and objects and nobody else's.

#include "loop_cards_test_support.h"
#include "platform/backend/accounts/settings_routes.h"
#include "platform/storage/object_storage.h"

#include <gtest/gtest.h>

namespace {

using qm::platform::DocumentStore;
using qm::platform::Platform;

class SettingsRoutesTest : public qm::test::LoopCardsFixture {
protected:
    void putObject(const QString &path, qsizetype bytes) {
        run(Platform::instance().storage().putData(path, QByteArray(bytes, 'x'))->result());
    }
    bool objectExists(const QString &path) {
        const QString folder = path.section('/', 0, -2);
        return run(Platform::instance().storage().list(folder)).items.contains(path);
    }
    void putDoc(const QString &path) {
        run(Platform::instance().documents().set(DocumentStore::doc(path), {{"note", "kept here"}}));
    }
};

TEST_F(SettingsRoutesTest, UsageCountsThePersonsObjectsByCategoryAndLeavesOthersOut) {
    putObject("journal_images/" + uid() + "/1.jpg", 3000);
    putObject("journal_images/" + uid() + "/2.jpg", 1000);
    putObject("post_videos/" + uid() + "/draft/take/v.mp4", 10000);
    putObject("music/" + uid() + "/empty.mp3", 0);
    putObject("journal_images/someone-else/1.jpg", 50000);
    putObject("journal_images/" + uid() + "x/1.jpg", 70000);

    const auto answer = send("GET", "/api/v2/storage/usage");
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const QVariantMap usage = answer.json().value("usage").toMap();
    EXPECT_EQ(usage.value("billed_bytes").toLongLong(), 14000);
    const QVariantMap byCategory = usage.value("by_category").toMap();
    EXPECT_EQ(byCategory.keys(), (QStringList{"journal_images", "post_videos"}));
    EXPECT_EQ(byCategory.value("journal_images").toLongLong(), 4000);
    EXPECT_EQ(byCategory.value("post_videos").toLongLong(), 10000);
    EXPECT_FALSE(usage.contains("quota_bytes")) << "there is no storage limit on this computer";
}

TEST_F(SettingsRoutesTest, AFreshAccountUsesNothingAndTheCleanUpFindsNothingToRemove) {
    const auto usage = send("GET", "/api/v2/storage/usage");
    ASSERT_EQ(usage.status, 200) << usage.body.toStdString();
    EXPECT_EQ(usage.json().value("usage").toMap().value("billed_bytes").toLongLong(), 0);
    EXPECT_TRUE(usage.json().value("usage").toMap().value("by_category").toMap().isEmpty());

    const auto cleanup = send("DELETE", "/users/storage-cleanup");
    ASSERT_EQ(cleanup.status, 200) << cleanup.body.toStdString();
    EXPECT_EQ(cleanup.json().value("deleted_count"), QVariant(0));
    EXPECT_EQ(cleanup.json().value("freed_bytes"), QVariant(0));
}

TEST_F(SettingsRoutesTest, DeletingTheAccountRemovesThePersonsDocumentsAndObjectsOnly) {
    const QString me = uid();
    putDoc("users/" + me);
    putDoc("users/" + me + "/journal_entries/e1");
    putDoc("users/" + me + "/avatars/a1/context_images/c1");
    putDoc("users/" + me + "x");
    putDoc("users/someone-else/journal_entries/e1");
    putObject("journal_images/" + me + "/1.jpg", 10);
    putObject("post_videos/" + me + "/d/v.mp4", 10);
    putObject("journal_images/someone-else/1.jpg", 10);

    const auto answer = send("DELETE", "/users/account");
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    EXPECT_EQ(answer.json().value("success"), QVariant(true));

    EXPECT_FALSE(exists("users/" + me));
    EXPECT_FALSE(exists("users/" + me + "/journal_entries/e1"));
    EXPECT_FALSE(exists("users/" + me + "/avatars/a1/context_images/c1"));
    EXPECT_TRUE(exists("users/" + me + "x"));
    EXPECT_TRUE(exists("users/someone-else/journal_entries/e1"));
    EXPECT_FALSE(objectExists("journal_images/" + me + "/1.jpg"));
    EXPECT_FALSE(objectExists("post_videos/" + me + "/d/v.mp4"));
    EXPECT_TRUE(objectExists("journal_images/someone-else/1.jpg"));
    // The sign-in account is the caller's to remove.
    EXPECT_TRUE(auth->currentUser().has_value());
}

TEST_F(SettingsRoutesTest, TheWrongMethodIsRefusedAndTheOtherAccountPagesAreNotServedHere) {
    const auto wrong = send("GET", "/users/account");
    EXPECT_EQ(wrong.status, 405);
    putDoc("users/" + uid());
    EXPECT_TRUE(exists("users/" + uid()));
    for (const QString path : {"/api/v2/referral/payout-profile", "/api/calls/me", "/api/v2/referral/stats/av-1"}) {
        const auto answer = send("GET", path);
        EXPECT_EQ(answer.status, 404) << path.toStdString();
        EXPECT_EQ(answer.json().value("error").toString(), path + " is not served by Quillmere on this computer");
    }
}

} // namespace
