#pragma once
// The chat's media cards as the person sees them: a QML window over the theme, the
// program's fonts, light mode at first, screenshots into QM_SCREENSHOT_DIR (else
// /tmp/quillmere_shots/media_cards), and no QML warning allowed.

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/services/theme/fake_system_theme.h"
#include "core/qml_module.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "support/test_theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace qm::test {

class MediaCardsViewTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_TRUE(settingsDir.isValid());
        run(test::startTheme(system, settingsDir.path()));
        run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        if (qEnvironmentVariableIsEmpty("QM_SCREENSHOT_DIR"))
            qputenv("QM_SCREENSHOT_DIR", "/tmp/quillmere_shots/media_cards");
    }
    void TearDown() override {
        checkWarnings();
        view.reset();
        test::stopTheme();
        StoreTest::TearDown();
    }

    // A window of the given size whose body is qml (inside an Item over the
    // scaffold's background), with the context properties set before it loads.
    QmlHarness &show(const QByteArray &qml, int width = 420, int height = 520,
                     const QList<std::pair<QString, QObject *>> &context = {}) {
        checkWarnings();
        view = std::make_unique<QmlHarness>();
        view->addImportPath(kQmlImportPath);
        for (const auto &[name, object] : context)
            view->setContextProperty(name, object);
        view->loadInline("import QtQuick\nimport QtQuick.Controls\nimport Quillmere\nItem { width: " +
                         QByteArray::number(width) + "; height: " + QByteArray::number(height) +
                         "\n Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground }\n" + qml + "\n}");
        EXPECT_TRUE(view->waitForRendering());
        return *view;
    }
    QmlHarness &harness() { return *view; }
    void checkWarnings() {
        if (!view)
            return;
        for (const QString &warning : view->warnings()) {
            if (!expectedWarning.isEmpty() && warning.contains(expectedWarning))
                continue;
            ADD_FAILURE() << "QML: " << warning.toStdString();
        }
    }
    void shoot(const QString &name) { shootLightAndDark(*view, name, &clock); }
    bool shows(const QString &objectName) { return view->isVisible(objectName); }

    // The one warning a test provokes on purpose (Qt's own line for a picture that
    // failed to load), not counted as a fault.
    QString expectedWarning;
    QTemporaryDir settingsDir;
    FakeSystemTheme system;
    std::unique_ptr<QmlHarness> view;
};

} // namespace qm::test
