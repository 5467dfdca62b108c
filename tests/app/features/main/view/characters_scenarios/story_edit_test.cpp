// The creator's edit dialog on the embedded store and backend: what it loads, the exact
// keys a save sends for a character and for a scene, the visibility sent on its own,
// the refusals before anything is sent, and a deletion; the picture under the form; and,
// over a scripted backend, the question asked before an item naming real people is saved
// or made public.

#include "features/main/view/characters_scenarios/story_edit_controller.h"

#include "app/features/notifications/screen_fixture.h"
#include "core/api_client.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/document_store.h"
#include "widgets/dialogs/file_chooser.h"
#include "widgets/dialogs/image_popup.h"
#include "widgets/toast/qm_toast.h"

#include <QImage>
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
    // Stored without a truth value for "isPublic": the save sent the switch's visibility too.
    EXPECT_EQ(snap("scenarios/edit-s1").data.value("isPublic"), false);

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

    // Signed out, a scene is not saved at all: the scene's own failure, as an error.
    put("scenarios/edit-s2", {{"title", "Harbour"}, {"creatorId", uid + "_av1"}, {"isPublic", false}});
    StoryEditController signedOut;
    signedOut.open("scenario", "edit-s2");
    ASSERT_TRUE(until([&] { return signedOut.loaded(); }));
    run(platform::Platform::instance().auth().signOut());
    signedOut.setText("title", "Harbour at dusk");
    signedOut.save();
    ASSERT_TRUE(until([&] { return !signedOut.busy() && signedOut.toast() == "Failed to update scene"; }))
        << signedOut.toast().toStdString();
    EXPECT_EQ(signedOut.toastKind(), "error");
    EXPECT_EQ(snap("scenarios/edit-s2").data.value("title"), "Harbour");
}

