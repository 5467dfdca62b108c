// A story's pictures and who can play it: the upload copy of a picked picture, a new
// picture asked of the backend, the buttons under an editor's picture, and the
// question asked before a story that names real people goes public or is saved, over
// a scripted backend on 127.0.0.1 and in the QML harness.

#include "features/story/story_picture.h"
#include "features/story/story_service.h"
#include "features/story/story_visibility.h"

#include "app/features/notifications/screen_fixture.h"
#include "foundation/values.h"
#include "support/await.h"
#include "support/reader_buttons.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

using namespace qm;
using namespace qm::story;

TEST(StoryPictureCopyTest, TheUploadCopyKeepsOnlyThePixelsWithinTheLimits) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char *name;
        const char *file;
        const char *format;
        QSize size;
        QSize expected; // empty: no copy
        const char *suffix;
    };
    const Case cases[] = {
        {"a large photo is scaled into 1080 by 1920", "big.jpg", "jpeg", QSize(4000, 3000), QSize(1080, 810), ".jpg"},
        {"a tall picture keeps its height limit", "tall.jpg", "jpeg", QSize(1000, 4000), QSize(480, 1920), ".jpg"},
        {"a small PNG stays a PNG at its size", "small.png", "png", QSize(300, 200), QSize(300, 200), ".png"},
        {"a text file is no picture", "note.png", nullptr, QSize(), QSize(), nullptr},
    };
    for (const Case &c : cases) {
        const QString source = dir.filePath(QString::fromUtf8(c.file));
        if (c.format) {
            QImage image(c.size, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            image.setText("Location", "48.1372,11.5755");
            QImageWriter writer(source, c.format);
            ASSERT_TRUE(writer.write(image)) << c.name;
        } else {
            QFile f(source);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("not a picture");
        }
        const auto copy = writeStoryPictureCopy(source, dir.filePath("out"), 7);
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(copy.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(copy.has_value()) << c.name;
        EXPECT_TRUE(copy->endsWith(QString::fromUtf8(c.suffix))) << c.name;
        QImageReader reader(*copy);
        const QImage read = reader.read();
        EXPECT_EQ(read.size(), c.expected) << c.name;
        EXPECT_TRUE(read.textKeys().isEmpty()) << c.name << " " << read.textKeys().join(',').toStdString();
    }
    // Two copies in the same millisecond do not overwrite each other.
    const QString small = dir.filePath("small.png");
    const auto first = writeStoryPictureCopy(small, dir.filePath("out"), 9);
    const auto second = writeStoryPictureCopy(small, dir.filePath("out"), 9);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
}

namespace {

class StoryPictureBackendTest : public test::CompanionScreenTest {
protected:
    bool popup(const QString &name) const {
        QObject *o = harness->findObject(name);
        return o && o->property("visible").toBool();
    }
    // The message of the StoryEditError a redraw raised, or "" when it was done.
    QString redraw(StoryKind kind, const QString &id) {
        try {
            run(StoryService::redrawPicture(kind, id));
            return QString();
        } catch (const StoryEditError &e) {
            return e.message();
        }
    }
};

} // namespace

TEST_F(StoryPictureBackendTest, ARedrawIsDoneWhenAcceptedAndSaysWhyWhenRefused) {
    server.route("POST", "/story/character/c1/picture/redraw").json(200, QVariantMap{{"ok", true}});
    server.route("POST", "/story/scenario/s1/picture/redraw")
        .json(403, QVariantMap{{"detail", "Only its creator can change the picture."}})
        .json(500, QVariantMap{{"detail", QVariantMap{{"message", "The image model is busy."}}}})
        .respond(502, "<html>bad gateway</html>");
    EXPECT_EQ(redraw(StoryKind::character, "c1"), "");
    EXPECT_EQ(server.requestsTo("/story/character/c1/picture/redraw")[0].jsonMap(), QVariantMap());
    EXPECT_EQ(redraw(StoryKind::scenario, "s1"), "Only its creator can change the picture.");
    EXPECT_EQ(redraw(StoryKind::scenario, "s1"), "The image model is busy.");
    EXPECT_EQ(redraw(StoryKind::scenario, "s1"), "A new picture couldn't be started. Try again.");
}

TEST_F(StoryPictureBackendTest, TheButtonsConfirmADrawingAndSayHowItWent) {
    server.route("POST", "/story/scenario/s7/picture/redraw")
        .json(200, QVariantMap{})
        .json(404, QVariantMap{{"detail", "/story/scenario/s7/picture/redraw is not served by Quillmere on this "
                                          "computer"}});
    show("import QtQuick\nimport Quillmere\nRectangle {\n width: 420; height: 320; color: AppTheme.sheetBackground\n"
         " property var said: []\n"
         " StoryPictureActions { objectName: 'actions'; y: 40; width: parent.width; kind: 'scenario'; entityId: 's7'\n"
         "  onToastRequested: text => said = said.concat([text]) }\n}",
         QSize(420, 320));
    auto said = [&] { return harness->rootObject()->property("said").toStringList(); };
    EXPECT_EQ(text("storyPictureUploadText"), "Your own picture");
    EXPECT_EQ(text("storyPictureDrawText"), "Draw a new one");
    test::shootLightAndDark(*harness, "story-picture-actions", &clock);

    // Cancel starts nothing.
    tap("storyPictureDraw");
    ASSERT_TRUE(until([&] { return popup("storyPictureConfirm"); }));
    EXPECT_EQ(text("storyPictureConfirmTitle"), "Draw a new picture?");
    test::shootLightAndDark(*harness, "story-picture-confirm", &clock);
    tap("storyPictureConfirmCancel");
    ASSERT_TRUE(until([&] { return !popup("storyPictureConfirm"); }));
    EXPECT_TRUE(server.requests().isEmpty());

    // "Draw it" starts the redraw; the button waits for the answer.
    server.clearRoutes();
    server.route("POST", "/story/scenario/s7/picture/redraw").json(200, QVariantMap{}).delayed(400);
    tap("storyPictureDraw");
    ASSERT_TRUE(until([&] { return popup("storyPictureConfirm"); }));
    tap("storyPictureConfirmDraw");
    ASSERT_TRUE(until([&] { return text("storyPictureDrawText") == "Starting\u2026"; }));
    EXPECT_FALSE(harness->property("storyPictureDraw", "active").toBool());
    ASSERT_TRUE(until([&] { return said().size() == 1; }));
    EXPECT_EQ(said(), QStringList{"Drawing a new picture \u2014 it appears in about a minute."});
    EXPECT_EQ(text("storyPictureDrawText"), "Draw a new one");

    // A refusal says the backend's words and the button is usable again.
    server.clearRoutes();
    server.route("POST", "/story/scenario/s7/picture/redraw")
        .json(404, QVariantMap{{"detail", "Drawing is not served by Quillmere on this computer"}});
    tap("storyPictureDraw");
    ASSERT_TRUE(until([&] { return popup("storyPictureConfirm"); }));
    tap("storyPictureConfirmDraw");
    ASSERT_TRUE(until([&] { return said().size() == 2; }));
    EXPECT_EQ(said().last(), "Drawing is not served by Quillmere on this computer");
    EXPECT_TRUE(harness->property("storyPictureDraw", "active").toBool());
    EXPECT_EQ(server.requests().size(), 2);
    expectNoWarnings();
}

namespace {

// The people question in its dialog, over the scripted backend.
class StoryPeopleTest : public test::CompanionScreenTest {
protected:
    bool popup(const QString &name) const {
        QObject *o = harness->findObject(name);
        return o && o->property("visible").toBool();
    }
    void SetUp() override {
        CompanionScreenTest::SetUp();
        show("import QtQuick\nimport Quillmere\nRectangle {\n width: 480; height: 600; color: "
             "AppTheme.scaffoldBackground\n StoryPeopleDialog { question: people }\n}",
             QSize(480, 600));
    }
    void show(const QByteArray &qml, QSize size) {
        harness->setContextProperty("people", &question);
        CompanionScreenTest::show(qml, size);
    }
    QVariantMap namesPeople(const QStringList &people) {
        return {{"detail", QVariantMap{{"reason", "names_real_people"}, {"people", people}}}};
    }
    QList<QVariantMap> visibilityBodies(const QString &path) {
        QList<QVariantMap> out;
        for (const auto &r : server.requestsTo(path))
            out << r.jsonMap();
        return out;
    }
    StoryPeopleQuestion question;
    QStringList toasts;
    StoryToast toast = [this](const QString &t) { toasts << t; };
};

QVariantMap visibility(bool isPublic, bool confirm) { return {{"is_public", isPublic}, {"confirm_people", confirm}}; }

} // namespace

TEST_F(StoryPeopleTest, KeepingItPrivateAfterTheQuestionMakesTheStoryPrivate) {
    const QString path = "/character/c1/visibility";
    server.route("PUT", path).json(409, namesPeople({"Ana", "Ben"})).json(200, QVariantMap{{"ok", true}});
    auto applying = applyStoryVisibility(&question, toast, StoryKind::character, "c1", true);
    ASSERT_TRUE(until([&] { return popup("storyPeopleDialog"); }));
    harness->waitForRendering();
    EXPECT_EQ(text("storyPeopleTitle"), "This names Ana and Ben");
    EXPECT_EQ(text("storyPeopleText"), "These people are from your own life. If you publish, anyone on Quillmere can "
                                       "read it. You can edit them out first.");
    test::shootLightAndDark(*harness, "story-people-dialog", &clock);
    {
        // The two answers are buttons a screen reader names and presses; Tab stops on each.
        const QHash<QString, QAccessibleInterface *> buttons = qm::test::readerButtons(harness->window());
        for (const char *name : {"Keep private", "Publish anyway"}) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(buttons.contains(name)) << QStringList(buttons.keys()).join(", ").toStdString();
            EXPECT_TRUE(qobject_cast<QQuickItem *>(buttons[name]->object())->activeFocusOnTab());
        }
    }
    tap("storyPeopleKeep");
    EXPECT_EQ(test::await(std::move(applying)), std::optional<bool>(false));
    EXPECT_EQ(visibilityBodies(path), (QList<QVariantMap>{visibility(true, false), visibility(false, false)}));
    EXPECT_FALSE(question.asking());
    EXPECT_TRUE(toasts.isEmpty());
    expectNoWarnings();
}

