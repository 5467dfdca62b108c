#include "platform/platform.h"

#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/secure_store.h"
#include "platform/kv/settings_box.h"
#include "platform/paths.h"
#include "platform/storage/object_storage.h"
#include "support/await.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace qm::platform;

namespace {
class PlatformTest : public qm::test::PlatformResetTest {};
} // namespace

TEST_F(PlatformTest, DefaultsLiveInTheProductFolderAndWorkTogether) {
    auto &p = Platform::instance();
    // One instance per service until reset.
    EXPECT_EQ(&p.preferences(), &p.preferences());
    EXPECT_EQ(&p.documents(), &p.documents());

    p.preferences().setString("greeting", "hello");
    ASSERT_TRUE(p.preferences().flush());
    qm::test::await(p.settings().open());
    p.settings().put("app_color_theme", 1);
    ASSERT_TRUE(p.settings().flush());
    auto doc = DocumentStore::doc("users/u1");
    qm::test::await(p.documents().set(doc, {{"name", "Ada"}}));
    const auto snap = qm::test::await(p.documents().get(doc));
    EXPECT_EQ(snap.data.value("name").toString(), "Ada");

    const QDir product(productLocalDir());
    EXPECT_TRUE(product.exists("prefs"));
    EXPECT_TRUE(product.exists("settings"));
    EXPECT_TRUE(product.exists("firestore"));

    // A fresh set of defaults reads what the first one wrote.
    p.reset();
    EXPECT_EQ(p.preferences().getString("greeting").value_or(""), "hello");
    qm::test::await(p.settings().open());
    EXPECT_EQ(p.settings().get("app_color_theme").toInt(), 1);
}

TEST_F(PlatformTest, SecureStoreWithoutAKeyringIsTheEncryptedFile) {
    auto &p = Platform::instance();
    qm::test::await(p.secureStore().write("qm_desktop_refresh_token", "secret-refresh-value"));
    p.reset();
    auto value = qm::test::await(p.secureStore().read("qm_desktop_refresh_token"));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, "secret-refresh-value");
}

TEST_F(PlatformTest, ServicesAreStaticInstancesOfTheContainer) {
    auto &p = Platform::instance();
    auto &services = qm::Services::instance();
    EXPECT_FALSE(p.hasDocuments());
    DocumentStore &documents = p.documents();
    EXPECT_TRUE(p.hasDocuments());
    EXPECT_EQ(services.get<DocumentStore>().get(), &documents);
    services.clear(); // a test's clear leaves them
    EXPECT_EQ(&p.documents(), &documents);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto installed = std::make_shared<FileSettingsBox>(dir.path());
    p.setSettings(installed);
    EXPECT_EQ(&p.settings(), installed.get());
    {
        auto scoped = std::make_shared<FileSettingsBox>(dir.path());
        qm::ScopedService<SettingsBox> serve(scoped);
        EXPECT_EQ(&p.settings(), scoped.get());
    }
    EXPECT_EQ(&p.settings(), installed.get());

    p.reset();
    EXPECT_FALSE(p.hasDocuments());
    EXPECT_FALSE(services.isRegistered<SettingsBox>());
    EXPECT_NE(&p.settings(), installed.get()); // the default again
}

TEST_F(PlatformTest, TheDefaultAuthOffersNoPhoneSignInButKeepsItsMailsForTheProgram) {
    auto &auth = Platform::instance().auth();
    EXPECT_EQ(qm::test::failureCode<AuthError>(auth.verifyPhoneNumber("+15551234567")), "app-not-authorized");
    qm::test::await(auth.createUserWithEmailAndPassword("default-auth@example.com", "secret-pass"));
    qm::test::await(auth.sendEmailVerification());
    const auto link = auth.locallyDeliveredLink("default-auth@example.com", "verifyEmail");
    ASSERT_TRUE(link.has_value());
    EXPECT_TRUE(link->startsWith("quillmere://auth/action?mode=verifyEmail&oobCode="));
    qm::test::await(auth.signOut());
}