TEST_F(StoryEditTest, TheDialogShowsTheFieldsAndSavesFromTheForm) {
    put("characters/edit-c2", {{"name", "Kai"}, {"traits", QVariantList{"calm"}}, {"creator_id", uid + "_av1"}});
    show("import QtQuick\nimport Quillmere\nItem {\n width: 720; height: 1000\n StoryEditDialog { }\n"
         " ToastHost { anchors.fill: parent }\n}",
         QSize(720, 1000));
    QStringList windowToasts;
    QStringList windowToastKinds;
    QObject toastWatch;
    QObject::connect(&QmToast::instance(), &QmToast::shown, &toastWatch, [&](QQuickItem *, const QVariantMap &entry) {
        windowToasts << entry.value("message").toString();
        windowToastKinds << entry.value("kind").toString();
    });
    QObject *dialog = harness->findObject("storyEditDialog");
    QMetaObject::invokeMethod(dialog, "openOn", Q_ARG(QVariant, "character"), Q_ARG(QVariant, "edit-c2"));
    ASSERT_TRUE(until([&] { return dialog->property("visible").toBool(); }));
    harness->waitForRendering();
    EXPECT_EQ(text("storyEditTitle"), "Edit Character");
    EXPECT_EQ(harness->property("storyEditText_name", "text").toString(), "Kai");
    EXPECT_EQ(shown("storyEditChip").size(), 1);
    // A character's picture is a 100 px circle with the add-a-person icon; the four
    // sections sit in their boxes; the delete button has its icon.
    EXPECT_EQ(harness->property("storyEditPicture", "width").toReal(), 100.0);
    EXPECT_EQ(harness->property("storyEditPicture", "radius").toReal(), 50.0);
    EXPECT_EQ(text("storyEditPictureIcon"), "\uf234");
    EXPECT_EQ(harness->findAll("storyEditSectionBox").size(), 4);
    EXPECT_TRUE(shown("storyEditSectionIcon").isEmpty());
    EXPECT_EQ(harness->findObject("storyEditDeleteIcon")->property("text").toString(), "\uf2ed");
    test::shootLightAndDark(*harness, "story-edit-character", &clock);
    harness->find("storyEditText_tagline")->setProperty("text", QString("Calm in storms"));
    harness->find("storyEditNew_traits")->setProperty("text", QString("Patient"));
    {
        // The traits are under the picture and the first texts: bring them into view.
        QQuickItem *add = harness->find("storyEditAdd_traits");
        QQuickItem *formView = harness->find("storyEditForm");
        auto *content = formView->property("contentItem").value<QQuickItem *>();
        formView->setProperty("contentY", add->mapToItem(content, QPointF(0, 0)).y() - 200);
        harness->waitForRendering();
    }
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
    // The dialog is gone: the window's toast tells the result.
    ASSERT_TRUE(until([&] { return !windowToasts.isEmpty(); }));
    EXPECT_EQ(windowToasts.last(), "Character updated successfully");
    const QVariantMap stored = snap("characters/edit-c2").data;
    EXPECT_EQ(stored.value("tagline"), "Calm in storms");
    EXPECT_EQ(stored.value("traits").toStringList(), QStringList({"calm", "Patient"}));
    // A character's fields carry no captions; a scene's themes say what belongs in them.
    EXPECT_TRUE(shown("storyEditCaption_traits").isEmpty());
    put("scenarios/edit-s2", {{"title", "Harbor"}, {"creatorId", uid + "_av1"}});
    QMetaObject::invokeMethod(dialog, "openOn", Q_ARG(QVariant, "scenario"), Q_ARG(QVariant, "edit-s2"));
    ASSERT_TRUE(until([&] { return harness->property("storyEditText_title", "text").toString() == "Harbor"; }));
    form->setProperty("contentY", 0);
    harness->waitForRendering();
    const auto captions = shown("storyEditCaption_themes");
    ASSERT_EQ(captions.size(), 1);
    EXPECT_EQ(captions.at(0)->property("text").toString(),
              "Single words that capture universal human experiences and emotions");
    EXPECT_TRUE(shown("storyEditCaption_description").isEmpty());
    // A scene's picture is a 120 px square with 12 px corners and the camera icon;
    // "Scene Details" carries its description icon.
    EXPECT_EQ(harness->property("storyEditPicture", "width").toReal(), 120.0);
    EXPECT_EQ(harness->property("storyEditPicture", "radius").toReal(), 12.0);
    EXPECT_EQ(text("storyEditPictureIcon"), "\uf030");
    EXPECT_EQ(shown("storyEditSectionIcon").size(), 1);
    test::shootLightAndDark(*harness, "story-edit-scene", &clock);
    // The saved scene closes the dialog and says so on the window's information toast
    // (its green background is not a red one).
    edit = dialog->property("controller").value<StoryEditController *>();
    harness->find("storyEditText_title")->setProperty("text", QString("Harbor at dusk"));
    const qsizetype before = windowToasts.size();
    edit->save();
    ASSERT_TRUE(until([&] { return windowToasts.size() > before; })) << edit->toast().toStdString();
    EXPECT_EQ(windowToasts.last(), "Scene updated successfully");
    EXPECT_EQ(windowToastKinds.last(), "info");
    EXPECT_FALSE(dialog->property("visible").toBool());
    EXPECT_EQ(snap("scenarios/edit-s2").data.value("title"), "Harbor at dusk");
    expectNoWarnings();
}

