#pragma once
// The companion screens as the person sees them: the program's fonts and theme, a
// signed-in person on the embedded sign-in, and a scripted main backend on 127.0.0.1
// that the screens' controllers reach through the API client.

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/services/theme/fake_system_theme.h"
#include "core/api_client.h"
#include "core/qml_module.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/fake_http_server.h"
#include "support/printed_messages.h"
#include "support/qml_harness.h"
#include "support/scoped_home.h"
#include "support/store_test.h"
#include "support/test_theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QQuickItem>

#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace qm::test {

class CompanionScreenTest : public StoreTest {
protected:
    CompanionScreenTest() : StoreTest(QDateTime(QDate(2026, 3, 20), QTime(9, 0), Qt::UTC)) {}

    void SetUp() override {
        qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
        run(test::startTheme(system, dir.path()));
        run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        uid = signIn(QStringLiteral("screens.%1@example.com").arg(currentTestName().toLower()));
        harness = std::make_unique<QmlHarness>();
        harness->addImportPath(kQmlImportPath);
        printed.emplace();
    }
    void TearDown() override {
        harness.reset();
        printed.reset();
        signOutIfSignedIn();
        test::stopTheme();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        StoreTest::TearDown();
    }

    // Loads QML text with the program's module and waits for its first frame; a view
    // shown before goes first.
    void show(const QByteArray &qml, QSize size = QSize(480, 900)) {
        if (harness->rootObject()) {
            harness = std::make_unique<QmlHarness>();
            harness->addImportPath(kQmlImportPath);
        }
        harness->setWindowSize(size);
        harness->loadInline(qml);
        ASSERT_TRUE(harness->waitForRendering());
    }
    // Turns the event loop until done or timeoutMs of real time have passed; virtual
    // time stands still (the test moves it).
    bool until(const std::function<bool()> &done, int timeoutMs = 10000) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < timeoutMs) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        }
        return done();
    }
    // Whether an object let go (a page, a route's controller) is gone: its deletion comes
    // on the next turn of the loop, which this gives it.
    template <typename T>
    static std::function<bool()> deleted(const QPointer<T> &gone) {
        return [&gone] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return gone.isNull();
        };
    }
    // A click once the layout has settled (data that just arrived moves things).
    void tap(const QString &name) {
        harness->waitForRendering(200);
        harness->click(name);
    }
    void tap(QQuickItem *item) {
        harness->waitForRendering(200);
        harness->click(item);
    }
    QString text(const QString &name) const { return harness->text(name); }
    bool visible(const QString &name) const { return harness->isVisible(name); }
    // The object of that name (an item, a popup), or null while there is none.
    QObject *objectOrNull(const QString &name) const {
        try {
            return harness->findObject(name);
        } catch (const QmlHarnessError &) {
            return nullptr;
        }
    }
    // Every item of that name that is effectively visible, in tree order.
    QList<QQuickItem *> shown(const QString &name) const {
        QList<QQuickItem *> items;
        for (QQuickItem *item : harness->findAll(name))
            if (QmlHarness::isEffectivelyVisible(item))
                items << item;
        return items;
    }
    static QString textOf(QQuickItem *item) { return item->property("text").toString(); }
    // No QML warning was printed while the view was shown, but those holding expected
    // (when given): what Qt itself prints for a failure the test causes on purpose.
    void expectNoWarnings(const QString &expected = {}) const {
        auto unexpected = [&expected](const QString &line) { return expected.isEmpty() || !line.contains(expected); };
        QStringList shown;
        for (const QString &line : harness->warnings())
            if (unexpected(line))
                shown << line;
        EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
        QStringList qml;
        for (const QString &line : PrintedMessages::lines())
            if ((line.contains(QLatin1String(".qml")) || line.contains(QLatin1String("QQml")) ||
                 line.contains(QLatin1String("QML"))) &&
                unexpected(line))
                qml << line;
        EXPECT_TRUE(qml.isEmpty()) << qml.join('\n').toStdString();
    }

    // The case's own home: the stores' files under it start empty, so no document an
    // earlier case stored (another person's avatar of the same id) reaches the screens.
    ScopedHome caseHome;
    FakeSystemTheme system{true};
    FakeHttpServer server;
    QString uid;
    std::unique_ptr<QmlHarness> harness;
    std::optional<PrintedMessages> printed;
};

} // namespace qm::test
