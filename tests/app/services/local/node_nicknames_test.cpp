#include "services/local/computers/node_nicknames.h"

#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "support/store_test.h"

#include <functional>

#include <gtest/gtest.h>

using namespace qm;

namespace {

TEST(NodeNicknamesRead, TextsAreTrimmedAndEverythingElseDropped) {
    EXPECT_EQ(NodeNicknames::read("x"), std::nullopt);
    EXPECT_EQ(NodeNicknames::read(QVariantMap{{"device:a", "  Desk  "},
                                              {"device:b", "   "},
                                              {"device:c", 42},
                                              {"7", "Seven"},
                                              {"studio/Main", "Big screen"}}),
              (QVariantMap{{"device:a", "Desk"}, {"7", "Seven"}, {"studio/Main", "Big screen"}}));
}

class NodeNicknamesTest : public test::StoreTest {
protected:
    // The store delivers snapshots on the process clock's next turn: virtual time is
    // nudged (without moving) while the loop turns.
    bool eventually(const std::function<bool()> &done) {
        return test::waitUntil([&] {
            clock.advance(0);
            return done();
        });
    }
    void writeNicknames(const QString &uid, const QVariant &field) {
        run(platform::Platform::instance().documents().set(
            platform::DocumentReference("users/" + uid), {{"nodeNicknames", field}}, platform::SetOptions::mergeAll()));
    }
    NodeNicknames nicknames;
};

TEST_F(NodeNicknamesTest, FollowsThePersonsDocumentAndEmptiesAtSignOut) {
    const QString first = signIn("nick@example.com");
    writeNicknames(first, QVariantMap{{"device:dev-1", " Desk "}, {"studio/Main", "Big screen"}});
    nicknames.start();
    ASSERT_TRUE(eventually([&] { return !nicknames.nicknames().isEmpty(); }));
    EXPECT_EQ(nicknames.displayDevice("dev-1"), "Desk");
    EXPECT_EQ(nicknames.displayDevice("dev-2"), "");
    EXPECT_EQ(nicknames.display("studio", "Main"), "Big screen");
    EXPECT_EQ(nicknames.display("studio", "Other"), "Other");

    // A snapshot without a map keeps the nicknames; a changed map replaces them whole.
    writeNicknames(first, "oops");
    writeNicknames(first, QVariantMap{{"device:dev-2", "Laptop"}});
    ASSERT_TRUE(eventually([&] { return nicknames.displayDevice("dev-2") == "Laptop"; }));
    EXPECT_EQ(nicknames.displayDevice("dev-1"), "");

    signOutIfSignedIn();
    ASSERT_TRUE(eventually([&] { return nicknames.nicknames().isEmpty(); }));

    const QString second = signIn("other@example.com");
    writeNicknames(second, QVariantMap{{"device:dev-9", "Phone"}});
    ASSERT_TRUE(eventually([&] { return nicknames.displayDevice("dev-9") == "Phone"; }));
    writeNicknames(first, QVariantMap{{"device:dev-1", "Not yours"}});
    clock.advance(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(nicknames.displayDevice("dev-1"), "");
    nicknames.close();
}

} // namespace