TEST_F(StoryEditTest, ThePictureActionsUploadAPictureThatTheSaveKeeps) {
    put("characters/edit-c3", {{"name", "Iris"}, {"creator_id", uid + "_av1"}});
    show("import QtQuick\nimport Quillmere\nItem {\n width: 720; height: 1000\n StoryEditDialog { }\n}",
         QSize(720, 1000));
    QObject *dialog = harness->findObject("storyEditDialog");
    QMetaObject::invokeMethod(dialog, "openOn", Q_ARG(QVariant, "character"), Q_ARG(QVariant, "edit-c3"));
    ASSERT_TRUE(until([&] { return dialog->property("visible").toBool(); }));
    harness->waitForRendering();
    auto *edit = dialog->property("controller").value<StoryEditController *>();
    EXPECT_TRUE(visible("storyPictureActions"));
    EXPECT_EQ(text("storyPictureUploadText"), "Your own picture");
    EXPECT_EQ(text("storyPictureDrawText"), "Draw a new one");
    EXPECT_EQ(harness->findObject("storyPictureActions")->property("entityId").toString(), "edit-c3");
    {
        // The pair stands centred under the picture, 4 apart on one line.
        QQuickItem *actions = harness->find("storyPictureActions");
        QQuickItem *upload = harness->find("storyPictureUpload");
        QQuickItem *draw = harness->find("storyPictureDraw");
        const QRectF a = actions->mapRectToScene(QRectF(0, 0, actions->width(), actions->height()));
        const QRectF u = upload->mapRectToScene(QRectF(0, 0, upload->width(), upload->height()));
        const QRectF d = draw->mapRectToScene(QRectF(0, 0, draw->width(), draw->height()));
        EXPECT_DOUBLE_EQ(u.top(), d.top());
        EXPECT_NEAR(d.left() - u.right(), 4, 0.5);
        EXPECT_NEAR((u.left() + d.right()) / 2, a.center().x(), 1);
    }
    EXPECT_TRUE(edit->picture().isEmpty());
    test::shootLightAndDark(*harness, "story-edit-picture-actions", &clock);

    // The embedded backend does not draw: the refusal reads as the dialog's toast.
    tap("storyPictureDraw");
    ASSERT_TRUE(until([&] { return harness->findObject("storyPictureConfirm")->property("visible").toBool(); }));
    tap("storyPictureConfirmDraw");
    const auto toastText = [&] { return harness->property("storyEditToast", "message").toString(); };
    ASSERT_TRUE(until([&] { return !toastText().isEmpty(); })) << harness->findObject("storyPictureActions")
                                                                      ->property("model")
                                                                      .value<QObject *>()
                                                                      ->property("toast")
                                                                      .toString()
                                                                      .toStdString();
    EXPECT_NE(toastText(), "Drawing a new picture \u2014 it appears in about a minute.");
    // The dialog's toast is the shared card of an information toast: its icon, its colours.
    const QVariantMap card = harness->findObject("storyEditToastCard")->property("entry").toMap();
    EXPECT_EQ(card.value("kind"), "info");
    EXPECT_EQ(card.value("message"), toastText());
    EXPECT_FALSE(card.value("icon").toString().isEmpty());

    // An own picture is uploaded and sent with the next save.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    const QString file = dir.filePath("iris.png");
    ASSERT_TRUE(image.save(file));
    // The upload goes to the embedded server over loopback: its 90 s limit must not
    // pass on the virtual clock while a busy machine answers.
    runWhileRealWorkGoesOn(edit->uploadPictureTask(file));
    ASSERT_FALSE(edit->picture().isEmpty()) << edit->toast().toStdString();
    EXPECT_FALSE(edit->checkingPicture());
    const QString address = edit->picture();
    EXPECT_NE(snap("characters/edit-c3").data.value("picture"), address);
    harness->waitForRendering();
    test::shootLightAndDark(*harness, "story-edit-picture", &clock);
    QSignalSpy saved(edit, &StoryEditController::saved);
    edit->save();
    ASSERT_TRUE(until([&] { return saved.count() == 1; })) << edit->toast().toStdString();
    const QVariantMap stored = snap("characters/edit-c3").data;
    EXPECT_EQ(stored.value("picture"), address);
    EXPECT_EQ(stored.value("name"), "Iris");

    // A file that cannot be uploaded is said, and the picture stays.
    StoryEditController other;
    other.load({{"name", "Iris"}, {"picture", address}});
    run(other.uploadPictureTask(dir.filePath("missing.png")));
    EXPECT_EQ(other.picture(), address);
    EXPECT_FALSE(other.toast().isEmpty());
    expectNoWarnings();
}

