// The creator's edit dialog on the embedded store and backend: what it loads, the exact
// keys a save sends for a character and for a scene, the visibility sent on its own,
// the refusals before anything is sent, and a deletion.

#include "features/main/view/characters_scenarios/story_edit_controller.h"

#include "app/features/notifications/screen_fixture.h"
#include "core/api_client.h"
#include "platform/backend/embedded_backend.h"
#include "platform/documents/document_store.h"

#include <QSignalSpy>

using namespace qm;
using platform::DocumentStore;

namespace {

class StoryEditTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        CompanionScreenTest::SetUp();
        platform::EmbeddedBackendOptions options;
        options.modelFile = dir.filePath("model.json");
        options.contextFile = dir.filePath("context.md");
        options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        backend = std::make_unique<platform::EmbeddedBackend>(options);
        qputenv(ApiClient::kBaseUrlEnvVar, backend->baseUrl().toUtf8());
    }
    void TearDown() override {
        backend.reset();
        CompanionScreenTest::TearDown();
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(DocumentStore::doc(path), data));
    }
    platform::DocumentSnapshot snap(const QString &path) {
        return run(platform::Platform::instance().documents().get(DocumentStore::doc(path)));
    }
    static QVariantMap fieldOf(const StoryEditController &c, const QString &key) {
        for (const QVariant &f : c.fields())
            if (f.toMap().value("key") == key)
                return f.toMap();
        return {};
    }
    std::unique_ptr<platform::EmbeddedBackend> backend;
};

} // namespace

TEST_F(StoryEditTest, ACharacterSavesItsTwelveKeysAsTypedAndItsVisibilityApart) {
    put("characters/edit-c1", {{"name", "Nova"},
                               {"greeting", "Hello, traveller."},
                               {"traits", QVariantList{"kind", 3}},
                               {"creator_id", uid + "_av1"},
                               {"isPublic", false},
                               {"picture", "nova.png"}});
    StoryEditController edit;
    edit.open("character", "edit-c1");
    ASSERT_TRUE(until([&] { return edit.loaded(); }));
    EXPECT_EQ(edit.title(), "Edit Character");
    EXPECT_EQ(fieldOf(edit, "ai_message").value("text"), "Hello, traveller.");
    EXPECT_EQ(fieldOf(edit, "traits").value("items").toStringList(), QStringList({"kind", "3"}));
    EXPECT_EQ(fieldOf(edit, "name").value("required"), true);
    EXPECT_EQ(edit.fields().size(), 12);

    edit.setText("name", "  Nova Star ");
    edit.addItem("traits", "  brave ");
    edit.addItem("traits", "   ");
    edit.removeItem("traits", 1);
    const QVariantMap fields = edit.savedFields();
    QStringList keys = fields.keys();
    QStringList expected = StoryEditController::characterKeys();
    keys.sort();
    expected.sort();
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(fields.value("name"), "  Nova Star ");
    EXPECT_EQ(fields.value("traits").toStringList(), QStringList({"kind", "brave"}));

    QSignalSpy saved(&edit, &StoryEditController::saved);
    edit.save();
    ASSERT_TRUE(until([&] { return saved.count() == 1; })) << edit.toast().toStdString();
    EXPECT_EQ(edit.toast(), "Character updated successfully");
    QVariantMap stored = snap("characters/edit-c1").data;
    EXPECT_EQ(stored.value("name"), "  Nova Star ");
    EXPECT_EQ(stored.value("picture"), "nova.png");
    EXPECT_EQ(stored.value("greeting"), "Hello, traveller.");
    EXPECT_EQ(stored.value("isPublic"), false);

    edit.setPublic(true);
    EXPECT_EQ(edit.visibilityText(), "Public - Visible to all users");
    edit.save();
    ASSERT_TRUE(until([&] { return saved.count() == 2; })) << edit.toast().toStdString();
    EXPECT_EQ(snap("characters/edit-c1").data.value("isPublic"), true);

    edit.setText("name", "");
    edit.save();
    EXPECT_EQ(edit.toast(), "Please enter a character name");
    EXPECT_FALSE(edit.busy());
}