TEST_F(StoryPeopleTest, PublishingAnywaySendsTheConfirmationAndFailuresEndInOneToast) {
    struct Case {
        const char *name;
        QList<std::pair<int, QVariantMap>> answers;
        bool answer; // what the person says when asked
        std::optional<bool> expected;
        QList<QVariantMap> sent;
        QStringList toasts;
    };
    const Case cases[] = {
        {"accepted at once", {{200, {}}}, false, true, {visibility(true, false)}, {}},
        {"published anyway",
         {{409, namesPeople({"Ana"})}, {200, {}}},
         true,
         true,
         {visibility(true, false), visibility(true, true)},
         {}},
        {"refused with a detail",
         {{403, {{"detail", "Not yours."}}}},
         false,
         std::nullopt,
         {visibility(true, false)},
         {"Not yours."}},
        {"refused without one",
         {{500, {{"error", "x"}}}},
         false,
         std::nullopt,
         {visibility(true, false)},
         {"Could not change who can play it."}},
        {"the confirmed call fails",
         {{409, namesPeople({"Ana"})}, {500, {{"detail", "Try later."}}}},
         true,
         std::nullopt,
         {visibility(true, false), visibility(true, true)},
         {"Try later."}},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString path = QString("/scenario/s%1/visibility").arg(++n);
        auto route = server.route("PUT", path);
        for (const auto &[status, body] : c.answers)
            route.json(status, body);
        toasts.clear();
        auto applying = applyStoryVisibility(&question, toast, StoryKind::scenario, QString("s%1").arg(n), true);
        if (c.answers.first().first == 409) {
            ASSERT_TRUE(until([&] { return question.asking(); })) << c.name;
            EXPECT_EQ(question.title(), "This names Ana") << c.name;
            EXPECT_TRUE(question.text().startsWith("This person is from your own life.")) << c.name;
            question.answer(c.answer);
        }
        EXPECT_EQ(test::await(std::move(applying)), c.expected) << c.name;
        EXPECT_EQ(visibilityBodies(path), c.sent) << c.name;
        EXPECT_EQ(toasts, c.toasts) << c.name;
    }
}

