#pragma once
// A fixture for a QML view drawn as the person sees it: the program's own fonts, the
// settings in a temporary folder, the theme service on a system brightness the test
// switches, and a QML harness that imports the program's module. Members a view reads
// belong in the harness's lifetime: a fixture whose QML reads objects of its own keeps
// its own harness after them instead.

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
#include <QTemporaryDir>

namespace qm::test {

class ThemedViewTest : public PlatformResetTest {
protected:
    explicit ThemedViewTest(bool systemLight = false) : system(systemLight) {}

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        await(test::startTheme(system, dir.path()));
        harness.addImportPath(kQmlImportPath);
    }
    void TearDown() override {
        test::stopTheme();
        PlatformResetTest::TearDown();
    }

    QTemporaryDir dir;
    FakeSystemTheme system;
    QmlHarness harness;
};

} // namespace qm::test
