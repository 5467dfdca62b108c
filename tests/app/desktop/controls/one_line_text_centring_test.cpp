// Where a text centred on what holds it is drawn: the rows of its glyphs, read from the
// rendered window, sit on the middle (within a pixel) of the segment, the field, the
// pill, the chip, the button or the error bar around it, in both themes; a wrapped
// error of two lines too. The words have no descenders, so their glyphs span the
// height the lines are centred by.
#include "app/services/theme/fake_system_theme.h"
#include "core/qml_module.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/ink_rows.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMetaObject>
#include <QQuickItem>
#include <QRectF>
#include <QVariant>

#include <gtest/gtest.h>

#include <optional>

namespace {

struct OneLineHarness : qm::test::QmlHarness {
    OneLineHarness() { addImportPath(qm::kQmlImportPath); }
};

// The drawn text inside `holder` (among the items it draws) that shows exactly `words`.
QQuickItem *oneLineTextShowing(QQuickItem *holder, const QString &words) {
    for (QQuickItem *item : holder->childItems()) {
        if (!item->isVisible())
            continue;
        if (item->inherits("QQuickText") && item->property("text").toString() == words)
            return item;
        if (QQuickItem *inner = oneLineTextShowing(item, words))
            return inner;
    }
    return nullptr;
}

class DesktopOneLineTextCentringTest : public qm::test::StoreTest {
protected:
    void SetUp() override {
        qm::loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        qm::AppThemeService::resetInstanceForTests();
        qm::AppThemeService::instance().setSystemThemeSource(&system);
        run(qm::AppThemeService::instance().init());
    }
    void TearDown() override {
        harness.reset();
        qm::AppThemeService::instance().setSystemThemeSource(nullptr);
        StoreTest::TearDown();
    }
    qm::test::FakeSystemTheme system{true};
    std::unique_ptr<OneLineHarness> harness;
};

// Loaded afresh in each theme, so no colour is caught on its way from one to the other.
const char *const kHolders =
    "import QtQuick\nimport Quillmere\nRectangle { width: 760; height: 240; color: QmDt.contentBg\n"
    "  Column { x: 16; y: 16; spacing: 16\n"
    "    Row { spacing: 16\n"
    "      QmSegmented { objectName: 'segmented'; value: 1\n"
    "        items: [{ value: 1, label: 'Month' }, { value: 2, label: 'All' }] }\n"
    "      QmTextField { objectName: 'field'; width: 200; hint: 'Search media' }\n"
    "      MusicStatusPill { objectName: 'pill'; label: 'Draft'; statusColor: '#5A6472' }\n"
    "      StudioChip { objectName: 'studioChip'; icon: '\\uf001'; label: 'Beat' }\n"
    "    }\n"
    "    Row { spacing: 16\n"
    "      MusicLibChip { objectName: 'libChip'; label: 'Ambient' }\n"
    "      MusicLibChip { objectName: 'libChipChosen'; label: 'Chill'; selected: true }\n"
    "      MusicLibHeroButton { objectName: 'heroButton'; width: 130; label: 'SHUFFLE'; glyph: '\\uf074' }\n"
    "      MusicLibDialogButton { objectName: 'dialogButton'; width: 120; label: 'Cancel' }\n"
    "    }\n"
    "    Row { spacing: 16\n"
    "      MediaLibraryErrorBar { objectName: 'errorBar'; width: 320; text: 'Not a media file' }\n"
    "      MediaLibraryErrorBar { objectName: 'errorBarWrapped'; width: 240; text: 'The file is not audio nor video' "
    "}\n"
    "    }\n"
    "  }\n"
    "}";

} // namespace

