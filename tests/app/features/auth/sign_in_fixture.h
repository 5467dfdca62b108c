#pragma once
// The common ground of the sign-in and first-run tests: the embedded auth in a
// folder of the test's own (SMS delivered to its outbox, as a real SMS service would,
// unless a test turns it off), the embedded document store, a fake main backend on
// 127.0.0.1, the root navigator reached through the link navigator seam as the
// program reaches it, and a scene with the dialog layer and the toasts, so that
// dialogs can be answered and toasts read.

#include "core/api_client.h"
#include "core/qml_module.h"
#include "foundation/clock.h"
#include "platform/auth/embedded_auth.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "routes/app_navigator.h"
#include "services/app_links/app_link_service.h"
#include "services/app_links/link_navigator.h"
#include "support/fake_http_server.h"
#include "support/forwarding_document_store.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "support/traffic.h"
#include "widgets/dialogs/dialog_host.h"
#include "widgets/toast/qm_toast.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace qm::test {

// The root's way of opening screens, as the program installs it.
class RootNavigatorForTests final : public LinkNavigator {
public:
    bool isReady() const override { return AppNavigator::instance().depth() > 0; }
    bool navigate(const NavigationRequest &request) override { return AppNavigator::instance().open(request); }
    void prepare(const QString &screen) override { AppNavigator::instance().prepare(screen); }
    bool showAssistantDrawer() override { return false; }
    bool openExternal(const QUrl &) override { return true; }
    bool openInAppBrowser(const QUrl &) override { return true; }
};

// A document store whose reads (or writes) of users/... fail.
class FailingUserDocs final : public ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    bool failReads = false;
    bool failWrites = false;
    // What the failure says; a raw one (an address, a status) shows what reaches the person.
    QString failureText = QStringLiteral("the store is offline");
    QCoro::Task<qm::platform::DocumentSnapshot> get(qm::platform::DocumentReference document) override {
        if (failReads && document.path().startsWith(QStringLiteral("users/")))
            throw qm::platform::DocumentStoreError::unavailable(failureText);
        co_return co_await ForwardingDocumentStore::get(document);
    }
    QCoro::Task<void> commitWrites(QList<qm::platform::WriteOperation> writes) override {
        if (failWrites)
            throw qm::platform::DocumentStoreError::unavailable(failureText);
        co_await ForwardingDocumentStore::commitWrites(writes);
    }
};

class SignInFixture : public StoreTest {
protected:
    explicit SignInFixture(bool deliversSms = true) {
        awaitOptions = AwaitOptions{30000, 24LL * 3600 * 1000, 60};
        qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
        platform::EmbeddedAuthOptions options;
        options.folder = dir.path() + QStringLiteral("/auth");
        options.passwordIterations = 1000;
        options.signingKey = QByteArray(32, 's');
        options.deliversSms = deliversSms;
        auth = std::make_shared<platform::EmbeddedAuth>(options);
        platform::Platform::instance().setAuth(auth);
        // The documents, preferences and settings of the case's own folder: what one case
        // stored for an account (its answers, its usage, a first run done) never reaches
        // the next case of the process.
        platform::Platform::instance().setDocuments(
            std::make_shared<platform::SqliteDocumentStore>(dir.path() + QStringLiteral("/docs")));
        platform::Platform::instance().setPreferences(
            std::make_shared<platform::FilePreferencesStore>(dir.path() + QStringLiteral("/prefs")));
        platform::Platform::instance().setSettings(
            std::make_shared<platform::FileSettingsBox>(dir.path() + QStringLiteral("/settings")));
        AppLinkService::instance().setNavigator(&navigator);
        AppNavigator::instance().setRoot(QStringLiteral("WelcomeLoginScreen"), QStringLiteral("WelcomeLoginScreen"));
        scene.addImportPath(kQmlImportPath);
        scene.loadInline("import QtQuick\nimport Quillmere\n"
                         "Rectangle { width: 900; height: 700; color: AppTheme.scaffoldBackground\n"
                         "  DialogLayer { anchors.fill: parent\n"
                         "    ToastHost { anchors.fill: parent\n"
                         "      Item { objectName: 'screen'; anchors.fill: parent } } } }");
        QObject::connect(&QmToast::instance(), &QmToast::shown, &toastWatch,
                         [this](QQuickItem *, const QVariantMap &entry) {
                             toasts << entry.value(QStringLiteral("message")).toString();
                         });
    }

