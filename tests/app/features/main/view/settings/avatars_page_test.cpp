// "My Avatars" as the person sees it, on the embedded store with a scripted main
// backend: the empty page, an avatar made from a picture file (checked name, a
// 512-pixel JPEG, both copies, made current), its tile, and the editor's save (a
// rename and both copies in one batch) and its refusals.
#include "features/main/view/settings/avatars/avatar_create_controller.h"
#include "features/main/view/settings/avatars/avatar_editor_controller.h"
#include "features/main/view/settings/avatars/avatars_controller.h"

#include "app/features/notifications/screen_fixture.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/storage/object_storage.h"
#include "support/picture_checks.h"
#include "widgets/dialogs/file_chooser.h"
#include "widgets/toast/qm_toast.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace qm;
using platform::DocumentStore;

namespace {

class AvatarsPageTest : public test::CompanionScreenTest {
protected:
    void TearDown() override {
        harness.reset();
        CompanionScreenTest::TearDown();
    }
    platform::DocumentSnapshot snapshot(const QString &path) {
        return run(platform::Platform::instance().documents().get(DocumentStore::doc(path)));
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(DocumentStore::doc(path), data));
    }
    QString pictureFile(QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor("#7C3AED"));
        const QString path = dir.filePath("nova.png");
        EXPECT_TRUE(image.save(path));
        return path;
    }
    void showPage() {
        show("import QtQuick\nimport Quillmere\nAvatarsView { width: 900; height: 700 }", QSize(900, 700));
        ASSERT_TRUE(until([&] { return !page()->isLoading(); }));
    }
    AvatarsController *page() const {
        return harness->rootObject()->property("controller").value<AvatarsController *>();
    }
    AvatarCreateController *creator() const {
        return harness->findObject("createAvatarDialog")->property("controller").value<AvatarCreateController *>();
    }
};

// The system's file picker, answered with one file; it keeps what it was asked.
class GivenFile : public FileChooser {
public:
    explicit GivenFile(QString path) : m_path(std::move(path)) {}
    QCoro::Task<std::optional<QString>> choose(FileChoiceRequest request) override {
        asked.append(request);
        const QString path = m_path;
        co_return path;
    }
    QList<FileChoiceRequest> asked;

private:
    QString m_path;
};

// A file picker that cannot open.
class BrokenChooser : public FileChooser {
public:
    QCoro::Task<std::optional<QString>> choose(FileChoiceRequest) override {
        throw std::runtime_error("The file dialog could not open.");
        co_return std::nullopt;
    }
};

} // namespace

TEST_F(AvatarsPageTest, APickerThatFailsIsToldAndThePhotoChosenBeforeStays) {
    showPage();
    const QString file = pictureFile({300, 300});
    harness->click("avatarsAdd");
    ASSERT_TRUE(until([&] { return visible("createAvatarPicture"); }));
    creator()->choosePicture(file);
    ScopedService<FileChooser> installed(std::make_shared<BrokenChooser>());
    harness->click("createAvatarPicture");
    ASSERT_TRUE(until([&] { return !creator()->lastToast().isEmpty(); }));
    EXPECT_EQ(creator()->lastToast(), "Error picking image: The file dialog could not open.");
    EXPECT_EQ(creator()->selectedImage(), file);
    EXPECT_TRUE(harness->findObject("createAvatarDialog")->property("opened").toBool());
    creator()->setDescription("A night-sky painter who speaks softly and answers every letter by hand, even the ones "
                              "that arrive years late, and keeps a lantern lit for the next.");
    test::shootLightAndDark(*harness, "create-avatar-dialog", &clock);
    expectNoWarnings();
}

TEST_F(AvatarsPageTest, ThePictureCircleOpensTheFilePickerAtOnceAndTheDialogKeepsThePickedFile) {
    showPage();
    const QString file = pictureFile({300, 300});
    auto picker = std::make_shared<GivenFile>(file);
    ScopedService<FileChooser> installed(picker);
    harness->click("avatarsAdd");
    ASSERT_TRUE(until([&] { return visible("createAvatarPicture"); }));
    creator()->setName("Nova");
    harness->click("createAvatarPicture");
    ASSERT_TRUE(until([&] { return creator()->selectedImage() == file; })) << creator()->selectedImage().toStdString();
    ASSERT_EQ(picker->asked.size(), 1);
    EXPECT_EQ(picker->asked.first().kind, FileChoiceRequest::Kind::image);
    ASSERT_TRUE(picker->asked.first().place);
    EXPECT_EQ(picker->asked.first().place->window(), harness->window());
    // The dialog stays open over the page with what was typed.
    EXPECT_TRUE(harness->findObject("createAvatarDialog")->property("opened").toBool());
    EXPECT_EQ(creator()->name(), "Nova");
    EXPECT_TRUE(creator()->shownPicture().contains("nova.png")) << creator()->shownPicture().toStdString();
    expectNoWarnings();
}