TEST_F(DesktopOneLineTextCentringTest, TheWordsSitOnTheMiddleOfWhatHoldsThem) {
    const struct {
        const char *holder;
        const char *words;
        int lines = 1;
    } cases[] = {
        {"segmented", "All"},
        {"field", "Search media"},
        {"pill", "Draft"},
        {"studioChip", "Beat"},
        {"libChip", "Ambient"},
        {"libChipChosen", "Chill"},
        {"heroButton", "SHUFFLE"},
        {"dialogButton", "Cancel"},
        {"errorBar", "Not a media file"},
        // Two lines: the glyphs of both, from the first's capitals to the second's baseline.
        {"errorBarWrapped", "The file is not audio nor video", 2},
    };
    const QString shots = QStringLiteral("/tmp/quillmere-shots/one-line-texts");
    QDir().mkpath(shots);
    for (const bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        system.setLight(light);
        harness = std::make_unique<OneLineHarness>();
        harness->loadInline(kHolders);
        ASSERT_TRUE(harness->waitForRendering());
        const QImage image =
            harness->screenshot(QDir(shots).filePath(QStringLiteral("%1.png").arg(light ? "light" : "dark")));
        for (const auto &c : cases) {
            SCOPED_TRACE(c.holder);
            QQuickItem *holder = harness->find(c.holder);
            ASSERT_NE(holder, nullptr);
            QQuickItem *text = oneLineTextShowing(holder, QString::fromUtf8(c.words));
            ASSERT_NE(text, nullptr) << "no text shows " << c.words;
            EXPECT_EQ(text->property("lineCount").toInt(), c.lines);
            const QRectF box = qm::test::sceneRectOf(holder);
            // Inside the outline and the rounded corners.
            const std::optional<qm::test::InkRows> rows =
                qm::test::inkRowsOf(image, qm::test::sceneRectOf(text), box.adjusted(0, 2, 0, -2));
            ASSERT_TRUE(rows.has_value()) << "nothing of the words was drawn";
            // The rows read are the words, not a stray pixel.
            EXPECT_GE(rows->bottom - rows->top + 1, 6);
            EXPECT_NEAR(rows->centre(), box.center().y(), 1.0)
                << "glyph rows " << rows->top << ".." << rows->bottom << " in a holder spanning " << box.top() << ".."
                << box.bottom();
        }
        EXPECT_EQ(harness->warnings(), QStringList());
    }
}

// The numbers the "By when?" sheet's hour and minute wheels stop at sit on the wheels'
// middle, where the chosen value is read.
TEST_F(DesktopOneLineTextCentringTest, TheTimeWheelsNumbersSitOnTheWheelsMiddle) {
    for (const bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        system.setLight(light);
        harness = std::make_unique<OneLineHarness>();
        harness->loadInline(
            "import QtQuick\nimport Quillmere\nRectangle { width: 520; height: 640; color: QmDt.contentBg\n"
            "  MoveWhenSheet { objectName: 'sheet' }\n"
            "}");
        ASSERT_TRUE(harness->waitForRendering());
        // A popup opens once its window is there.
        QMetaObject::invokeMethod(harness->findObject("sheet"), "show", Q_ARG(QVariant, "m1"), Q_ARG(QVariant, "Walk"),
                                  Q_ARG(QVariant, ""));
        ASSERT_TRUE(harness->waitUntil([&] { return harness->property("sheet", "opened").toBool(); }));
        harness->click("moveWhenTime");
        ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("moveWhenTimeWheels"); }));
        ASSERT_TRUE(harness->waitForRendering());
        const QImage image = harness->screenshot(
            QStringLiteral("/tmp/quillmere-shots/one-line-texts/time-wheels-%1.png").arg(light ? "light" : "dark"));
        for (const char *name : {"moveWhenHours", "moveWhenMinutes"}) {
            SCOPED_TRACE(name);
            QQuickItem *wheel = harness->find(name);
            ASSERT_NE(wheel, nullptr);
            const QString value = wheel->property("valueText").toString();
            QQuickItem *text = oneLineTextShowing(wheel, value);
            ASSERT_NE(text, nullptr) << "no number shows " << value.toStdString();
            const QRectF box = qm::test::sceneRectOf(wheel);
            // The middle third of the wheel, where the chosen number turns to.
            const QRectF middle = box.adjusted(0, box.height() / 3, 0, -box.height() / 3);
            const std::optional<qm::test::InkRows> rows =
                qm::test::inkRowsOf(image, qm::test::sceneRectOf(text), middle);
            ASSERT_TRUE(rows.has_value()) << "nothing of " << value.toStdString() << " was drawn";
            EXPECT_GE(rows->bottom - rows->top + 1, 6);
            EXPECT_NEAR(rows->centre(), box.center().y(), 1.0)
                << "glyph rows " << rows->top << ".." << rows->bottom << " in a wheel spanning " << box.top() << ".."
                << box.bottom();
        }
        EXPECT_EQ(harness->warnings(), QStringList());
    }
}
