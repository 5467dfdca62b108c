// Who a card is for: the faces handed to the views (pictures only from https, a glyph per
// kind), the picker's words and tint for each value (the person, an agent, an id nobody
// has), its menu over everyone, what choosing gives; and the face and picker on screen.
#include "features/loops/view/bar/assignee_picker.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "core/qml_module.h"
#include "support/qml_harness.h"

#include "board_bar_test_support.h"

#include <QImage>
#include <QQmlProperty>
#include <QSet>
#include <QSignalSpy>
#include <QUrl>

using namespace qm;

namespace {

class AssigneePickerTest : public test::BoardBarStoreTest {
protected:
    AssigneeDirectory &people() {
        putAgent("helper", "Helper");
        putAvatar("a1", "Max", "https://cdn.example.com/max.png");
        putAvatar("l1", "Luna", "http://cdn.example.com/luna.png");
        return directory(1);
    }
    static QStringList idsOf(const QVariantList &faces) {
        QStringList out;
        for (const QVariant &face : faces)
            out << face.toMap().value("id").toString();
        return out;
    }
};

TEST_F(AssigneePickerTest, FacesCarryHttpsPicturesOnlyAndAGlyphOfTheirKind) {
    const Assignee max{"a1", "Max", QString("https://cdn.example.com/max.png"), AssigneeKind::avatar};
    const QVariantMap face = assigneeFace(max);
    EXPECT_EQ(face.value("id").toString(), "a1");
    EXPECT_EQ(face.value("name").toString(), "Max");
    EXPECT_EQ(face.value("imageUrl").toString(), "https://cdn.example.com/max.png");
    EXPECT_EQ(face.value("kind").toString(), "avatar");
    EXPECT_EQ(face.value("icon").toString(), "theater_comedy");

    struct Case {
        const char *picture;
        const char *shown;
    };
    const Case pictures[] = {
        {"http://cdn.example.com/a.png", ""},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"https://user:pw@cdn.example.com/a.png", ""},
        {"  https://cdn.example.com/a.png ", "https://cdn.example.com/a.png"},
        {"", ""},
    };
    for (const Case &c : pictures) {
        const Assignee who{"a2", "Ana", QString::fromLatin1(c.picture), AssigneeKind::avatar};
        EXPECT_EQ(assigneeFace(who).value("imageUrl").toString(), QString::fromLatin1(c.shown)) << c.picture;
    }

    // Each kind and object agent has a glyph of its own; an unknown icon falls back to the agent's.
    QSet<QString> markups;
    for (const char *icon :
         {"movie", "music_note", "image", "dashboard", "person", "smart_toy", "theater_comedy", "auto_awesome"}) {
        const QString markup = assigneeIconMarkup(QString::fromLatin1(icon));
        EXPECT_FALSE(markup.isEmpty()) << icon;
        markups << markup;
    }
    EXPECT_EQ(markups.size(), 8);
    EXPECT_EQ(assigneeIconMarkup("no_such_icon"), assigneeIconMarkup("smart_toy"));
    for (const Assignee &agent : Assignee::objectAgents())
        EXPECT_EQ(assigneeFace(agent).value("iconMarkup").toString(), assigneeIconMarkup(agent.fallbackIcon()))
            << agent.id.toStdString();
    EXPECT_EQ(assigneeFace(Assignee::me()).value("kind").toString(), "me");
}

TEST_F(AssigneePickerTest, ThePickerNamesTheChosenAssigneeOrThePerson) {
    AssigneeDirectory &directory = people();
    AssigneePicker picker(directory);
    struct Case {
        const char *value;
        const char *faceId;
        const char *name;
        bool chosen;
        const char *tooltip;
    };
    const Case cases[] = {
        {"", "__me__", "Me", false, "Assign"},
        {"helper", "helper", "Helper", true, "For Helper"},
        {"music", "music", "Music agent", true, "For Music agent"},
        {"a1", "a1", "Max", true, "For Max"},
        // An id nobody has: the person's face and "Me", still marked as chosen.
        {"ghost", "__me__", "Me", true, "For ghost"},
    };
    QSignalSpy changes(&picker, &AssigneePicker::changed);
    for (const Case &c : cases) {
        picker.setValue(QString::fromLatin1(c.value));
        EXPECT_EQ(picker.face().value("id").toString(), QString::fromLatin1(c.faceId)) << c.value;
        EXPECT_EQ(picker.name(), QString::fromLatin1(c.name)) << c.value;
        EXPECT_EQ(picker.chosen(), c.chosen) << c.value;
        EXPECT_EQ(picker.tooltip(), QString::fromLatin1(c.tooltip)) << c.value;
    }
    EXPECT_EQ(changes.count(), 4);

    // The menu: the person, the agents, the avatars.
    EXPECT_EQ(idsOf(picker.everyone()), QStringList({"__me__", "helper", "a1", "l1"}));
    EXPECT_EQ(picker.everyone().at(2).toMap().value("imageUrl").toString(), "https://cdn.example.com/max.png");
    EXPECT_EQ(picker.everyone().at(3).toMap().value("imageUrl").toString(), "") << "not an https picture";

    QSignalSpy picked(&picker, &AssigneePicker::picked);
    picker.pick("__me__");
    picker.pick("helper");
    ASSERT_EQ(picked.count(), 2);
    EXPECT_EQ(picked.at(0).at(0).toString(), "");
    EXPECT_EQ(picked.at(1).at(0).toString(), "helper");
}