TEST_F(AvatarsPageTest, NovaMadeFromAPictureIsStoredTwiceListedAndCurrent) {
    server.route("GET", "/avatars/check-availability/Nova")
        .json(200, QVariantMap{{"available", true}, {"message", "The name is yours."}, {"name", "Nova"}});
    server.route("GET", "/avatars/check-availability/Taken")
        .json(200, QVariantMap{{"available", false}, {"message", "That name is taken. Try another one."}});
    put("users/" + uid, {{"profile", QVariantMap{{"full_name", "Ada Lovelace"}}}});
    showPage();
    EXPECT_TRUE(visible("avatarsEmpty"));
    EXPECT_EQ(text("avatarsEmptyTitle"), "No avatars created yet");
    test::shootLightAndDark(*harness, "avatars-empty", &clock);

    AvatarCreateController *dialog = creator();
    dialog->reset();
    // A grey "Create Avatar" says why.
    EXPECT_EQ(dialog->createHint(), "Enter a name for your avatar.");
    // Only the answer for the last text counts, 600 ms after the last keystroke.
    dialog->setName("Taken");
    clock.advance(300);
    dialog->setName("Nova");
    clock.advance(599);
    EXPECT_FALSE(dialog->isCheckingName());
    clock.advance(1);
    ASSERT_TRUE(until([&] { return dialog->isNameAvailable(); }));
    EXPECT_EQ(dialog->nameMessage(), "The name is yours.");
    EXPECT_TRUE(server.requestsTo("/avatars/check-availability/Taken").isEmpty());
    EXPECT_FALSE(dialog->canCreate()); // no picture yet
    EXPECT_EQ(dialog->createHint(), "Choose a picture: tap the circle above.");

    dialog->choosePicture(pictureFile({2000, 1000}));
    dialog->setDescription("  violet light ");
    ASSERT_TRUE(dialog->canCreate());
    EXPECT_EQ(dialog->createHint(), "");
    dialog->create();
    ASSERT_TRUE(until([&] { return page()->entries().size() == 1 && !dialog->isCreating(); }, 20000))
        << dialog->lastToast().toStdString();
    EXPECT_EQ(dialog->lastToast(), "Avatar 'Nova' created successfully!");

    const QString aid = page()->entries().first().value("id").toString();
    EXPECT_EQ(aid.size(), 32);
    EXPECT_EQ(page()->currentAvatarId(), aid);
    const auto own = snapshot("users/" + uid + "/avatars/" + aid);
    const auto shared = snapshot("avatars/" + aid);
    EXPECT_EQ(own.data.value("name").toString(), "Nova");
    EXPECT_EQ(own.data.value("description").toString(), "violet light");
    EXPECT_FALSE(own.data.contains("creator"));
    EXPECT_EQ(shared.data.value("creator").toMap().value("name").toString(), "Ada Lovelace");
    EXPECT_EQ(snapshot("users/" + uid).data.value("currentAvatar").toMap().value("id").toString(), aid);

    // The stored picture is a 512 by 256 JPEG.
    auto &storage = platform::Platform::instance().storage();
    const platform::ListResult stored = run(storage.list("avatars/" + uid));
    ASSERT_EQ(stored.items.size(), 1);
    const QByteArray bytes = run(storage.getData(stored.items.first()));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size(), QSize(512, 256));

    ASSERT_TRUE(until([&] { return visible("avatarTile_" + aid) && visible("avatarCurrentBadge"); }));
    EXPECT_EQ(text("avatarTileName"), "Nova");
    until([] { return false; }, 300); // the current marks come in over 200 ms
    test::shootLightAndDark(*harness, "avatars-list", &clock);
    expectNoWarnings();
}

// The picture chosen in the create dialog shows in its circle at once, cut round; the
// red badge takes it away again.
TEST_F(AvatarsPageTest, ThePickedPictureShowsInTheCircleAtOnceCutRound) {
    showPage();
    harness->click("avatarsAdd");
    ASSERT_TRUE(until([&] { return visible("createAvatarPicture"); }));
    QQuickItem *circle = harness->find("createAvatarPicture");
    const auto at = [&](QPointF where) {
        harness->waitForRendering(200);
        return harness->grab().pixelColor(circle->mapToScene(where).toPoint());
    };
    const QPointF middle(circle->width() / 2, circle->height() / 2);
    // The corner of the circle's square, outside the disc (the badges sit at the others).
    const QPointF corner(6, circle->height() - 6);
    const QColor empty = at(middle);
    const QColor beside = at(corner);
    creator()->choosePicture(pictureFile({300, 200}));
    ASSERT_TRUE(until([&] { return at(middle) == QColor("#7C3AED"); }, 3000)) << at(middle).name().toStdString();
    EXPECT_EQ(at(corner), beside);
    test::shootLightAndDark(*harness, "create-avatar-picked", &clock);
    harness->click("createAvatarClearPicture");
    ASSERT_TRUE(until([&] { return at(middle) == empty; }, 3000)) << at(middle).name().toStdString();
    expectNoWarnings();
}