namespace {

// The edit dialog over a scripted backend that finds real people in the item.
class StoryEditPeopleTest : public test::CompanionScreenTest {
protected:
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(DocumentStore::doc(path), data));
    }
    StoryEditController *openDialog(const QString &kind, const QString &id) {
        show("import QtQuick\nimport Quillmere\nItem {\n width: 720; height: 1000\n StoryEditDialog { }\n}",
             QSize(720, 1000));
        QObject *dialog = harness->findObject("storyEditDialog");
        QMetaObject::invokeMethod(dialog, "openOn", Q_ARG(QVariant, kind), Q_ARG(QVariant, id));
        if (!until([&] { return dialog->property("visible").toBool(); }))
            return nullptr;
        harness->waitForRendering();
        return dialog->property("controller").value<StoryEditController *>();
    }
    bool dialogShown() const { return harness->findObject("storyEditDialog")->property("visible").toBool(); }
    bool asked() const {
        QObject *o = harness->findObject("storyPeopleDialog");
        return o && o->property("visible").toBool();
    }
    static QVariantMap saveRefusal() {
        return {{"detail", QVariantMap{{"error", "names_real_people"}, {"people", QStringList{"Ana"}}}}};
    }
    static QVariantMap publicRefusal() {
        return {{"detail", QVariantMap{{"reason", "names_real_people"}, {"people", QStringList{"Ana", "Ben"}}}}};
    }
    QList<QVariant> sent(const QString &path, const char *key) {
        QList<QVariant> out;
        for (const auto &r : server.requestsTo(path))
            out << r.jsonMap().value(QString::fromLatin1(key));
        return out;
    }
};

} // namespace

TEST_F(StoryEditPeopleTest, ASaveNamingPeopleIsSavedAgainOnlyOnceConfirmed) {
    put("characters/p1", {{"name", "Mara"}, {"creator_id", uid + "_av1"}, {"isPublic", true}});
    const QString path = "/story/character/p1";
    server.route("PATCH", path).json(409, saveRefusal()).json(409, saveRefusal()).json(200, QVariantMap{});
    StoryEditController *edit = openDialog("character", "p1");
    ASSERT_NE(edit, nullptr);

    // "Edit them out": nothing more is sent and the dialog stays as typed.
    edit->setText("backstory", "Grew up next door to Ana.");
    edit->save();
    ASSERT_TRUE(until([&] { return asked(); }));
    harness->waitForRendering();
    EXPECT_EQ(text("storyPeopleTitle"), "This names Ana");
    test::shootLightAndDark(*harness, "story-edit-people", &clock);
    tap("storyPeopleKeep");
    ASSERT_TRUE(until([&] { return !edit->busy(); }));
    EXPECT_EQ(sent(path, "confirm_people"), QList<QVariant>({false}));
    EXPECT_TRUE(dialogShown());
    EXPECT_EQ(edit->savedFields().value("backstory"), "Grew up next door to Ana.");
    EXPECT_TRUE(server.requestsTo("/character/p1/visibility").isEmpty());

    // "Save anyway": sent again with the confirmation, and the dialog closes.
    edit->save();
    ASSERT_TRUE(until([&] { return asked(); }));
    tap("storyPeopleGo");
    ASSERT_TRUE(until([&] { return !dialogShown(); })) << edit->toast().toStdString();
    EXPECT_EQ(sent(path, "confirm_people"), QList<QVariant>({false, false, true}));
    EXPECT_EQ(sent(path, "fields").last().toMap().value("backstory"), "Grew up next door to Ana.");
    EXPECT_EQ(edit->toast(), "Character updated successfully");
    expectNoWarnings();
}

