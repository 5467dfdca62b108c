// Making a new character or scene: the journal items and the one-line profile sent
// with them, the themes read from an answer, and the create sheet in the QML harness
// over the embedded backend with a scripted model: ideas drawn from the journal, a
// theme chosen and written out, the character created and the story's arguments.

#include "features/story/story_create_controller.h"
#include "features/story/story_screen_controller.h"

#include "app/features/notifications/screen_fixture.h"
#include "core/api_client.h"
#include "foundation/values.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/document_store.h"
#include "support/fake_model_provider.h"
#include "widgets/dialogs/file_chooser.h"
#include "widgets/dialogs/image_popup.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSignalSpy>
#include <QTest>

using namespace qm;
using namespace qm::story;
using platform::DocumentStore;

TEST(StoryCreateRulesTest, TheProfileLineNamesLocationAndKnownAnswers) {
    struct Case {
        const char *name;
        QVariantMap doc;
        QString expected;
    };
    const QVariantList prefs{QVariantMap{{"question", "How old are you?"}, {"selectedAnswer", "29"}},
                             QVariantMap{{"question", "Favourite colour?"}, {"selectedAnswer", "Blue"}},
                             QVariantMap{{"question", "What kind of vibe do you like?"}, {"selectedAnswer", ""}},
                             QString("not a map")};
    const Case cases[] = {
        {"location and one known answer",
         {{"prefs", prefs}, {"last_location", QVariantMap{{"latitude", 48.1372}, {"longitude", 11.5755}}}},
         "Location: ~48.14,11.58, Age: 29"},
        {"a latitude alone adds no location", {{"last_location", QVariantMap{{"latitude", 48.1}}}}, ""},
        {"the first matching row wins",
         {{"prefs", QVariantList{QVariantMap{{"question", "Do you have any specific goals? What kind of vibe?"},
                                             {"selectedAnswer", "Run"}}}}},
         "Goals: Run"},
        {"nothing known", {}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StoryCreateController::preferencesText(c.doc), c.expected) << c.name;
}

TEST(StoryCreateRulesTest, ThemesAndJournalItemsAreReadAsSent) {
    EXPECT_TRUE(
        StoryCreateController::topicsOf({{"topics", QVariantList{}}, {"suggestions", QVariantList{"a"}}}).isEmpty());
    const QVariantList fromTexts = StoryCreateController::topicsOf({{"suggestions", QVariantList{"Sea", "Night", 3}}});
    ASSERT_EQ(fromTexts.size(), 2);
    EXPECT_EQ(fromTexts[1].toMap(), (QVariantMap{{"name", "Night"}, {"description", ""}}));
    const QVariantList maps = StoryCreateController::topicsOf({{"topics", QVariantList{QVariantMap{{"name", "A"}}}}});
    EXPECT_EQ(maps[0].toMap().value("description"), "A personalized theme based on your story entries.");
    EXPECT_EQ(StoryCreateController::basedOn("A lighthouse keeper and the sea"),
              "Based on \"A lighthouse keeper \"...");
    EXPECT_EQ(StoryCreateController::basedOn("Twenty characters!!!"), "Based on \"Twenty characters!!!\"");

    const QDateTime now(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC);
    QVariantList entries;
    for (int i = 0; i < 12; ++i)
        entries << QVariantMap{{"id", QString("e%1").arg(i)}, {"entry", QString("Day %1").arg(i)}};
    const QVariantList items = StoryCreateController::journalItems(entries, now);
    ASSERT_EQ(items.size(), 10);
    EXPECT_EQ(items[0].toMap(), (QVariantMap{{"date", isoString(now)}, {"entry", "Day 0"}, {"title", ""}}));
    EXPECT_EQ(items[9].toMap().value("entry"), "Day 9");
    // An unreadable one among the ten newest is skipped; no older entry takes its place.
    entries[3] = QVariantMap{{"id", "e3"}, {"entry", "Day 3"}, {"date", "last Tuesday"}};
    const QVariantList readable = StoryCreateController::journalItems(entries, now);
    ASSERT_EQ(readable.size(), 9);
    EXPECT_EQ(readable[3].toMap().value("entry"), "Day 4");
    EXPECT_EQ(readable[8].toMap().value("entry"), "Day 9");
}

namespace {

QVariantMap createCompletion(const QString &content) {
    return {
        {"choices", QVariantList{QVariantMap{{"message", QVariantMap{{"role", "assistant"}, {"content", content}}}}}}};
}

// A picker that answers with the path it was given (nothing: cancelled).
class GivenChooser : public FileChooser {
public:
    QCoro::Task<std::optional<QString>> choose(FileChoiceRequest request) override {
        requests << request;
        const std::optional<QString> given = answer;
        co_return given;
    }
    std::optional<QString> answer;
    QList<FileChoiceRequest> requests;
};

class StoryCreateSheetTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        CompanionScreenTest::SetUp();
        QFile file(dir.filePath("model.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json::encode(QVariantMap{{"base_url", model.baseUrl() + "/v1"}, {"model", "m"}}));
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        platform::EmbeddedBackendOptions options;
        options.modelFile = dir.filePath("model.json");
        options.contextFile = dir.filePath("context.md");
        options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        backend = std::make_unique<platform::EmbeddedBackend>(options);
        qputenv(ApiClient::kBaseUrlEnvVar, backend->baseUrl().toUtf8());
        StoryCreateController::setJournalSource([this]() -> QCoro::Task<QVariantList> { co_return journal; });
        run(platform::Platform::instance().documents().set(DocumentStore::doc("users/" + uid),
                                                           {{"currentAvatar", "av1"}}));
    }
    void TearDown() override {
        harness.reset();
        ImagePopup::setFileChooser(nullptr);
        StoryCreateController::setJournalSource({});
        backend.reset();
        CompanionScreenTest::TearDown();
    }
    StoryCreateController *maker() const {
        return harness->findObject("storyCreateSheet")->property("controller").value<StoryCreateController *>();
    }
    void openSheet(const char *kind) {
        show(QByteArray("import QtQuick\nimport Quillmere\nItem {\n width: 720; height: 1000\n"
                        " StoryCreateSheet { id: s; opensStory: false; kind: \"") +
                 kind + "\" }\n}",
             QSize(720, 1000));
        QMetaObject::invokeMethod(harness->findObject("storyCreateSheet"), "open");
        ASSERT_TRUE(until([&] { return harness->findObject("storyCreateSheet")->property("visible").toBool(); }));
        harness->waitForRendering();
    }

    test::FakeHttpServer model;
    std::unique_ptr<platform::EmbeddedBackend> backend;
    QVariantList journal;
};

} // namespace

TEST_F(StoryCreateSheetTest, IdeasFromTheJournalBecomeACharacterThatOpensItsStory) {
    journal = {QVariantMap{{"id", "e1"}, {"entry", "Walked to the sea"}, {"title", "Sea"}},
               QVariantMap{{"id", "e2"}, {"entry", "Wrote to my sister"}},
               QVariantMap{{"id", "e3"}, {"entry", "Could not sleep"}}};
    const QVariantList topics{
        QVariantMap{{"name", "The keeper of letters"}, {"description", "Someone who writes back."}},
        QVariantMap{{"name", "Night walker"}, {"description", "A friend for sleepless hours."}}};
    model.route("POST", "/v1/chat/completions")
        .json(200, createCompletion(QString::fromUtf8(json::encode(QVariantMap{{"topics", topics}}))))
        .json(200, createCompletion("A lighthouse keeper who answers every lost letter."))
        .json(200, createCompletion(R"({"name": "Mara", "tagline": "Keeper of letters", "greeting": "Hello."})"));
    openSheet("character");
    EXPECT_EQ(text("storyCreateTitle"), "New character");
    EXPECT_EQ(shown("storyCreateChip").size(), 6);
    EXPECT_EQ(text("storyCreateButtonText"), "Create and start talking");
    test::shootLightAndDark(*harness, "story-create-sheet", &clock);

    // Too short a description creates nothing.
    maker()->setDescription("A friend");
    tap("storyCreateButton");
    const auto toastText = [&] { return harness->property("storyCreateToast", "message").toString(); };
    const auto toastKind = [&] {
        return harness->findObject("storyCreateToastCard")->property("entry").toMap().value("kind").toString();
    };
    EXPECT_EQ(toastText(), "Say a little more about who they are.");
    EXPECT_EQ(toastKind(), "info");

    tap("storyCreateJournal");
    ASSERT_TRUE(until([&] { return maker()->topics().size() == 2; })) << maker()->toast().toStdString();
    harness->waitForRendering();
    EXPECT_TRUE(visible("storyCreateTopics"));
    EXPECT_EQ(text("storyCreateCounterText"), "1 of 2");
    // The header carries the kind's icon; "Previous" is faint on the first page.
    EXPECT_TRUE(visible("storyCreateTopicsIcon"));
    EXPECT_EQ(harness->property("storyCreateTopicsIcon", "glyph").toString(), "\uf007");
    EXPECT_DOUBLE_EQ(harness->property("storyCreatePrevious", "opacity").toDouble(), 0.3);
    EXPECT_DOUBLE_EQ(harness->property("storyCreateNext", "opacity").toDouble(), 1.0);
    // The topic's texts scroll in their own area, which ends above the generate button.
    {
        QQuickItem *scroll = shown("storyCreateTopicScroll").value(0);
        QQuickItem *generate = shown("storyCreateGenerate").value(0);
        ASSERT_NE(scroll, nullptr);
        ASSERT_NE(generate, nullptr);
        EXPECT_LE(scroll->y() + scroll->height(), generate->y());
        EXPECT_TRUE(scroll->property("clip").toBool());
    }
    const QVariantMap sentTopics = model.requestsTo("/v1/chat/completions")[0].jsonMap();
    EXPECT_TRUE(json::encode(sentTopics).contains("Walked to the sea"));
    test::shootLightAndDark(*harness, "story-create-topics", &clock);

    tap(shown("storyCreateGenerate").first());
    ASSERT_TRUE(until([&] { return !maker()->drawing() && maker()->toastSerial() > 1; }));
    harness->waitForRendering();
    EXPECT_FALSE(visible("storyCreateTopics"));
    EXPECT_EQ(maker()->description(), "A lighthouse keeper who answers every lost letter.");
    EXPECT_EQ(harness->property("storyCreateDescription", "text").toString(), maker()->description());
    EXPECT_EQ(toastText(), "Character description generated! You can now edit and create it.");
    EXPECT_EQ(toastKind(), "info");

    QSignalSpy created(maker(), &StoryCreateController::created);
    tap("storyCreateButton");
    ASSERT_TRUE(until([&] { return created.count() == 1; })) << maker()->toast().toStdString();
    const QString id = created.first().first().toMap().value("characterId").toString();
    ASSERT_FALSE(id.isEmpty());
    const auto doc = run(platform::Platform::instance().documents().get(DocumentStore::doc("characters/" + id)));
    EXPECT_EQ(doc.data.value("name"), "Mara");
    EXPECT_EQ(doc.data.value("creator_id"), uid + "_av1");
    EXPECT_EQ(doc.data.value("isPublic"), false);
    EXPECT_FALSE(harness->findObject("storyCreateSheet")->property("visible").toBool());
    expectNoWarnings();
}

TEST_F(StoryCreateSheetTest, ThemesThatCannotBeFoundAreAnErrorToast) {
    journal = {QVariantMap{{"id", "e1"}, {"entry", "Walked to the sea"}, {"title", "Sea"}}};
    auto failing = model.route("POST", "/v1/chat/completions");
    failing.json(500, QVariantMap{{"error", "down"}});
    failing.delayed(1500);
    openSheet("character");
    tap("storyCreateJournal");
    // The progress cannot be dismissed: Escape and a press beside the sheet leave it.
    ASSERT_TRUE(until([&] { return maker()->drawing(); }));
    harness->pressKey(Qt::Key_Escape);
    QTest::mouseClick(harness->window(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_TRUE(harness->findObject("storyCreateSheet")->property("visible").toBool());
    EXPECT_TRUE(maker()->drawing());
    ASSERT_TRUE(until([&] { return maker()->toastSerial() == 1 && !maker()->drawing(); }));
    harness->waitForRendering();
    EXPECT_EQ(harness->property("storyCreateToast", "message").toString(),
              "Unable to analyze story entries. Please try again.");
    const QVariantMap card = harness->findObject("storyCreateToastCard")->property("entry").toMap();
    EXPECT_EQ(card.value("kind"), "error");
    EXPECT_EQ(card.value("message"), "Unable to analyze story entries. Please try again.");
    EXPECT_EQ(maker()->toastKind(), "error");
    test::shootLightAndDark(*harness, "story-create-error-toast", &clock);
    expectNoWarnings();
}

TEST_F(StoryCreateSheetTest, AnEmptyJournalOrNoAvatarSaysSo) {
    openSheet("scenario");
    EXPECT_EQ(text("storyCreateTitle"), "New scene");
    EXPECT_EQ(text("storyCreateButtonText"), "Create and start playing");
    tap("storyCreateJournal");
    ASSERT_TRUE(until([&] { return maker()->toastSerial() == 1; }));
    EXPECT_EQ(maker()->toast(), "No story entries found. Please add some story entries first.");
    EXPECT_EQ(maker()->toastKind(), "info");
    // "Only me" carries a lock and "Anyone" a globe before its label.
    for (const char *name : {"storyCreateOnlyMe", "storyCreateAnyone"}) {
        QQuickItem *icon = harness->find(name)->findChild<QQuickItem *>("storyCreatePillIcon");
        ASSERT_TRUE(icon) << name;
        EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(icon)) << name;
    }
    tap("storyCreateAnyone");
    EXPECT_TRUE(maker()->isPublic());
    EXPECT_TRUE(text("storyCreateWho").startsWith("Anyone on Quillmere can find it"));
    run(platform::Platform::instance().documents().set(DocumentStore::doc("users/" + uid), {{"name", "Ada"}}));
    maker()->setDescription("A night market that opens only at midnight.");
    tap("storyCreateButton");
    ASSERT_TRUE(until([&] { return maker()->toastSerial() == 2; }));
    EXPECT_EQ(maker()->toast(), "Pick an avatar first \u2014 stories are played as your avatar.");
    EXPECT_FALSE(maker()->creating());
    EXPECT_EQ(maker()->agentRequest(), "Help me create a new scenario. Use the scenario-design playbook, ask me what "
                                       "you need, then make it with story_create.\n\nIdea: A night market that opens "
                                       "only at midnight.");
    expectNoWarnings();
}

TEST_F(StoryCreateSheetTest, DesigningWithTheAgentClosesTheSheetAndHandsTheRequestOver) {
    QStringList asked;
    StoryScreenController::setAgentAsker([&asked](const QString &request) { asked << request; });
    openSheet("character");
    maker()->setDescription("  A retired lighthouse keeper  ");
    tap("storyCreateAgent");
    StoryScreenController::setAgentAsker({});
    EXPECT_FALSE(harness->findObject("storyCreateSheet")->property("visible").toBool());
    EXPECT_EQ(asked, QStringList{"Help me create a new character. Use the character-design playbook, ask me what you "
                                 "need, then make it with story_create.\n\nIdea: A retired lighthouse keeper"});
    expectNoWarnings();
}

TEST_F(StoryCreateSheetTest, TheOwnPictureIsUploadedAsACleanCopyAndGoesWithTheCreation) {
    auto chooser = std::make_shared<GivenChooser>();
    ImagePopup::setFileChooser(chooser);
    QImage photo(3000, 2000, QImage::Format_RGB32);
    photo.fill(QColor("#2A6F97"));
    photo.setText("Location", "48.1372,11.5755");
    const QString photoPath = dir.filePath("harbour.png");
    ASSERT_TRUE(photo.save(photoPath));
    model.route("POST", "/v1/chat/completions")
        .json(200, createCompletion(R"({"name": "Mara", "tagline": "Keeper of letters", "greeting": "Hello."})"));
    openSheet("character");
    EXPECT_EQ(text("storyCreatePictureLabel"), "Use your own picture");
    EXPECT_FALSE(visible("storyCreatePictureRemove"));

    // Cancelling the picker changes nothing.
    tap("storyCreatePicture");
    ASSERT_TRUE(until([&] { return chooser->requests.size() == 1; }));
    EXPECT_EQ(chooser->requests[0].kind, FileChoiceRequest::Kind::image);
    EXPECT_TRUE(maker()->picture().isEmpty());

    // A file that is no picture is refused before anything is sent.
    const QString notes = dir.filePath("notes.jpg");
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("plain words");
    }
    chooser->answer = notes;
    tap("storyCreatePicture");
    ASSERT_TRUE(until([&] { return maker()->toastSerial() == 1; }));
    EXPECT_EQ(maker()->toast(), "That picture could not be uploaded.");
    EXPECT_TRUE(maker()->picture().isEmpty());

    // A picture goes up as a copy within 1080 by 1920 without its metadata.
    chooser->answer = photoPath;
    tap("storyCreatePicture");
    ASSERT_TRUE(until([&] { return !maker()->picture().isEmpty() && !maker()->checkingPicture(); }))
        << maker()->toast().toStdString() << " " << chooser->requests.size() << " " << maker()->checkingPicture();
    harness->waitForRendering();
    EXPECT_EQ(text("storyCreatePictureLabel"), "Your picture \u00B7 change");
    // The chosen picture shows as a 24 px thumbnail cut to 6 px corners.
    EXPECT_TRUE(visible("storyCreatePictureThumb"));
    EXPECT_EQ(harness->property("storyCreatePictureThumb", "radius").toReal(), 6.0);
    EXPECT_EQ(harness->property("storyCreatePictureThumb", "width").toReal(), 24.0);
    EXPECT_TRUE(visible("storyCreatePictureRemove"));
    const QString stored = QUrl(maker()->picture()).toLocalFile();
    EXPECT_TRUE(stored.contains("story_images")) << maker()->picture().toStdString();
    QFile storedFile(stored);
    ASSERT_TRUE(storedFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = storedFile.readAll();
    QImage uploaded;
    ASSERT_TRUE(uploaded.loadFromData(bytes));
    EXPECT_EQ(uploaded.size(), QSize(1080, 720));
    EXPECT_TRUE(uploaded.textKeys().isEmpty());
    test::shootLightAndDark(*harness, "story-create-own-picture", &clock);

    // Removed and chosen again, then sent with the creation.
    tap("storyCreatePictureRemove");
    EXPECT_TRUE(maker()->picture().isEmpty());
    tap("storyCreatePicture");
    ASSERT_TRUE(until([&] { return !maker()->picture().isEmpty() && !maker()->checkingPicture(); }))
        << maker()->toast().toStdString() << " " << chooser->requests.size();
    const QString picture = maker()->picture();
    maker()->setDescription("A lighthouse keeper who answers every lost letter.");
    QSignalSpy created(maker(), &StoryCreateController::created);
    tap("storyCreateButton");
    ASSERT_TRUE(until([&] { return created.count() == 1; })) << maker()->toast().toStdString();
    const QString id = created.first().first().toMap().value("characterId").toString();
    const auto doc = run(platform::Platform::instance().documents().get(DocumentStore::doc("characters/" + id)));
    EXPECT_EQ(doc.data.value("picture"), picture);
    expectNoWarnings();
}

// The sheet's controls as a screen reader and the keys meet them: named buttons for the
// actions, and "Only me" and "Anyone" as a choice of two with the chosen one checked.
TEST_F(StoryCreateSheetTest, TheSheetsControlsAreNamedAndTheWhoCanPlayItChoiceIsChecked) {
    openSheet("character");
    harness->waitForRendering(200);
    QHash<QString, QAccessibleInterface *> controls;
    std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *node, int depth) {
        if (!node || depth > 64 || node->state().invisible)
            return;
        if ((node->role() == QAccessible::Button || node->role() == QAccessible::RadioButton) &&
            !node->text(QAccessible::Name).isEmpty())
            controls.insert(node->text(QAccessible::Name), node);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(harness->window()), 0);
    for (const char *name : {"Close", "Ideas from my journal", "Use your own picture", "Create and start talking",
                             "Or design it with your agent"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(controls.contains(name)) << QStringList(controls.keys()).join(", ").toStdString();
        EXPECT_EQ(controls[name]->role(), QAccessible::Button);
        EXPECT_TRUE(qobject_cast<QQuickItem *>(controls[name]->object())->activeFocusOnTab());
    }
    ASSERT_TRUE(controls.contains("Only me") && controls.contains("Anyone"));
    EXPECT_EQ(controls["Anyone"]->role(), QAccessible::RadioButton);
    EXPECT_TRUE(controls["Only me"]->state().checked);
    EXPECT_FALSE(controls["Anyone"]->state().checked);
    controls["Anyone"]->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(maker()->property("isPublic").toBool());
    EXPECT_TRUE(controls["Anyone"]->state().checked);
    expectNoWarnings();
}
