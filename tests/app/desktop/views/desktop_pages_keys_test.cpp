// The workspace's making and watching pages by the keys alone: Tab and Shift+Tab go
// through every control of the page, each stop named and given a role for a screen
// reader and drawn with a focus ring, and each page's main action is done by the keys.
#include "core/api_client.h"
#include "core/qml_module.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "desktop/shell/desktop_slots.h"
#include "features/main/controller/search_agent_controller.h"
#include "foundation/services.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/fake_http_server.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "support/test_accounts.h"

#include <QAccessible>
#include <QDir>
#include <QQuickItem>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// One stop of a walk by Tab: the item holding the keys and what a screen reader and
// the eye meet there.
struct KeyStop {
    QQuickItem *item = nullptr;
    QString name;
    QAccessible::Role role = QAccessible::NoRole;
    bool ring = false;
    QString describe() const {
        return QStringLiteral("%1 '%2' role %3 ring %4")
            .arg(item ? QString::fromLatin1(item->metaObject()->className()) + "/" + item->objectName() : "none", name)
            .arg(int(role))
            .arg(ring ? "yes" : "NO");
    }
};

// A focus ring drawn on the item: a shown "focusRing" inside it, or for a text field
// the field's own focused border (thicker, in the focus colour).
bool pagesKeysRingShown(QQuickItem *item) {
    if (QQuickItem *field = item->parentItem(); field && field->property("focused").toBool()) {
        if (QObject *border = field->property("border").value<QObject *>();
            border && border->property("width").toReal() > 1)
            return true;
    }
    QList<QQuickItem *> items{item};
    for (qsizetype i = 0; i < items.size() && i < 400; ++i) {
        QQuickItem *at = items.at(i);
        if (at->objectName() == QLatin1String("focusRing") && test::QmlHarness::isEffectivelyVisible(at))
            return true;
        items.append(at->childItems());
    }
    return false;
}

KeyStop pagesKeysStopAt(QQuickWindow *window) {
    KeyStop stop;
    stop.item = window->activeFocusItem();
    if (!stop.item)
        return stop;
    if (QAccessibleInterface *node = QAccessible::queryAccessibleInterface(stop.item)) {
        stop.name = node->text(QAccessible::Name);
        stop.role = node->role();
    }
    stop.ring = pagesKeysRingShown(stop.item);
    return stop;
}

class DesktopPagesKeysTest : public test::StoreTest {
protected:
    void SetUp() override {
        run(platform::Platform::instance().settings().open());
        qputenv(ServerAddresses::kMainEnvVar, backend.baseUrl().toUtf8());
        qputenv(ServerAddresses::kWebsiteEnvVar, backend.baseUrl().toUtf8());
        uid = signIn(test::testUid("keys") + "@example.com");
        DesktopShellController::resetForTests();
        DesktopSlots::instance().resetForTests();
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        harness.addImportPath(kQmlImportPath);
        harness.setWindowSize(QSize(1280, 800));
    }
    void TearDown() override {
        DesktopShellController::resetForTests();
        Services::instance().remove<SearchAgentController>({}, true);
        qunsetenv(ServerAddresses::kMainEnvVar);
        qunsetenv(ServerAddresses::kWebsiteEnvVar);
        test::StoreTest::TearDown();
    }
    DesktopShellController &shell() { return DesktopShellController::ensureRegistered(); }
    void loadPage(const QString &key) {
        shell().goToKey(key);
        if (!harness.rootObject())
            harness.loadInline("import QtQuick\nimport Quillmere\n"
                               "DesktopRoot { width: 1280; height: 800\n"
                               "  DesktopWorkspaceView { anchors.fill: parent } }");
        ASSERT_TRUE(harness.waitUntil([&] { return page(key) != nullptr && page(key)->isVisible(); }));
        ASSERT_TRUE(harness.waitForRendering());
    }
    QQuickItem *page(const QString &key) {
        return harness.find("destinationLoader_" + key)->property("item").value<QQuickItem *>();
    }
    // Tab (or Shift+Tab) pressed until the keys come back to where they were first
    // met, at most `limit` times: the stops in the order met.
    QList<KeyStop> walk(Qt::KeyboardModifiers modifiers, int limit = 160) {
        QList<KeyStop> stops;
        for (int i = 0; i < limit; ++i) {
            QTest::keyClick(harness.window(), Qt::Key_Tab, modifiers);
            harness.waitForRendering(1000);
            KeyStop stop = pagesKeysStopAt(harness.window());
            if (!stops.isEmpty() && stop.item == stops.first().item)
                break;
            stops << stop;
        }
        return stops;
    }
    QString shots() const { return qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()); }

    test::FakeHttpServer backend;
    QString uid;
    test::QmlHarness harness;
};

} // namespace

// On a fresh home of a signed-in person, each page's stops: Tab reaches at least the
// page's own action, every stop inside the page is named for a screen reader, has a
// role and shows a ring, and Shift+Tab meets the same stops the other way round.
TEST_F(DesktopPagesKeysTest, EveryStopOfAPageIsNamedAndRingedBothWays) {
    struct Case {
        const char *key;
        const char *firstAction;
    };
    const QList<Case> cases{
        {"videoStudio", "Open Video Studio"},
        {"mediaLibrary", "Try again"},
        {"music", "Create music"},
        {"videos", "Refresh"},
        {"feed", "Refresh"},
        {"messages", "Refresh"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        loadPage(QString::fromLatin1(c.key));
        QQuickItem *root = page(QString::fromLatin1(c.key));
        ASSERT_NE(root, nullptr);
        auto inPage = [&](const QList<KeyStop> &stops) {
            QList<KeyStop> mine;
            for (const KeyStop &stop : stops)
                if (stop.item && root->isAncestorOf(stop.item))
                    mine << stop;
            return mine;
        };
        const QList<KeyStop> forward = inPage(walk(Qt::NoModifier));
        ASSERT_FALSE(forward.isEmpty()) << "Tab reaches the page";
        QStringList names;
        for (const KeyStop &stop : forward) {
            SCOPED_TRACE(stop.describe().toStdString());
            names << stop.name;
            EXPECT_FALSE(stop.name.trimmed().isEmpty()) << "named for a screen reader";
            EXPECT_NE(stop.role, QAccessible::NoRole);
            EXPECT_NE(stop.role, QAccessible::Client) << "a role of its own";
            EXPECT_TRUE(stop.ring) << "a ring shows";
        }
        EXPECT_TRUE(names.contains(QString::fromLatin1(c.firstAction))) << names.join(", ").toStdString();
        ASSERT_TRUE(harness.waitForRendering());
        harness.screenshot(QStringLiteral("%1/keys-%2.png").arg(shots(), QString::fromLatin1(c.key)));
        QList<KeyStop> backward = inPage(walk(Qt::ShiftModifier));
        std::reverse(backward.begin(), backward.end());
        QList<QQuickItem *> there, back;
        for (const KeyStop &stop : forward)
            there << stop.item;
        for (const KeyStop &stop : backward)
            back << stop.item;
        EXPECT_EQ(back, there) << "Shift+Tab goes back through the same stops";
    }
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}
