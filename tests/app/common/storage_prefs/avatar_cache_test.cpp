// The cached current avatar of each account.
#include "common/storage_prefs/storage_prefs.h"

#include "foundation/values.h"
#include "journal_test_support.h"

using namespace qm;
using namespace qm::test;

namespace {

class AvatarCacheTest : public JournalStoreTest {
protected:
    void SetUp() override {
        JournalStoreTest::SetUp();
        auth->signIn(QStringLiteral("u1"));
    }
};

TEST_F(AvatarCacheTest, MapAndNameAreKeptPerAccount) {
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
    run(StoragePrefs::cacheCurrentAvatarMap({{QStringLiteral("id"), QStringLiteral("av1")},
                                             {QStringLiteral("name"), QStringLiteral("  Nova ")},
                                             {QStringLiteral("createdAt"), created}},
                                            QStringLiteral("u1")));
    const auto map = run(StoragePrefs::getCachedCurrentAvatarMap());
    ASSERT_TRUE(map);
    EXPECT_EQ(map->value(QStringLiteral("createdAt")).toLongLong(), 1000);
    EXPECT_EQ(run(StoragePrefs::getCachedCurrentAvatarName()), std::optional<QString>(QStringLiteral("Nova")));
    EXPECT_EQ(*prefs().getString(QStringLiteral("currentAvatarName_u1")), QStringLiteral("Nova"));

    // Another account's id writes nothing; blank names are never cached.
    run(StoragePrefs::cacheCurrentAvatarMap({{QStringLiteral("id"), QStringLiteral("x")}}, QStringLiteral("u2")));
    EXPECT_FALSE(prefs().getString(QStringLiteral("currentAvatarData_u2")).has_value());
    run(StoragePrefs::cacheCurrentAvatarMap(
        {{QStringLiteral("id"), QStringLiteral("av2")}, {QStringLiteral("name"), QStringLiteral("   ")}},
        QStringLiteral("u1")));
    EXPECT_EQ(run(StoragePrefs::getCachedCurrentAvatarMap())->value(QStringLiteral("id")).toString(),
              QStringLiteral("av2"));
    EXPECT_EQ(run(StoragePrefs::getCachedCurrentAvatarName()), std::optional<QString>(QStringLiteral("Nova")));

    prefs().setString(QStringLiteral("currentAvatarData_u1"), QStringLiteral("[1,2]"));
    EXPECT_FALSE(run(StoragePrefs::getCachedCurrentAvatarMap()).has_value());
    run(StoragePrefs::clearCurrentAvatarCache(QStringLiteral("u1")));
    EXPECT_FALSE(run(StoragePrefs::getCachedCurrentAvatarName()).has_value());
}

TEST_F(AvatarCacheTest, NameFallsBackToTheCloud) {
    put(QStringLiteral("users/u1"),
        {{QStringLiteral("currentAvatar"), QVariantMap{{QStringLiteral("id"), QStringLiteral(" av7 ")}}}});
    put(QStringLiteral("users/u1/avatars/av7"), {{QStringLiteral("name"), QStringLiteral("Sol")}});
    EXPECT_EQ(run(StoragePrefs::currentAvatarName()), std::optional<QString>(QStringLiteral("Sol")));
    EXPECT_EQ(*prefs().getString(QStringLiteral("currentAvatarName_u1")), QStringLiteral("Sol"));
    // With a cached name no cloud read is needed.
    run(docs->terminate());
    EXPECT_EQ(run(StoragePrefs::currentAvatarName()), std::optional<QString>(QStringLiteral("Sol")));
}

TEST_F(AvatarCacheTest, AvatarStoredAsTextGivesNoName) {
    put(QStringLiteral("users/u1"), {{QStringLiteral("currentAvatar"), QStringLiteral("av7")}});
    EXPECT_FALSE(run(StoragePrefs::currentAvatarName()).has_value());
}

} // namespace
