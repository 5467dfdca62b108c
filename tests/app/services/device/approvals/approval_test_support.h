#pragma once
// Shared set-up of the approval card and gate tests: a virtual clock, a signed-in
// person, the embedded document store, and a second client on the same store file
// that plays the person's other device.

#include "foundation/async.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/platform.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/device/approvals/browser_approval_service.h"
#include "services/device/approvals/device_policy.h"
#include "services/device/approvals/intent_check.h"
#include "services/device/presence/device_presence.h"
#include "support/store_test.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace qm::test {

class ApprovalStoreTest : public StoreTest {
protected:
    ApprovalStoreTest() { awaitOptions = AwaitOptions{20000, 48LL * 3600 * 1000, 0}; }

    void SetUp() override {
        QDir(QDir::home().filePath(".quillmere")).removeRecursively();
        DevicePolicy::resetForTests();
        BrowserApprovalService::resetForTests();
        IntentCheck::setInstance(nullptr);
        AgentRegistry::instance().reset();
        DevicePresence::setId(QString());
        // Pushes go nowhere unless a test starts a fake backend.
        qputenv("QUILLMERE_API_BASE_URL", "http://127.0.0.1:9");
        signIn();
        // Every test starts with no cards (tests may share one process and one store).
        auto &store = platform::Platform::instance().documents();
        const platform::QuerySnapshot left =
            run(store.query(platform::CollectionReference("users/" + uid() + "/browser_approvals")));
        for (const platform::DocumentSnapshot &document : left.documents)
            run(store.remove(document.reference()));
    }
    void TearDown() override {
        BrowserApprovalService::resetForTests();
        other.reset();
        signOutIfSignedIn();
        StoreTest::TearDown();
        DevicePolicy::resetForTests();
        IntentCheck::setInstance(nullptr);
        AgentRegistry::instance().reset();
        DevicePresence::setId(QString());
        qunsetenv("QUILLMERE_API_BASE_URL");
    }

    void signIn() { StoreTest::signIn(QStringLiteral("ada@example.com")); }
    void signOut() { run(platform::Platform::instance().auth().signOut()); }

    QString uid() const { return platform::Platform::instance().auth().currentUser()->uid; }
    QString cardPath(const QString &id) const { return "users/" + uid() + "/browser_approvals/" + id; }

    // The person's other device: a second client on the same store file.
    platform::DocumentStore &otherDevice() {
        platform::Platform::instance().documents();
        if (!other)
            other = std::make_unique<platform::SqliteDocumentStore>(platform::DocumentStore::defaultFolder(), nullptr,
                                                                    platform::documentSealingKey);
        return *other;
    }

    // The card as the other device reads it; empty when there is none.
    QVariantMap card(const QString &id) {
        const platform::DocumentSnapshot snapshot = run(otherDevice().get(platform::DocumentReference(cardPath(id))));
        return snapshot.exists ? snapshot.data : QVariantMap();
    }
    // The same without waiting (from inside a timer).
    QCoro::Task<void> readCardInto(QString id, QVariantMap *out) {
        const platform::DocumentReference reference(cardPath(id));
        auto reading = otherDevice().get(reference);
        const platform::DocumentSnapshot snapshot = co_await std::move(reading);
        *out = snapshot.data;
    }
    int cardCount() {
        const platform::QuerySnapshot all =
            run(otherDevice().query(platform::CollectionReference("users/" + uid() + "/browser_approvals")));
        return all.size();
    }

    // The other device answers the card the way the phone and website do.
    QCoro::Task<void> answerFromOtherDevice(QString id, bool approved, bool always) {
        QVariantMap fields{{"status", approved ? "approved" : "denied"},
                           {"decidedAt", platform::FieldValue::serverTimestamp()}};
        if (approved && always)
            fields.insert("always", true);
        const platform::DocumentReference reference(cardPath(id));
        auto writing = otherDevice().set(reference, fields, platform::SetOptions::mergeAll());
        co_await std::move(writing);
    }
    // The same after `delayMs` of virtual time, without waiting for it.
    void answerLater(const QString &id, qint64 delayMs, bool approved, bool always = false) {
        otherDevice();
        Clock::instance().schedule(
            delayMs, [this, id, approved, always] { spawn(answerFromOtherDevice(id, approved, always)); });
    }

    std::unique_ptr<platform::SqliteDocumentStore> other;
};

} // namespace qm::test