// ---- on screen ---------------------------------------------------------------------

class AssigneePickerViewTest : public AssigneePickerTest {
protected:
    void SetUp() override {
        AssigneePickerTest::SetUp();
        run(platform::Platform::instance().settings().open());
        run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        harness.addImportPath(kQmlImportPath);
    }
    test::QmlHarness harness;
};

TEST_F(AssigneePickerViewTest, AFaceShowsItsPictureElseItsGlyph) {
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(QColor("#2a9d8f"));
    const QString path = dir.filePath("face.png");
    ASSERT_TRUE(picture.save(path));
    harness.setContextProperty("pictureUrl", QUrl::fromLocalFile(path).toString());
    harness.setContextProperty("missingUrl", QUrl::fromLocalFile(dir.filePath("gone.png")).toString());
    harness.loadInline(R"(
import QtQuick
import Quillmere

Rectangle {
    width: 200; height: 80
    color: AppTheme.scaffoldBackground
    Row {
        x: 10; y: 10; spacing: 10
        AssigneeFace { objectName: "withPicture"; size: 40; assignee: ({ id: "a1", name: "Max", imageUrl: pictureUrl, iconMarkup: "" }) }
        AssigneeFace { objectName: "broken"; size: 40; assignee: ({ id: "a2", name: "Ana", imageUrl: missingUrl, iconMarkup: '<circle cx="12" cy="12" r="6"/>' }) }
        AssigneeFace { objectName: "none"; size: 40; assignee: ({ id: "video", name: "Video agent", imageUrl: "", iconMarkup: '<circle cx="12" cy="12" r="6"/>' }) }
    }
}
)");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.find("withPicture")->property("showsPicture").toBool(); }));
    ASSERT_TRUE(harness.waitForRendering());
    const auto part = [&](const char *face, const char *name) {
        for (QQuickItem *item : harness.findAll(QString::fromLatin1(name)))
            for (QQuickItem *up = item; up; up = up->parentItem())
                if (up == harness.find(QString::fromLatin1(face)))
                    return item;
        return static_cast<QQuickItem *>(nullptr);
    };
    EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(part("withPicture", "assignee_face_picture")));
    EXPECT_FALSE(test::QmlHarness::isEffectivelyVisible(part("withPicture", "assignee_face_glyph")));
    for (const char *face : {"broken", "none"}) {
        EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(part(face, "assignee_face_glyph"))) << face;
        EXPECT_FALSE(test::QmlHarness::isEffectivelyVisible(part(face, "assignee_face_picture"))) << face;
        EXPECT_DOUBLE_EQ(part(face, "assignee_face_icon")->property("size").toDouble(), 40 * 0.62) << face;
    }
    // The loaded picture, at the device's pixels for the face's size, cropped to cover.
    QQuickItem *image = nullptr;
    for (QQuickItem *child : part("withPicture", "assignee_face_picture")->childItems())
        if (child->property("fillMode").isValid())
            image = child;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->property("sourceSize").toSize(), QSize(40, 40));
    EXPECT_EQ(image->property("fillMode").toInt(), 2) << "Image.PreserveAspectCrop";
    test::shootLightAndDark(harness, "assignee-faces", &clock);
    // The only complaint is the missing picture's.
    QStringList others = harness.warnings();
    others.removeIf([](const QString &line) { return line.contains("gone.png"); });
    EXPECT_TRUE(others.isEmpty()) << others.join("\n").toStdString();
}

TEST_F(AssigneePickerViewTest, APickerWhoseValueNobodyHasShowsThePersonHighlighted) {
    // Without pictures: nothing is fetched from the network.
    putAgent("helper", "Helper");
    putAvatar("a1", "Max");
    directory(1);
    harness.loadInline(R"(
import QtQuick
import Quillmere

Rectangle {
    width: 300; height: 220
    color: AppTheme.scaffoldBackground
    Column {
        x: 10; y: 10; spacing: 10
        AssigneePicker { objectName: "ghost"; value: "ghost" }
        AssigneePicker { objectName: "helper"; value: "helper" }
        AssigneePicker { objectName: "none" }
    }
}
)");
    ASSERT_TRUE(harness.waitForRendering());
    const auto read = [&](const char *picker, const char *property) {
        QQuickItem *item = harness.find(QString::fromLatin1(picker));
        return item->property("model").value<QObject *>()->property(property);
    };
    EXPECT_EQ(read("ghost", "name").toString(), "Me");
    EXPECT_EQ(read("ghost", "tooltip").toString(), "For ghost");
    EXPECT_EQ(read("helper", "tooltip").toString(), "For Helper");
    EXPECT_EQ(read("none", "tooltip").toString(), "Assign");
    QQuickItem *ghost = harness.find("ghost");
    // Highlighted: the accent at 16 % behind the name in the accent.
    QColor tint = AppThemeService::instance().accentColor();
    tint.setAlphaF(0.16f);
    const QColor fill = qvariant_cast<QQuickItem *>(ghost->property("background"))->property("color").value<QColor>();
    EXPECT_EQ(fill.rgba(), tint.rgba());
    const QColor none =
        qvariant_cast<QQuickItem *>(harness.find("none")->property("background"))->property("color").value<QColor>();
    EXPECT_EQ(none.alpha(), 0);
    EXPECT_EQ(ghost->height(), 5 + 17 + 5);
    test::shootLightAndDark(harness, "assignee-pickers", &clock);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

} // namespace
