#pragma once
// The fixture of the activity page's small views: the embedded stores, the settings
// box, the program's fonts and the QML module, a harness per test, and the screenshot
// of a view in the light and the dark mode.

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "core/qml_module.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace qm::test {

class PartsViewTest : public StoreTest {
protected:
    void SetUp() override {
        run(platform::Platform::instance().settings().open());
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        harness.addImportPath(kQmlImportPath);
        run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
    }

    // Loads a view on a page-coloured backdrop of the given size.
    void show(const QByteArray &body, QSize size = QSize(420, 200)) {
        harness.setWindowSize(size);
        harness.loadInline("import QtQuick\nimport Quillmere\n\nRectangle {\n    width: " +
                           QByteArray::number(size.width()) + "; height: " + QByteArray::number(size.height()) +
                           "\n    color: AppTheme.scaffoldBackground\n" + body + "\n}\n");
        ASSERT_TRUE(harness.waitForRendering());
    }
    void expectNoWarnings() {
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
    }
    QRectF sceneRect(const QString &name) const {
        QQuickItem *item = harness.find(name);
        return QRectF(item->mapToScene(QPointF()), QSizeF(item->width(), item->height()));
    }

    QmlHarness harness;
};

} // namespace qm::test