// Each tile draws its picture (or the person icon when it has none) and its name, and
// only the current avatar's tile is checked: before a tap, after it, and after a new
// avatar was made (which becomes the current one).
TEST_F(AvatarsPageTest, EachTileDrawsItsPictureAndNameAndOnlyTheCurrentOneIsChecked) {
    server.route("GET", "/avatars/check-availability/Wren")
        .json(200, QVariantMap{{"available", true}, {"name", "Wren"}});
    const auto pictureOf = [&](const QString &name, const char *colour) {
        QImage image(QSize(120, 80), QImage::Format_RGB32);
        image.fill(QColor(colour));
        const QString path = dir.filePath(name + ".png");
        EXPECT_TRUE(image.save(path));
        return QUrl::fromLocalFile(path).toString();
    };
    const QDateTime made = clock.now();
    const struct {
        const char *id;
        const char *name;
        QString picture;
    } avatars[] = {{"a1", "Nova", pictureOf("nova", "#7C3AED")},
                   {"a2", "Orion", pictureOf("orion", "#0EA5E9")},
                   {"a3", "Lyra", QString()}};
    for (int i = 0; i < 3; ++i) {
        const QVariantMap doc{{"id", avatars[i].id},
                              {"name", avatars[i].name},
                              {"imageUrl", avatars[i].picture},
                              {"createdAt", made.addSecs(i)},
                              {"userId", uid}};
        put("users/" + uid + "/avatars/" + avatars[i].id, doc);
        put(QStringLiteral("avatars/") + avatars[i].id, doc);
    }
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "a1"}, {"name", "Nova"}}}});
    showPage();
    ASSERT_EQ(page()->entries().size(), 3);
    const auto tile = [&](const QString &id) { return harness->find("avatarTile_" + id); };
    const auto child = [&](const QString &id, const char *name) {
        return tile(id)->findChild<QQuickItem *>(QString::fromLatin1(name));
    };
    const auto colourAt = [&](const QString &id) {
        QQuickItem *face = child(id, "avatarTileFace");
        return harness->grab().pixelColor(face->mapToScene(QPointF(face->width() / 2, face->height() / 2)).toPoint());
    };
    // The current marks come and go over 200 ms.
    const auto checked = [&] {
        until([] { return false; }, 300);
        QStringList ids;
        for (const QVariantMap &entry : page()->entries()) {
            const QString id = entry.value("id").toString();
            QQuickItem *badge = child(id, "avatarCurrentBadge");
            if (badge && test::QmlHarness::isEffectivelyVisible(badge) && badge->opacity() > 0.5)
                ids << id;
        }
        return ids;
    };
    ASSERT_TRUE(until([&] { return colourAt("a1") == QColor("#7C3AED") && colourAt("a2") == QColor("#0EA5E9"); }, 3000))
        << colourAt("a1").name().toStdString() << " " << colourAt("a2").name().toStdString();
    EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(child("a3", "avatarTileNoPicture")));
    EXPECT_FALSE(test::QmlHarness::isEffectivelyVisible(child("a1", "avatarTileNoPicture")));
    for (const auto &avatar : avatars)
        EXPECT_EQ(textOf(child(avatar.id, "avatarTileName")), avatar.name);
    EXPECT_EQ(checked(), QStringList{"a1"});
    test::shootLightAndDark(*harness, "avatars-tiles", &clock);

    tap(tile("a2"));
    ASSERT_TRUE(until([&] { return page()->lastToast() == "Avatar selected successfully"; }));
    EXPECT_EQ(checked(), QStringList{"a2"});

    // A new avatar: listed with its picture, current, and the only one checked.
    harness->click("avatarsAdd");
    ASSERT_TRUE(until([&] { return visible("createAvatarPicture"); }));
    AvatarCreateController *dialog = creator();
    dialog->setName("Wren");
    clock.advance(600);
    ASSERT_TRUE(until([&] { return dialog->isNameAvailable(); }));
    dialog->choosePicture(pictureFile({300, 300}));
    dialog->create();
    ASSERT_TRUE(until([&] { return !harness->findObject("createAvatarDialog")->property("visible").toBool(); }, 20000))
        << dialog->lastToast().toStdString();
    ASSERT_EQ(page()->entries().size(), 4);
    QString wren;
    for (const QVariantMap &entry : page()->entries())
        if (entry.value("name") == "Wren")
            wren = entry.value("id").toString();
    ASSERT_FALSE(wren.isEmpty());
    EXPECT_EQ(page()->currentAvatarId(), wren);
    EXPECT_EQ(checked(), QStringList{wren});
    EXPECT_EQ(textOf(child(wren, "avatarTileName")), "Wren");
    // The stored JPEG is a little off the drawn colour.
    ASSERT_TRUE(
        until([&] { return !test::QmlHarness::isEffectivelyVisible(child(wren, "avatarTileNoPicture")); }, 3000));
    const QColor face = colourAt(wren);
    EXPECT_LT(std::abs(face.red() - 0x7C) + std::abs(face.green() - 0x3A) + std::abs(face.blue() - 0xED), 24)
        << face.name().toStdString();
    test::shootLightAndDark(*harness, "avatars-after-create", &clock);
    expectNoWarnings();
}