TEST_F(StoryPeopleTest, ASaveNamingPeopleIsAskedAboutAndSavedAgainOnlyWhenConfirmed) {
    const QString path = "/story/character/c1";
    const QVariantMap refusal{
        {"detail", QVariantMap{{"error", "names_real_people"}, {"people", QStringList{"Ana", "Ben", "Cleo"}}}}};
    auto save = [](bool confirm) {
        return StoryService::updateEntity(StoryKind::character, "c1", confirm, {{"name", "Mara"}});
    };

    // Confirmed: saved again with the confirmation.
    server.route("PATCH", path).json(409, refusal).json(200, QVariantMap{});
    auto saving = saveStoryEdit(&question, toast, save);
    ASSERT_TRUE(until([&] { return popup("storyPeopleDialog"); }));
    harness->waitForRendering();
    EXPECT_EQ(text("storyPeopleTitle"), "This names Ana, Ben and Cleo");
    EXPECT_EQ(text("storyPeopleText"), "These people are from your own life, and this is public: anyone on "
                                       "Quillmere can read it. You can edit them out instead.");
    EXPECT_EQ(question.keepLabel(), "Edit them out");
    EXPECT_EQ(question.goLabel(), "Save anyway");
    tap("storyPeopleGo");
    EXPECT_TRUE(test::await(std::move(saving)));
    const auto sent = server.requestsTo(path);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].jsonMap().value("confirm_people"), false);
    EXPECT_EQ(sent[1].jsonMap().value("confirm_people"), true);
    EXPECT_TRUE(toasts.isEmpty());

    // Edited out: nothing more is sent and nothing is said.
    server.clearRequests();
    server.clearRoutes();
    server.route("PATCH", path).json(409, refusal);
    auto editing = saveStoryEdit(&question, toast, save);
    ASSERT_TRUE(until([&] { return question.asking(); }));
    tap("storyPeopleKeep");
    EXPECT_FALSE(test::await(std::move(editing)));
    EXPECT_EQ(server.requestsTo(path).size(), 1);
    EXPECT_TRUE(toasts.isEmpty());

    // A refusal that names nobody, or a screen that is gone, ends in a toast.
    server.clearRoutes();
    server.route("PATCH", path).json(400, QVariantMap{{"detail", "The name is too long."}}).json(409, refusal);
    EXPECT_FALSE(test::await(saveStoryEdit(&question, toast, save)));
    question.close();
    EXPECT_FALSE(test::await(saveStoryEdit(&question, toast, save)));
    EXPECT_EQ(toasts, (QStringList{"The name is too long.", "This names real people from your life."}));
    expectNoWarnings();
}
