// The avatar an editor works for, from the embedded store: the given name, the person's
// avatar document, the public one, the current avatar, an own name given for an id; and
// the own names read once a minute per account.
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/browser/editor_avatar.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

class EditorAvatarTest : public test::StoreTest {
protected:
    void SetUp() override { forgetOwnAvatarNames(); }
    void TearDown() override {
        forgetOwnAvatarNames();
        test::StoreTest::TearDown();
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
    }
    QString nameOf(const QVariantMap &arguments) { return run(editorAvatarName(arguments)); }
};

TEST_F(EditorAvatarTest, TheNameComesFromTheFirstSourceThatKnowsIt) {
    // Signed out: only a given name or the public avatar.
    put("avatars/pub1", {{"name", " Public One "}});
    EXPECT_EQ(nameOf({{"avatar_name", " Given "}, {"avatar_id", "pub1"}}), "Given");
    EXPECT_EQ(nameOf({{"avatar_id", " pub1 "}}), "Public One");
    EXPECT_EQ(nameOf({{"avatar_id", "unknown"}}), "");
    EXPECT_EQ(nameOf({}), "");

    const QString uid = signIn("avatar-names@example.com");
    put("users/" + uid + "/avatars/a1", {{"name", " Nova "}});
    put("users/" + uid + "/avatars/a2", {{"name", "Orbit"}});
    put("avatars/a1", {{"name", "Public Nova"}});
    struct Case {
        QVariantMap arguments;
        const char *name;
    };
    const Case cases[] = {
        {{{"avatar_id", "a1"}}, "Nova"},         // the person's own document first
        {{{"avatar_id", "pub1"}}, "Public One"}, // then the public one
        {{{"avatar_id", "NOVA"}}, "Nova"},       // a name given for an id, as stored
        {{{"avatar_id", " orbit "}}, "Orbit"},
        {{{"avatar_id", "a/b"}}, ""}, // no document can have it
        {{{"avatar_name", ""}, {"avatar_id", "nobody"}}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nameOf(c.arguments), QString::fromUtf8(c.name));
    }
    // No id: the current avatar.
    EXPECT_EQ(nameOf({}), "");
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "a2"}}}});
    EXPECT_EQ(nameOf({{"avatar_id", "  "}}), "Orbit");
}

TEST_F(EditorAvatarTest, OwnNamesAreReadOnceAMinutePerAccount) {
    // Time moves only when the test says so.
    awaitOptions.maxVirtualMs = 0;
    signOutIfSignedIn();
    EXPECT_TRUE(run(ownAvatarNames()).isEmpty()) << "signed out";
    const QString uid = signIn("own-names@example.com");
    put("users/" + uid + "/avatars/a1", {{"name", " Nova "}});
    put("users/" + uid + "/avatars/a2", {{"name", "  "}});
    put("users/" + uid + "/avatars/a3", {{"name", "Orbit"}});
    EXPECT_EQ(run(ownAvatarNames()), (QStringList{"Nova", "Orbit"}));

    put("users/" + uid + "/avatars/a4", {{"name", "Pulse"}});
    clock.advance(59'000);
    EXPECT_EQ(run(ownAvatarNames()), (QStringList{"Nova", "Orbit"})) << "within a minute: the names read before";
    clock.advance(1'000);
    EXPECT_EQ(run(ownAvatarNames()), (QStringList{"Nova", "Orbit", "Pulse"}));

    // Another account reads its own at once.
    signOutIfSignedIn();
    const QString other = signIn("other-names@example.com");
    put("users/" + other + "/avatars/b1", {{"name", "Echo"}});
    EXPECT_EQ(run(ownAvatarNames()), (QStringList{"Echo"}));

    EXPECT_EQ(ownAvatarNamed(" echo ", {"Nova", " Echo "}), "Echo");
    EXPECT_EQ(ownAvatarNamed("  ", {"Nova", ""}), "");
    EXPECT_EQ(ownAvatarNamed("nobody", {"Nova"}), "");
}

} // namespace