TEST_F(AvatarsPageTest, TheEditorRenamesAndSavesBothCopiesOrNeitherWhenTheRenameIsRefused) {
    put("users/" + uid + "/avatars/a1",
        {{"id", "a1"}, {"name", "Nova"}, {"description", "old"}, {"createdAt", clock.now()}, {"userId", uid}});
    put("avatars/a1", {{"id", "a1"}, {"name", "Nova"}, {"description", "old"}, {"userId", uid}});
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "a1"}, {"name", "Nova"}}}});
    showPage();
    ASSERT_EQ(page()->entries().size(), 1);
    page()->openAvatarDetailScreen(0);
    ASSERT_TRUE(until([&] { return visible("avatarDetailScreen"); }));
    auto *editor = harness->rootObject()
                       ->findChild<QObject *>("avatarDetailScreen")
                       ->property("controller")
                       .value<AvatarEditorController *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(text("avatarEditorTitle"), "Nova");

    // A refused rename stores nothing.
    server.route("POST", "/avatars/rename").json(409, QVariantMap{{"detail", "That name is taken. Try another one."}});
    editor->setName("Orion");
    editor->setDescription("  new words ");
    editor->save();
    ASSERT_TRUE(until([&] { return !editor->isSaving() && !editor->lastToast().isEmpty(); }));
    EXPECT_EQ(editor->lastToast(), "Error saving: Exception: That name is taken. Try another one.");
    EXPECT_EQ(snapshot("avatars/a1").data.value("description").toString(), "old");
    // A refusal that is not JSON tells what the reader found, not the body; JSON without a
    // "detail" gets the screen's own words.
    struct Refusal {
        QByteArray body;
        QString toast;
    };
    const Refusal refusals[] = {
        {"<html>Bad gateway</html>", "Error saving: The answer is not JSON: illegal number (at character 1)"},
        {"{\"error\": \"busy\"}", "Error saving: Exception: Could not update display name"},
    };
    for (const Refusal &r : refusals) {
        server.route("POST", "/avatars/rename").respond(502, r.body, {{"Content-Type", "text/html"}});
        editor->save();
        ASSERT_TRUE(until([&] { return !editor->isSaving() && editor->lastToast() == r.toast; }))
            << editor->lastToast().toStdString();
        EXPECT_EQ(snapshot("avatars/a1").data.value("description").toString(), "old");
    }

    // Accepted: the stored name comes back, both copies and the pointer follow.
    server.route("POST", "/avatars/rename")
        .json(200, QVariantMap{{"avatar", QVariantMap{{"id", "a1"}, {"name", "Orion"}}}});
    editor->setCreativeBrief(QString(7100, QChar('b')));
    EXPECT_EQ(editor->creativeBrief().size(), 7000);
    editor->pickPicture(pictureFile({300, 600}));
    editor->save();
    ASSERT_TRUE(
        until([&] { return !visible("avatarDetailScreen") || editor->lastToast() == "Avatar updated successfully!"; }));
    const QVariantMap body = server.requestsTo("/avatars/rename").last().jsonMap();
    EXPECT_EQ(body, (QVariantMap{{"avatar_id", "a1"}, {"name", "Orion"}}));
    const auto own = snapshot("users/" + uid + "/avatars/a1").data;
    const auto shared = snapshot("avatars/a1").data;
    EXPECT_EQ(own.value("description").toString(), "new words");
    EXPECT_EQ(shared.value("description").toString(), "new words");
    EXPECT_EQ(shared.value("creative_brief").toString().size(), 7000);
    EXPECT_FALSE(shared.value("imageUrl").toString().isEmpty());
    EXPECT_EQ(own.value("imageUrl"), shared.value("imageUrl"));
    const QVariantMap pointer = snapshot("users/" + uid).data.value("currentAvatar").toMap();
    EXPECT_EQ(pointer.value("description").toString(), "new words");
    EXPECT_EQ(pointer.value("imageUrl"), shared.value("imageUrl"));
    expectNoWarnings();
}