TEST_F(StoryEditTest, ASceneTrimsItsFifteenKeysAndCanBeDeleted) {
    put("scenarios/edit-s1",
        {{"description", "A market."}, {"world_building", QVariantList{"lanterns"}}, {"creatorId", uid + "_av1"}});
    StoryEditController edit;
    edit.open("scenario", "edit-s1");
    ASSERT_TRUE(until([&] { return edit.loaded(); }));
    EXPECT_EQ(edit.title(), "Edit Scene");
    EXPECT_EQ(fieldOf(edit, "title").value("text"), "Untitled Scenario");
    EXPECT_TRUE(fieldOf(edit, "world_building").isEmpty()); // carried, not shown
    edit.setText("title", "  Night Market  ");
    edit.addItem("themes", " Courage ");
    const QVariantMap fields = edit.savedFields();
    EXPECT_EQ(fields.size(), 15);
    EXPECT_EQ(fields.value("title"), "Night Market");
    EXPECT_EQ(fields.value("themes").toStringList(), QStringList({"courage"}));
    EXPECT_EQ(fields.value("world_building").toStringList(), QStringList({"lanterns"}));
    EXPECT_FALSE(fields.contains("isPublic"));

    QSignalSpy saved(&edit, &StoryEditController::saved);
    edit.save();
    ASSERT_TRUE(until([&] { return saved.count() == 1; })) << edit.toast().toStdString();
    EXPECT_EQ(snap("scenarios/edit-s1").data.value("title"), "Night Market");

    edit.setText("title", "   ");
    edit.save();
    EXPECT_EQ(edit.toast(), "Scene title cannot be empty");

    QSignalSpy deleted(&edit, &StoryEditController::deleted);
    edit.remove();
    ASSERT_TRUE(until([&] { return deleted.count() == 1; })) << edit.toast().toStdString();
    EXPECT_EQ(edit.toast(), "Scene deleted successfully");
    EXPECT_FALSE(snap("scenarios/edit-s1").exists);

    StoryEditController missing;
    QSignalSpy failed(&missing, &StoryEditController::loadFailed);
    missing.open("character", "edit-none");
    ASSERT_TRUE(until([&] { return failed.count() == 1; }));
    EXPECT_EQ(missing.toast(), "Failed to load character data");
}

TEST_F(StoryEditTest, TheDialogShowsTheFieldsAndSavesFromTheForm) {
    put("characters/edit-c2", {{"name", "Kai"}, {"traits", QVariantList{"calm"}}, {"creator_id", uid + "_av1"}});
    show("import QtQuick\nimport Quillmere\nItem {\n width: 720; height: 1000\n StoryEditDialog { }\n}",
         QSize(720, 1000));
    QObject *dialog = harness->findObject("storyEditDialog");
    QMetaObject::invokeMethod(dialog, "openOn", Q_ARG(QVariant, "character"), Q_ARG(QVariant, "edit-c2"));
    ASSERT_TRUE(until([&] { return dialog->property("visible").toBool(); }));
    harness->waitForRendering();
    EXPECT_EQ(text("storyEditTitle"), "Edit Character");
    EXPECT_EQ(harness->property("storyEditText_name", "text").toString(), "Kai");
    EXPECT_EQ(shown("storyEditChip").size(), 1);
    test::shootLightAndDark(*harness, "story-edit-character", &clock);
    harness->find("storyEditText_tagline")->setProperty("text", QString("Calm in storms"));
    harness->find("storyEditNew_traits")->setProperty("text", QString("Patient"));
    tap("storyEditAdd_traits");
    ASSERT_TRUE(until([&] { return shown("storyEditChip").size() == 2; }));
    // The buttons are at the end of the form.
    QQuickItem *save = harness->find("storyEditSave");
    QQuickItem *form = harness->find("storyEditForm");
    form->setProperty("contentY", form->property("contentHeight").toReal() - form->height());
    harness->waitForRendering();
    tap(save);
    auto *edit = dialog->property("controller").value<StoryEditController *>();
    ASSERT_TRUE(until([&] { return !dialog->property("visible").toBool(); })) << edit->toast().toStdString();
    EXPECT_EQ(edit->toast(), "Character updated successfully");
    const QVariantMap stored = snap("characters/edit-c2").data;
    EXPECT_EQ(stored.value("tagline"), "Calm in storms");
    EXPECT_EQ(stored.value("traits").toStringList(), QStringList({"calm", "Patient"}));
    expectNoWarnings();
}
