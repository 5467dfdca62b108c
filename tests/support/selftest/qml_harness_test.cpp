// The QML harness against small views with a C++ controller.
#include "support/qml_harness.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using qm::test::QmlHarness;
using qm::test::QmlHarnessError;

namespace {

class FakeController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString label READ label NOTIFY labelChanged)
public:
    QString label() const { return m_label; }
    void setLabel(const QString &label) {
        m_label = label;
        Q_EMIT labelChanged();
    }
    Q_INVOKABLE void pressed() { ++presses; }
    Q_INVOKABLE void submit(const QString &text) { submitted.append(text); }

    int presses = 0;
    QStringList submitted;

Q_SIGNALS:
    void labelChanged();

private:
    QString m_label = QStringLiteral("Presses");
};

const QByteArray kView = R"(
import QtQuick

Rectangle {
    id: root
    width: 320; height: 200
    color: "white"
    property int presses: 0
    property string greeting: "unset"

    Text { objectName: "counter"; x: 10; y: 10; text: controller.label + ": " + root.presses }
    Text { objectName: "greeting"; x: 200; y: 10; text: root.greeting }
    Rectangle {
        objectName: "button"
        x: 10; y: 40; width: 100; height: 40
        color: "#4682b4"
        MouseArea {
            objectName: "buttonArea"
            anchors.fill: parent
            onClicked: { root.presses++; controller.pressed() }
        }
    }
    Rectangle {
        x: 10; y: 100; width: 200; height: 30; border.color: "gray"
        TextInput {
            objectName: "input"
            anchors.fill: parent
            onAccepted: controller.submit(text)
        }
    }
    Item {
        objectName: "hiddenParent"
        visible: false
        Text { objectName: "hiddenChild"; text: "hidden" }
    }
    Text { objectName: "transparent"; y: 150; opacity: 0; text: "clear" }
    Row {
        y: 170
        Repeater { model: 3; Text { objectName: "row" + index; text: "item " + index } }
    }
}
)";

} // namespace

TEST(QmlHarness, FindsReadsAndClicksAMouseArea) {
    FakeController controller;
    QmlHarness h;
    h.setContextProperty("controller", &controller);
    h.setInitialProperties({{"greeting", "hello"}});
    h.loadInline(kView);

    EXPECT_EQ(h.text("counter"), "Presses: 0");
    EXPECT_EQ(h.text("greeting"), "hello");
    EXPECT_EQ(h.text("row2"), "item 2"); // delegates are found through the visual tree
    h.click("buttonArea");
    h.click("button"); // the area fills the rectangle, so clicking it reaches the area too
    EXPECT_EQ(controller.presses, 2);
    EXPECT_EQ(h.text("counter"), "Presses: 2");

    controller.setLabel("Taps");
    EXPECT_EQ(h.text("counter"), "Taps: 2");
    EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join('\n').toStdString();
}

TEST(QmlHarness, ReportsEffectiveVisibility) {
    FakeController controller;
    QmlHarness h;
    h.setContextProperty("controller", &controller);
    h.loadInline(kView);

    const std::pair<const char *, bool> cases[] = {
        {"counter", true},      {"hiddenParent", false}, {"hiddenChild", false},
        {"transparent", false}, {"noSuchItem", false},
    };
    for (const auto &[name, visible] : cases)
        EXPECT_EQ(h.isVisible(name), visible) << name;
    // Opacity alone hides an item whose visible flag is still set.
    EXPECT_TRUE(h.find("transparent")->isVisible());
}

TEST(QmlHarness, MissingOrHiddenItemsFailClearly) {
    FakeController controller;
    QmlHarness h;
    h.setContextProperty("controller", &controller);
    h.loadInline(kView);

    try {
        h.find("noSuchItem");
        FAIL() << "find() returned for a missing item";
    } catch (const QmlHarnessError &e) {
        EXPECT_NE(std::string(e.what()).find("'noSuchItem'"), std::string::npos) << e.what();
    }
    EXPECT_EQ(h.tryFind("noSuchItem"), nullptr);
    EXPECT_THROW(h.click("hiddenChild"), QmlHarnessError);
    EXPECT_THROW(h.text("button"), QmlHarnessError); // a Rectangle has no text
    EXPECT_EQ(controller.presses, 0);
}