TEST_F(AvatarsPageTest, ASaveWithoutThePublicCopyChangesNeitherCopy) {
    // An id no other test of this program writes: the public copy must not exist.
    put("users/" + uid + "/avatars/a_private_only", {{"id", "a_private_only"},
                                                     {"name", "Nova"},
                                                     {"description", "old"},
                                                     {"createdAt", clock.now()},
                                                     {"userId", uid}});
    AvatarEditorController editor;
    editor.open({{"id", "a_private_only"}, {"name", "Nova"}, {"description", "old"}});
    editor.setDescription("new");
    const bool saved = run(editor.saveChanges());
    EXPECT_FALSE(saved);
    EXPECT_TRUE(editor.lastToast().startsWith("Error saving: ")) << editor.lastToast().toStdString();
    EXPECT_EQ(snapshot("users/" + uid + "/avatars/a_private_only").data.value("description").toString(), "old");
}

TEST_F(AvatarsPageTest, AVoiceSampleOver60MiBIsRefusedAndOneAtTheLimitIsTaken) {
    AvatarEditorController editor;
    editor.open({{"id", "a1"}, {"name", "Nova"}});
    const QString atLimit = dir.filePath("limit.m4a");
    const QString over = dir.filePath("over.m4a");
    for (const auto &[path, size] : {std::pair{atLimit, AvatarEditorController::kVoiceSampleMaxBytes},
                                     std::pair{over, AvatarEditorController::kVoiceSampleMaxBytes + 1}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    }
    QmToast::resetInstanceForTests();
    show("import QtQuick\nimport Quillmere\nToastHost { width: 480; height: 400 }", QSize(480, 400));
    editor.pickVoiceSample(over);
    EXPECT_EQ(editor.lastToast(), "Audio too large. Max 60 MB.");
    EXPECT_EQ(editor.pickedVoiceSample(), "");
    // A red snack bar for four seconds.
    const auto snackbar = [&] { return harness->property("toastHost", "entry").toMap(); };
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return !snackbar().isEmpty();
    }));
    EXPECT_EQ(snackbar().value("family").toString(), "snackbar");
    EXPECT_EQ(snackbar().value("message").toString(), "Audio too large. Max 60 MB.");
    EXPECT_EQ(snackbar().value("durationMs").toInt(), 4000);
    EXPECT_TRUE(readsAsRed(snackbar().value("background").value<QColor>()));
    clock.advance(3999);
    EXPECT_FALSE(snackbar().isEmpty());
    clock.advance(1);
    EXPECT_TRUE(until([&] { return snackbar().isEmpty(); }));
    QmToast::resetInstanceForTests();
    editor.pickVoiceSample(atLimit);
    // Taken as a copy of its own, under the chosen file's extension.
    EXPECT_TRUE(editor.pickedVoiceSample().endsWith(".m4a")) << editor.pickedVoiceSample().toStdString();
    EXPECT_EQ(QFileInfo(editor.pickedVoiceSample()).size(), AvatarEditorController::kVoiceSampleMaxBytes);
    EXPECT_EQ(editor.voiceView(), "new");
    QFile::remove(editor.pickedVoiceSample());
}