TEST_F(StoryEditPeopleTest, MakingItPublicAsksAndANoKeepsItPrivate) {
    struct Case {
        const char *name;
        bool publish;               // the person's answer
        QList<QVariant> visibility; // the is_public values sent
        bool nowPublic;
        bool closes;
    };
    const Case cases[] = {
        // Kept private after the question: the fields are saved and the dialog closes with
        // its success, the item private.
        {"kept private", false, {true, false}, false, true},
        {"published anyway", true, {true, true}, true, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString id = QString("s%1").arg(++n);
        put("scenarios/" + id, {{"title", "Harbour"}, {"creatorId", uid + "_av1"}, {"isPublic", false}});
        server.clearRoutes();
        server.clearRequests();
        server.route("PATCH", "/story/scenario/" + id).json(200, QVariantMap{});
        server.route("PUT", "/scenario/" + id + "/visibility")
            .json(409, publicRefusal())
            .json(200, QVariantMap{{"ok", true}});
        StoryEditController *edit = openDialog("scenario", id);
        ASSERT_NE(edit, nullptr) << c.name;
        edit->setPublic(true);
        edit->save();
        ASSERT_TRUE(until([&] { return asked(); })) << c.name;
        EXPECT_EQ(text("storyPeopleTitle"), "This names Ana and Ben") << c.name;
        tap(c.publish ? "storyPeopleGo" : "storyPeopleKeep");
        ASSERT_TRUE(until([&] { return !edit->busy(); })) << c.name;
        EXPECT_EQ(sent("/scenario/" + id + "/visibility", "is_public"), c.visibility) << c.name;
        EXPECT_EQ(sent("/scenario/" + id + "/visibility", "confirm_people").last(), c.publish) << c.name;
        EXPECT_EQ(edit->isPublic(), c.nowPublic) << c.name;
        EXPECT_EQ(!dialogShown(), c.closes) << c.name;
        EXPECT_EQ(edit->toast(), "Scene updated successfully") << c.name;
    }
    expectNoWarnings();
}

namespace {
// A picker that fails as a missing file portal would.
class FailingChooser : public FileChooser {
public:
    QCoro::Task<std::optional<QString>> choose(FileChoiceRequest) override {
        throw std::runtime_error("no file chooser portal");
        co_return std::nullopt;
    }
};
} // namespace

TEST_F(StoryEditTest, ARedrawAnsweredAfterTheEditorClosedStillSaysWhatBecameOfIt) {
    put("characters/edit-c4", {{"name", "Wren"}, {"creator_id", uid + "_av1"}});
    show("import QtQuick\nimport Quillmere\n"
         "ToastHost { width: 720; height: 1000\n StoryEditDialog { } }",
         QSize(720, 1000));
    QObject *dialog = harness->findObject("storyEditDialog");
    QMetaObject::invokeMethod(dialog, "openOn", Q_ARG(QVariant, "character"), Q_ARG(QVariant, "edit-c4"));
    ASSERT_TRUE(until([&] { return dialog->property("visible").toBool(); }));
    harness->waitForRendering();
    tap("storyPictureDraw");
    ASSERT_TRUE(until([&] { return harness->findObject("storyPictureConfirm")->property("visible").toBool(); }));
    tap("storyPictureConfirmDraw");
    // The person closes the editor before the backend answers.
    QMetaObject::invokeMethod(dialog, "close");
    auto *model = harness->findObject("storyPictureActions")->property("model").value<QObject *>();
    ASSERT_TRUE(until([&] { return !model->property("starting").toBool(); }));
    // The window's toast carries the answer; the closed editor's own toast stays empty.
    const auto windowToast = [&] { return harness->property("toastOverlay", "entry").toMap(); };
    ASSERT_TRUE(until([&] { return !windowToast().value("message").toString().isEmpty(); }));
    EXPECT_EQ(windowToast().value("message").toString(), model->property("toast").toString());
    EXPECT_EQ(windowToast().value("kind"), "info");
    EXPECT_TRUE(harness->property("storyEditToast", "message").toString().isEmpty());
    expectNoWarnings();
}

TEST_F(StoryEditTest, APickerThatFailsSaysSoAndLeavesThePicture) {
    put("characters/edit-c4",
        {{"name", "Oren"}, {"picture", "https://example.invalid/p.png"}, {"creator_id", uid + "_av1"}});
    ImagePopup::setFileChooser(std::make_shared<FailingChooser>());
    show("import QtQuick\nimport Quillmere\nItem {\n width: 720; height: 1000\n StoryEditDialog { }\n}",
         QSize(720, 1000));
    QObject *dialog = harness->findObject("storyEditDialog");
    QMetaObject::invokeMethod(dialog, "openOn", Q_ARG(QVariant, "character"), Q_ARG(QVariant, "edit-c4"));
    ASSERT_TRUE(until([&] { return dialog->property("visible").toBool(); }));
    auto *edit = dialog->property("controller").value<StoryEditController *>();
    const QString before = edit->picture();
    tap("storyPictureUpload");
    ASSERT_TRUE(until([&] { return !edit->toast().isEmpty(); }));
    EXPECT_EQ(edit->toast(), "Error picking image: no file chooser portal");
    EXPECT_EQ(edit->picture(), before);
    // A tap on the picture itself opens the picker as well.
    const int serial = edit->toastSerial();
    tap("storyEditPictureTap");
    ASSERT_TRUE(until([&] { return edit->toastSerial() > serial; }));
    EXPECT_EQ(edit->toast(), "Error picking image: no file chooser portal");
    ImagePopup::setFileChooser(nullptr);
}