TEST(QmlHarness, TypesIntoATextInputAndPressesKeys) {
    FakeController controller;
    QmlHarness h;
    h.setContextProperty("controller", &controller);
    h.loadInline(kView);

    h.typeText("input", "Héllo wörld!");
    EXPECT_EQ(h.text("input"), "Héllo wörld!");
    h.pressKey(Qt::Key_Backspace);
    h.pressKey("input", Qt::Key_Return);

    EXPECT_EQ(controller.submitted, QStringList{"Héllo wörld"});
}

TEST(QmlHarness, DrivesQuickControlsButtonsAndTextFields) {
    FakeController controller;
    QmlHarness h;
    h.setContextProperty("controller", &controller);
    h.loadInline(R"(
import QtQuick
import QtQuick.Controls
Column {
    TextField { id: field; objectName: "field"; width: 200 }
    Button { objectName: "send"; text: "Send"; onClicked: controller.submit(field.text) }
    Button { objectName: "off"; text: "Off"; enabled: false; onClicked: controller.pressed() }
}
)");
    h.typeText("field", "note");
    h.click("send");
    EXPECT_THROW(h.click("off"), QmlHarnessError);

    EXPECT_EQ(h.text("send"), "Send");
    EXPECT_EQ(controller.submitted, QStringList{"note"});
    EXPECT_EQ(controller.presses, 0);
}

TEST(QmlHarness, LoadsAWindowFromAFileWithImportPaths) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("Parts"));
    const auto write = [&](const QString &name, const QByteArray &text) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("Parts/qmldir", "module Parts\nBadge 1.0 Badge.qml\n");
    write("Parts/Badge.qml", "import QtQuick\nText { text: \"badge\" }\n");
    write("Main.qml", "import QtQuick\nimport QtQuick.Window\nimport Parts\n"
                      "Window { width: 200; height: 100; visible: true\n"
                      "  Badge { objectName: \"badge\" } }\n");
    QmlHarness h;
    h.addImportPath(dir.path());

    h.load(QUrl::fromLocalFile(dir.filePath("Main.qml")));

    ASSERT_NE(h.window(), nullptr);
    EXPECT_EQ(h.window(), h.rootObject());
    EXPECT_EQ(h.window()->width(), 200);
    EXPECT_EQ(h.text("badge"), "badge");
    EXPECT_TRUE(h.isVisible("badge"));
}

TEST(QmlHarness, BrokenQmlFailsToLoadWithTheEngineMessage) {
    QmlHarness h;
    try {
        h.loadInline("import QtQuick\nItem { noSuchProperty: 1 }\n");
        FAIL() << "a broken view loaded";
    } catch (const QmlHarnessError &e) {
        EXPECT_NE(std::string(e.what()).find("noSuchProperty"), std::string::npos) << e.what();
    }
}

TEST(QmlHarness, ScreenshotIsARenderedPng) {
    FakeController controller;
    QmlHarness h;
    h.setContextProperty("controller", &controller);
    h.loadInline(kView);
    h.typeText("input", "typed text");
    ASSERT_TRUE(h.waitForRendering());

    QTemporaryDir dir;
    const QString path = dir.filePath("shots/view.png");
    const QImage image = h.screenshot(path);

    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_GT(QFileInfo(path).size(), 0);
    const QImage saved(path);
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size() / saved.devicePixelRatio(), QSize(320, 200));
    // The button's colour at its centre and the background elsewhere show it was drawn.
    const qreal dpr = saved.devicePixelRatio();
    EXPECT_EQ(QColor(saved.pixel(QPoint(60, 60) * dpr)), QColor("#4682b4"));
    EXPECT_EQ(QColor(saved.pixel(QPoint(300, 150) * dpr)), QColor("white"));
    if (!qEnvironmentVariableIsEmpty("QM_KEEP_SCREENSHOT"))
        saved.save(qEnvironmentVariable("QM_KEEP_SCREENSHOT"));
}

#include "qml_harness_test.moc"