// A picture or cover over 60 MiB is refused when picked, with a red snack bar, and one
// that grew past it after it was picked is refused by the save, which stores nothing.
TEST_F(AvatarsPageTest, APictureOrCoverOver60MiBIsRefusedWhenPickedAndWhenSaved) {
    struct Pick {
        const char *what;
        void (AvatarEditorController::*pick)(const QString &);
        QString (AvatarEditorController::*shown)() const;
        const char *field;
    };
    const Pick picks[] = {
        {"picture", &AvatarEditorController::pickPicture, &AvatarEditorController::shownPicture, "imageUrl"},
        {"cover", &AvatarEditorController::pickCover, &AvatarEditorController::shownCover, "coverImageUrl"}};
    put("users/" + uid + "/avatars/a1",
        {{"id", "a1"}, {"name", "Nova"}, {"description", "old"}, {"createdAt", clock.now()}, {"userId", uid}});
    put("avatars/a1", {{"id", "a1"}, {"name", "Nova"}, {"description", "old"}, {"userId", uid}});
    QmToast::resetInstanceForTests();
    show("import QtQuick\nimport Quillmere\nToastHost { width: 480; height: 400 }", QSize(480, 400));
    const auto snackbar = [&] { return harness->property("toastHost", "entry").toMap(); };
    for (const Pick &p : picks) {
        SCOPED_TRACE(p.what);
        AvatarEditorController editor;
        editor.open({{"id", "a1"}, {"name", "Nova"}});
        const QString over = dir.filePath(QString("over-%1.png").arg(p.what));
        {
            QFile file(over);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_TRUE(file.resize(AvatarEditorController::kPictureMaxBytes + 1));
        }
        (editor.*p.pick)(over);
        EXPECT_EQ(editor.lastToast(), "Image too large. Max 60 MB.");
        EXPECT_EQ((editor.*p.shown)(), "") << "the refused file is not taken";
        ASSERT_TRUE(until([&] {
            clock.runDue();
            return !snackbar().isEmpty();
        }));
        EXPECT_EQ(snackbar().value("message").toString(), "Image too large. Max 60 MB.");
        EXPECT_TRUE(readsAsRed(snackbar().value("background").value<QColor>()));
        QmToast::resetInstanceForTests();

        // Taken at its size, then grown past the limit before the save.
        const QString picked = pictureFile({120, 120});
        (editor.*p.pick)(picked);
        EXPECT_EQ((editor.*p.shown)(), QUrl::fromLocalFile(picked).toString());
        {
            QFile file(picked);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.resize(AvatarEditorController::kPictureMaxBytes + 1));
        }
        editor.setDescription("new");
        EXPECT_FALSE(run(editor.saveChanges()));
        EXPECT_TRUE(editor.lastToast().contains("Image too large. Max 60 MB.")) << editor.lastToast().toStdString();
        for (const QString &path : {"users/" + uid + "/avatars/a1", QString("avatars/a1")}) {
            const QVariantMap stored = snapshot(path).data;
            EXPECT_EQ(stored.value("description").toString(), "old") << path.toStdString();
            EXPECT_FALSE(stored.contains(p.field)) << path.toStdString();
        }
        QFile::remove(picked);
    }
    QmToast::resetInstanceForTests();
}

// The picked picture is the AI drawing's reference: one that grew past 60 MiB after the
// pick, or is gone, stops the drawing with its name and the editor keeps it; back at its
// size it goes up and the drawing is asked with it.
TEST_F(AvatarsPageTest, AReferencePictureThatGrewOrWentAfterThePickStopsTheDrawingNamed) {
    put("users/" + uid + "/avatars/a1", {{"id", "a1"}, {"name", "Nova"}, {"createdAt", clock.now()}, {"userId", uid}});
    put("avatars/a1", {{"id", "a1"}, {"name", "Nova"}, {"userId", uid}});
    server.route("POST", "/avatars/generate-image")
        .json(200, QVariantMap{{"success", true}, {"execution_id", "ref-e1"}});
    struct Change {
        const char *what;
        std::function<void(const QString &)> change;
        const char *told;
    };
    const Change changes[] = {
        {"grown",
         [](const QString &path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(file.resize(AvatarEditorController::kPictureMaxBytes + 1));
         },
         "Error: Exception: Image too large. Max 60 MB. (nova.png)"},
        {"gone", [](const QString &path) { ASSERT_TRUE(QFile::remove(path)); },
         "Error: Exception: The picture could not be read. Choose it again. (nova.png)"},
    };
    AvatarEditorController editor;
    editor.open({{"id", "a1"}, {"name", "Nova"}});
    for (const Change &c : changes) {
        SCOPED_TRACE(c.what);
        const QString picked = pictureFile({120, 120});
        editor.pickPicture(picked);
        ASSERT_EQ(editor.shownPicture(), QUrl::fromLocalFile(picked).toString());
        c.change(picked);
        editor.generateImage("");
        ASSERT_TRUE(until([&] { return !editor.isGenerating() && editor.lastToast() == c.told; }))
            << editor.lastToast().toStdString();
        EXPECT_TRUE(server.requestsTo("/avatars/generate-image").isEmpty()) << "no drawing without its reference";
        EXPECT_EQ(editor.shownPicture(), QUrl::fromLocalFile(picked).toString()) << "the editor keeps the pick";
        EXPECT_TRUE(editor.generatedImageUrl().isEmpty());
    }

    const QString picked = pictureFile({120, 120});
    editor.pickPicture(picked);
    editor.generateImage("");
    ASSERT_TRUE(until([&] { return editor.executionId() == "ref-e1"; })) << editor.lastToast().toStdString();
    ASSERT_EQ(server.requestsTo("/avatars/generate-image").size(), 1);
    EXPECT_FALSE(server.requestsTo("/avatars/generate-image")
                     .first()
                     .jsonMap()
                     .value("reference_image_url")
                     .toString()
                     .isEmpty());
    QFile::remove(picked);
}