    void TearDown() override {
        AppLinkService::instance().setNavigator(nullptr);
        DialogHost::resetInstanceForTests();
        QmToast::resetInstanceForTests();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        StoreTest::TearDown();
    }

    // Spins the loop until pred holds, jumping virtual time to the next timer after
    // idleRealMs without events once the fake servers have nothing on its way (at most
    // maxVirtualMs in all).
    template <class Pred>
    bool settle(Pred pred, qint64 maxVirtualMs = 5 * 60 * 1000, int idleRealMs = 40, int realTimeoutMs = 15000) {
        QDeadlineTimer deadline(realTimeoutMs);
        const qint64 start = clock.elapsedMs();
        QElapsedTimer idle;
        idle.start();
        auto *dispatcher = QThread::currentThread()->eventDispatcher();
        while (!pred()) {
            if (deadline.hasExpired())
                return pred();
            QCoreApplication::sendPostedEvents();
            if (dispatcher && dispatcher->processEvents(QEventLoop::AllEvents)) {
                idle.restart();
                continue;
            }
            if (idle.elapsed() >= idleRealMs) {
                // Time moves only while nothing real is on its way (an answer a fake
                // server is writing), so a watchdog never fires ahead of it.
                const qint64 next = clock.msUntilNextTimer();
                const bool jump =
                    next >= 0 && clock.elapsedMs() - start + next <= maxVirtualMs && (next == 0 || traffic::quiet());
                if (jump)
                    clock.advance(next);
                idle.restart();
                if (jump)
                    continue;
            }
            QThread::msleep(1);
        }
        return true;
    }

    QString currentScreen() const {
        return AppNavigator::instance().currentPage().value(QStringLiteral("screen")).toString();
    }
    bool dialogOpen() const { return DialogHost::instance().routeCount() > 0; }
    // The open verification dialog's title, or "".
    QString dialogTitle() const {
        auto *route = DialogHost::instance().topRoute();
        return route && route->item() ? route->item()->property("title").toString() : QString();
    }
    QString dialogMessage() const {
        auto *route = DialogHost::instance().topRoute();
        return route && route->item() ? route->item()->property("message").toString() : QString();
    }
    QString dialogExtra() const {
        auto *route = DialogHost::instance().topRoute();
        return route && route->item() ? route->item()->property("extraLabel").toString() : QString();
    }
    // Presses a choice of the dialog on top ("primary", "secondary", "extra").
    void press(const QString &choice) {
        auto *route = DialogHost::instance().topRoute();
        ASSERT_NE(route, nullptr);
        route->press(choice);
    }
    QQuickItem *place() const { return scene.find(QStringLiteral("screen")); }
    QVariantMap userDoc(const QString &uid) {
        return run(platform::Platform::instance().documents().get(
                       platform::DocumentStore::doc(QStringLiteral("users/") + uid)))
            .data;
    }
    bool userDocExists(const QString &uid) {
        return run(platform::Platform::instance().documents().get(
                       platform::DocumentStore::doc(QStringLiteral("users/") + uid)))
            .exists;
    }
    void putDoc(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
    }
    // An account verified through its own mail, signed out afterwards; gives the uid.
    QString verifiedAccount(const QString &email, const QString &password = QStringLiteral("long-enough")) {
        const QString uid = run(auth->createUserWithEmailAndPassword(email, password)).user.uid;
        run(auth->sendEmailVerification());
        run(auth->applyActionCode(auth->lastMessageTo(email, QStringLiteral("verifyEmail"))->code));
        run(auth->signOut());
        return uid;
    }

    FakeHttpServer server;
    std::shared_ptr<platform::EmbeddedAuth> auth;
    RootNavigatorForTests navigator;
    QmlHarness scene;
    QObject toastWatch;
    QStringList toasts;
};

} // namespace qm::test