// The new-avatar dialog holds its picture to 60 MiB too: a larger one is refused when
// chosen (the one chosen before stays), and one that grew past it since stops the AI
// drawing and the creation, named, with nothing asked or stored.
TEST_F(AvatarsPageTest, TheNewAvatarsPictureIsHeldTo60MiBWhenChosenDrawnAndMade) {
    server.route("GET", "/avatars/check-availability/Nova")
        .json(200, QVariantMap{{"available", true}, {"name", "Nova"}});
    server.route("POST", "/avatars/generate-image")
        .json(200, QVariantMap{{"success", true}, {"execution_id", "new-ex-big"}});
    showPage();
    harness->click("avatarsAdd");
    ASSERT_TRUE(until([&] { return visible("createAvatarPicture"); }));
    AvatarCreateController *dialog = creator();
    dialog->setName("Nova");
    clock.advance(600);
    ASSERT_TRUE(until([&] { return dialog->isNameAvailable(); }));
    const auto grow = [](const QString &path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(AvatarEditorController::kPictureMaxBytes + 1));
    };

    const QString picked = pictureFile({300, 300});
    dialog->choosePicture(picked);
    const QString over = dir.filePath("over.png");
    QFile::copy(picked, over);
    grow(over);
    dialog->choosePicture(over);
    EXPECT_EQ(dialog->lastToast(), "Image too large. Max 60 MB.");
    EXPECT_EQ(dialog->selectedImage(), picked) << "the picture chosen before stays";

    grow(picked);
    dialog->generateImage();
    ASSERT_TRUE(until([&] { return !dialog->isGenerating() && !dialog->lastToast().startsWith("Image too"); }))
        << dialog->lastToast().toStdString();
    EXPECT_EQ(dialog->lastToast(), "Error generating image: Image too large. Max 60 MB. (nova.png)");
    EXPECT_TRUE(server.requestsTo("/avatars/generate-image").isEmpty()) << "no drawing without its reference";

    EXPECT_FALSE(run(dialog->createAvatar()));
    EXPECT_EQ(dialog->lastToast(), "Image too large. Max 60 MB. (nova.png)");
    EXPECT_EQ(dialog->selectedImage(), picked);
    EXPECT_TRUE(page()->entries().isEmpty());
    QFile::remove(picked);
    QFile::remove(over);
    expectNoWarnings();
}

TEST_F(AvatarsPageTest, TheDarkBackdropIsDrawnAtThePagesSizeNotThePicturesOwn) {
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::dark));
    showPage();
    ASSERT_TRUE(until([&] { return harness->property("avatarsBackdrop", "status").toInt() == 1; }));
    harness->waitForRendering(200);
    // Its own size is 1600 x 1000; the page's here is 900 x 700.
    QQuickItem *backdrop = harness->find("avatarsBackdrop");
    qm::test::expectCoversAtItsDrawnSize(backdrop);
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/avatars-backdrop-dark.png");
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
    expectNoWarnings();
}

TEST_F(AvatarsPageTest, TheHeaderBackButtonClosesThePageWithoutAResult) {
    show("import QtQuick\nimport Quillmere\nItem {\n width: 900; height: 700\n"
         " QtObject { id: frame; objectName: \"testFrame\"; property int backs: 0; function back() { backs += 1 } }\n"
         " AvatarsView { anchors.fill: parent; page: ({ frame: frame }) }\n}",
         QSize(900, 700));
    AvatarsController *list = harness->findObject("avatarsView")->property("controller").value<AvatarsController *>();
    ASSERT_TRUE(until([&] { return !list->isLoading(); }));
    ASSERT_TRUE(until([&] { return visible("avatarsBack"); }));
    EXPECT_EQ(text("avatarsTitle"), "My Avatars");
    tap("avatarsBack");
    EXPECT_EQ(harness->findObject("testFrame")->property("backs").toInt(), 1);
    expectNoWarnings();
}

// A creation closes the dialog while its AI picture is still awaited: the picture that
// comes later changes nothing in the closed dialog and shows no toast, but the
// generation's documents are still deleted.
TEST_F(AvatarsPageTest, APictureThatArrivesAfterTheDialogClosedIsOnlyCleanedUp) {
    server.route("GET", "/avatars/check-availability/Nova")
        .json(200, QVariantMap{{"available", true}, {"name", "Nova"}});
    server.route("POST", "/avatars/generate-image")
        .json(200, QVariantMap{{"success", true}, {"execution_id", "new-avatar-ex7"}});
    put("users/" + uid, {{"profile", QVariantMap{{"full_name", "Ada Lovelace"}}}});
    showPage();
    harness->click("avatarsAdd");
    ASSERT_TRUE(until([&] { return visible("createAvatarPicture"); }));
    AvatarCreateController *dialog = creator();
    dialog->setName("Nova");
    clock.advance(600);
    ASSERT_TRUE(until([&] { return dialog->isNameAvailable(); }));
    dialog->choosePicture(pictureFile({300, 300}));
    dialog->generateImage();
    ASSERT_TRUE(until([&] { return dialog->lastToast() == "Generating image... This may take a moment"; }))
        << dialog->lastToast().toStdString();
    EXPECT_TRUE(dialog->isGenerating());
    EXPECT_FALSE(dialog->canClose());
    const QVariantMap request = server.requestsTo("/avatars/generate-image").last().jsonMap();
    EXPECT_EQ(request.value("avatar_name").toString(), "Nova");
    EXPECT_FALSE(request.value("reference_image_url").toString().isEmpty()); // the chosen photo went up first

    // "Create Avatar" stays usable during the generation and closes the dialog.
    ASSERT_TRUE(dialog->canCreate());
    dialog->create();
    ASSERT_TRUE(until([&] { return !harness->findObject("createAvatarDialog")->property("visible").toBool(); }, 20000))
        << dialog->lastToast().toStdString();
    const QString created = dialog->lastToast();
    EXPECT_EQ(created, "Avatar 'Nova' created successfully!");

    put("task_id_mappings/new-avatar-m1", {{"execution_id", "new-avatar-ex7"}});
    put("generation_processes/new-avatar-ex7", {{"status", "completed"}, {"image_url", server.baseUrl() + "/ai.png"}});
    ASSERT_TRUE(until([&] {
        clock.advance(100);
        return !snapshot("generation_processes/new-avatar-ex7").exists &&
               !snapshot("task_id_mappings/new-avatar-m1").exists;
    }));
    EXPECT_EQ(dialog->lastToast(), created);
    EXPECT_TRUE(dialog->generatedImageUrl().isEmpty());
    EXPECT_FALSE(dialog->executionId().has_value());
    expectNoWarnings();
}

// A picture already drawn at the first read shows at once, without the waiting toast;
// a generation that never ends stops after 180 s with the photo still in the dialog.
TEST_F(AvatarsPageTest, AnAIPictureReadyAtOnceShowsAtOnceAndOneThatNeverComesTimesOut) {
    server.route("POST", "/avatars/generate-image")
        .json(200, QVariantMap{{"success", true}, {"execution_id", "new-avatar-ex1"}})
        .json(200, QVariantMap{{"success", true}, {"execution_id", "new-avatar-ex2"}});
    put("generation_processes/new-avatar-ex1", {{"status", "completed"}, {"image_url", server.baseUrl() + "/ai.png"}});
    QImage drawn(64, 64, QImage::Format_RGB32);
    drawn.fill(QColor("#22C55E"));
    QByteArray png;
    QBuffer pngBuffer(&png);
    pngBuffer.open(QIODevice::WriteOnly);
    drawn.save(&pngBuffer, "PNG");
    server.route("GET", "/ai.png").respond(200, png, {{"Content-Type", "image/png"}});
    showPage();
    harness->click("avatarsAdd");
    ASSERT_TRUE(until([&] { return visible("createAvatarPicture"); }));
    AvatarCreateController *dialog = creator();
    dialog->generateImage();
    EXPECT_EQ(dialog->lastToast(), "Please enter an avatar name first");
    EXPECT_TRUE(server.requestsTo("/avatars/generate-image").isEmpty());

    dialog->setName("Nova");
    dialog->generateImage();
    ASSERT_TRUE(until([&] { return !dialog->generatedImageUrl().isEmpty(); }));
    EXPECT_EQ(dialog->lastToast(), "Avatar image generated!");
    EXPECT_FALSE(dialog->isGenerating());
    EXPECT_TRUE(server.requestsTo("/avatars/generate-image").first().jsonMap().value("reference_image_url").isNull());
    clock.advance(500);
    ASSERT_TRUE(until([&] { return !snapshot("generation_processes/new-avatar-ex1").exists; }));

    // The chooser drops the AI picture; a new generation then never ends.
    const QString file = pictureFile({300, 300});
    dialog->choosePicture(file);
    EXPECT_TRUE(dialog->generatedImageUrl().isEmpty());
    dialog->generateImage();
    ASSERT_TRUE(until([&] { return dialog->lastToast() == "Generating image... This may take a moment"; }))
        << dialog->lastToast().toStdString();
    clock.advance(AvatarCreateController::kGenerationLimitMs - 1);
    EXPECT_TRUE(dialog->isGenerating());
    clock.advance(1);
    ASSERT_TRUE(until([&] { return !dialog->isGenerating(); }));
    EXPECT_EQ(dialog->lastToast(), "Image generation timed out. Please try again.");
    EXPECT_EQ(dialog->selectedImage(), file);
    EXPECT_FALSE(dialog->executionId().has_value());
    expectNoWarnings();
}
