// The avatar editor's sections as the person sees them, on the embedded store and
// storage with a scripted main backend: the cover and its framing, the AI picture
// (refused, finished, timed out), context images, inspiration profiles, the voice
// sample, the automation section with its policy read, the social connections and
// the WhatsApp row without the local helper service.
#include "features/main/view/settings/avatars/avatar_editor_controller.h"
#include "features/main/view/settings/avatars/avatars_controller.h"
#include "features/main/view/settings/whatsapp/whatsapp_avatar_row_controller.h"

#include "app/features/notifications/screen_fixture.h"
#include "app/services/music/audio_fixtures.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/storage/object_storage.h"
#include "support/forwarding_document_store.h"
#include "support/picture_checks.h"
#include "widgets/dialogs/file_chooser.h"

#include "services/theme/app_theme_service.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cmath>

using namespace qm;
using platform::DocumentStore;

namespace {

class AvatarEditorSectionsTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        qputenv("QUILLMERE_AUDIO_OUTPUT", "null");
        qputenv("QUILLMERE_LOCAL_SERVICE", "off");
        CompanionScreenTest::SetUp();
    }
    void TearDown() override {
        harness.reset();
        CompanionScreenTest::TearDown();
        qputenv("QUILLMERE_LOCAL_SERVICE", "off");
        qunsetenv("QUILLMERE_AUDIO_OUTPUT");
    }
    platform::DocumentSnapshot snapshot(const QString &path) {
        return run(platform::Platform::instance().documents().get(DocumentStore::doc(path)));
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(DocumentStore::doc(path), data));
    }
    // Both copies of an avatar of this person.
    void putAvatar(const QString &aid, QVariantMap fields) {
        fields.insert("id", aid);
        fields.insert("userId", uid);
        if (!fields.contains("name"))
            fields.insert("name", "Nova");
        put("users/" + uid + "/avatars/" + aid, fields);
        put("avatars/" + aid, fields);
    }
    QString pictureFile(const QString &name, QSize size, const char *format = "PNG") {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor("#7C3AED"));
        for (int x = 0; x < size.width() / 3; ++x)
            for (int y = 0; y < size.height(); ++y)
                image.setPixelColor(x, y, QColor("#F59E0B"));
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    QString storedFile(const QString &objectPath, const QByteArray &bytes) {
        auto task = platform::Platform::instance().storage().putData(objectPath, bytes, "image/png");
        run(task->result());
        return run(platform::Platform::instance().storage().downloadUrl(objectPath)).toString();
    }
    void showEditor(const QVariantMap &avatar) {
        const QByteArray json = QJsonDocument::fromVariant(avatar).toJson(QJsonDocument::Compact);
        show("import QtQuick\nimport Quillmere\nAvatarDetailScreen { width: 760; height: 1000; avatar: " + json + " }",
             QSize(760, 1000));
        editor = harness->rootObject()->property("controller").value<AvatarEditorController *>();
        ASSERT_NE(editor, nullptr);
    }
    // Scrolls the page so the named item is in view.
    void scrollTo(const QString &name) {
        QQuickItem *page = harness->find("avatarEditorPage");
        QQuickItem *item = harness->find(name);
        ASSERT_TRUE(page && item);
        const QPointF at = item->mapToItem(page->property("contentItem").value<QQuickItem *>(), QPointF(0, 0));
        page->setProperty("contentY", std::max(0.0, at.y() - 40));
        harness->waitForRendering(200);
    }
    bool exists(const QString &objectPath) {
        try {
            run(platform::Platform::instance().storage().metadata(objectPath));
            return true;
        } catch (const std::exception &) {
            return false;
        }
    }
    QStringList objectsUnder(const QString &prefix) {
        QStringList paths;
        for (const QString &item : run(platform::Platform::instance().storage().list(prefix)).items)
            paths << item;
        return paths;
    }

    AvatarEditorController *editor = nullptr;
};

// The system's file picker, answered with one file each time it is asked.
class OneFilePicker : public FileChooser {
public:
    explicit OneFilePicker(QString path) : m_path(std::move(path)) {}
    QCoro::Task<std::optional<QString>> choose(FileChoiceRequest) override {
        ++asked;
        const QString path = m_path;
        co_return path;
    }
    int asked = 0;

private:
    QString m_path;
};

// A file picker that stays open until the test lets it answer.
class HeldPicker : public QObject, public FileChooser {
    Q_OBJECT
public:
    explicit HeldPicker(QString path) : m_path(std::move(path)) {}
    QCoro::Task<std::optional<QString>> choose(FileChoiceRequest) override {
        ++asked;
        co_await qCoro(this, &HeldPicker::released);
        const QString path = m_path;
        co_return path;
    }
    int asked = 0;

signals:
    void released();

private:
    QString m_path;
};

} // namespace

TEST_F(AvatarEditorSectionsTest, TheStoredCoverShowsAtItsPositionAndANewOneIsStoredWithoutOne) {
    const QString wide = pictureFile("wide.png", {1600, 400});
    QFile file(wide);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString coverUrl = storedFile(uid + "/avatars/c1/cover_1.png", file.readAll());
    putAvatar("c1", {{"coverImageUrl", coverUrl}, {"coverPosition", QVariantMap{{"x", "100"}, {"y", 0}}}});
    showEditor({{"id", "c1"}, {"name", "Nova"}});
    ASSERT_TRUE(until([&] { return editor->shownCover() == coverUrl && editor->coverX() == 100; }));
    QQuickItem *picture = harness->find("avatarEditorCoverPicture");
    QQuickItem *box = harness->find("avatarEditorCover");
    ASSERT_TRUE(until([&] { return picture->property("status").toInt() == 1; }));
    harness->waitForRendering(200);
    // The picture covers the box both ways; x 100 shows its right end.
    const double scale = std::max(box->width() / 1600.0, box->height() / 400.0);
    EXPECT_NEAR(picture->width(), 1600 * scale, 0.5);
    EXPECT_NEAR(picture->x(), box->width() - 1600 * scale, 0.5);
    EXPECT_FALSE(visible("avatarEditorCoverPlaceholder"));
    test::shootLightAndDark(*harness, "avatar-editor-cover", &clock);

    // A picked 3000-wide PNG: shown at the default position, stored as a 1920-wide JPEG.
    editor->pickCover(pictureFile("big.png", {3000, 1000}));
    EXPECT_EQ(editor->coverX(), 50);
    EXPECT_EQ(editor->coverY(), 0);
    ASSERT_TRUE(run(editor->saveChanges())) << editor->lastToast().toStdString();
    const QVariantMap shared = snapshot("avatars/c1").data;
    EXPECT_TRUE(shared.contains("coverPosition"));
    EXPECT_TRUE(shared.value("coverPosition").isNull());
    const QString stored = shared.value("coverImageUrl").toString();
    EXPECT_TRUE(stored.endsWith(".jpg")) << stored.toStdString();
    EXPECT_EQ(snapshot("users/" + uid + "/avatars/c1").data.value("coverImageUrl").toString(), stored);
    QImageReader reader(QUrl(stored).toLocalFile());
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size().width(), 1920);
    EXPECT_FALSE(editor->coverPosition().has_value());
    expectNoWarnings();
}

TEST_F(AvatarEditorSectionsTest, AnAIPictureThatTheBackendRefusesFinishesOrTimesOut) {
    const QString face = QUrl::fromLocalFile(pictureFile("face.png", {64, 64})).toString();
    putAvatar("g1", {{"imageUrl", face}});
    showEditor({{"id", "g1"}, {"name", ""}, {"imageUrl", face}});
    EXPECT_EQ(harness->findObject("avatarEditorGenerate")->property("label").toString(), "Regenerate with AI");
    EXPECT_TRUE(harness->findObject("avatarEditorReferenceNote")->property("visible").toBool());
    EXPECT_EQ(harness->findObject("avatarEditorReferenceNote")->property("text").toString(),
              "AI will use current image as reference");
    EXPECT_FALSE(editor->canAskLook());
    EXPECT_EQ(editor->lastToast(), "Avatar name is required");

    // The backend cannot draw here: the reason is shown and nothing waits.
    editor->setName("Nova");
    server.route("POST", "/avatars/generate-image").json(404, QVariantMap{{"detail", "not here"}});
    ASSERT_TRUE(editor->canAskLook());
    editor->generateImage("  Ghibli   style\n 3D ");
    ASSERT_TRUE(until([&] { return !editor->isGenerating() && !editor->lastToast().isEmpty(); }));
    EXPECT_EQ(editor->lastToast(), "Pictures cannot be made with AI on this computer: no image service answers here. "
                                   "Pick a picture of your own instead.");
    QVariantMap body = server.requestsTo("/avatars/generate-image").last().jsonMap();
    EXPECT_EQ(body.value("requested_style").toString(), "Ghibli style 3D");
    EXPECT_EQ(body.value("reference_image_url").toString(), face);
    EXPECT_EQ(body.value("avatar_name").toString(), "Nova");

    // Accepted: the editor waits on the generation document and cleans up after it.
    server.route("POST", "/avatars/generate-image")
        .json(200, QVariantMap{{"success", true}, {"execution_id", "e1"}})
        .json(200, QVariantMap{{"success", true}, {"execution_id", "e2"}})
        .json(200, QVariantMap{{"success", true}, {"execution_id", "e3"}});
    put("task_id_mappings/t1", {{"execution_id", "e1"}});
    put("task_id_mappings/t2", {{"execution_id", "other"}});
    editor->removePicture();
    editor->generateImage(" \n ");
    ASSERT_TRUE(until([&] { return editor->executionId() == "e1"; }));
    body = server.requestsTo("/avatars/generate-image").last().jsonMap();
    EXPECT_FALSE(body.contains("requested_style"));
    EXPECT_TRUE(body.value("reference_image_url").isNull()); // the picture was removed
    EXPECT_TRUE(editor->isGenerating());
    ASSERT_TRUE(until([&] { return visible("avatarEditorGenerating"); }));
    {
        // While it draws, the full-width button says so and holds; the look sheet's
        // button carries the wand with sparkles.
        QObject *button = harness->findObject("avatarEditorGenerate");
        EXPECT_EQ(button->property("label").toString(), "Generating...");
        EXPECT_FALSE(button->property("enabled").toBool());
        auto *item = qobject_cast<QQuickItem *>(button);
        ASSERT_TRUE(item && item->parentItem());
        EXPECT_EQ(item->width(), item->parentItem()->width());
        EXPECT_EQ(harness->findObject("avatarLookGenerate")->property("glyph").toString(), QString(QChar(0xe2ca)));
    }
    test::shootLightAndDark(*harness, "avatar-editor-generating", &clock);
    put("generation_processes/e1", {{"status", "running"}});
    const QString made = QUrl::fromLocalFile(pictureFile("made.png", {64, 64})).toString();
    put("generation_processes/e1", {{"status", "completed"}, {"image_url", made}});
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return !editor->isGenerating();
    }));
    EXPECT_EQ(editor->generatedImageUrl(), made);
    EXPECT_EQ(editor->shownPicture(), made);
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return !snapshot("generation_processes/e1").exists;
    }));
    EXPECT_FALSE(snapshot("task_id_mappings/t1").exists);
    EXPECT_TRUE(snapshot("task_id_mappings/t2").exists);

    // Saved: the AI picture is fetched and stored as a 512-pixel JPEG in both copies.
    server.route("POST", "/avatars/rename").json(200, QVariantMap{{"avatar", QVariantMap{{"name", "Nova"}}}});
    ASSERT_TRUE(run(editor->saveChanges())) << editor->lastToast().toStdString();
    const QString storedPicture = snapshot("avatars/g1").data.value("imageUrl").toString();
    EXPECT_NE(storedPicture, made);
    EXPECT_EQ(snapshot("users/" + uid + "/avatars/g1").data.value("imageUrl").toString(), storedPicture);
    QImageReader storedReader(QUrl(storedPicture).toLocalFile());
    EXPECT_EQ(storedReader.format(), "jpeg");
    EXPECT_EQ(storedReader.size(), QSize(512, 512));

    // No outcome within 180 s: the time-out toast, and the records go.
    editor->generateImage("watercolor");
    ASSERT_TRUE(until([&] { return editor->executionId() == "e2" && editor->isGenerating(); }));
    put("generation_processes/e2", {{"status", "running"}});
    clock.advance(AvatarEditorController::kGenerationLimitMs - 1);
    EXPECT_TRUE(editor->isGenerating());
    clock.advance(1);
    ASSERT_TRUE(until([&] { return !editor->isGenerating(); }));
    EXPECT_EQ(editor->lastToast(), "Image generation timed out. Please try again.");
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return !snapshot("generation_processes/e2").exists;
    }));

    // A finished picture whose address answers 404 fails the save with its status.
    server.route("GET", "/made/gone.png").json(404, QVariantMap{});
    editor->generateImage("");
    ASSERT_TRUE(until([&] { return editor->executionId() == "e3"; }));
    put("generation_processes/e3", {{"status", "completed"}, {"image_url", server.baseUrl() + "/made/gone.png"}});
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return !editor->isGenerating();
    }));
    // The preview asks for it too and shows the person's placeholder (Qt says why).
    ASSERT_TRUE(until([&] { return harness->find("avatarEditorFace")->property("status").toInt() == 3; }));
    EXPECT_FALSE(run(editor->saveChanges()));
    EXPECT_EQ(editor->lastToast(), "Error saving: Exception: Failed to download image: HTTP 404");
    EXPECT_EQ(snapshot("avatars/g1").data.value("imageUrl").toString(), storedPicture);
    expectNoWarnings("/made/gone.png - server replied: Not Found");
}

TEST_F(AvatarEditorSectionsTest, ContextImagesAreAddedEditedAndDeletedThroughBothCopies) {
    QFile png(pictureFile("shared.png", {40, 40}));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    const QString outside = storedFile("elsewhere/shared.png", png.readAll());
    putAvatar("k1", {{"contextImages", QVariantList{outside}}});
    showEditor({{"id", "k1"}, {"name", "Nova"}});
    ASSERT_TRUE(until([&] { return editor->contextImages().size() == 1; }));
    // A bare address shows with an empty name.
    EXPECT_EQ(editor->contextImages().first().toMap().value("name").toString(), "");

    // The sheet keeps its checks: no picture, then a blank description.
    scrollTo("avatarEditorAddImage");
    tap("avatarEditorAddImage");
    QObject *sheet = harness->findObject("contextImageSheet");
    ASSERT_TRUE(until([&] { return sheet->property("opened").toBool(); }));
    EXPECT_EQ(text("contextImageSheetTitle"), "Add Context Image");
    tap("contextImageSheetAccept");
    EXPECT_EQ(editor->lastToast(), "Please select an image");
    EXPECT_TRUE(sheet->property("opened").toBool());
    EXPECT_FALSE(editor->addContextImage(pictureFile("side.png", {80, 80}), "Zozar", "   "));
    EXPECT_EQ(editor->lastToast(), "Please enter a description");
    // Its picture area opens the file picker itself: a sheet would open under this one.
    {
        auto picker = std::make_shared<OneFilePicker>(pictureFile("side.png", {80, 80}));
        ScopedService<FileChooser> installed(picker);
        tap("contextImageSheetPicture");
        ASSERT_TRUE(until([&] { return !sheet->property("picked").toString().isEmpty(); }));
        EXPECT_EQ(picker->asked, 1);
        EXPECT_TRUE(QFileInfo::exists(sheet->property("picked").toString()))
            << sheet->property("picked").toString().toStdString();
        EXPECT_TRUE(sheet->property("opened").toBool());
    }
    // While the picker is open the area shows a spinner and a second tap asks nothing.
    {
        sheet->setProperty("picked", QString());
        auto picker = std::make_shared<HeldPicker>(pictureFile("held.png", {60, 60}));
        ScopedService<FileChooser> installed(picker);
        EXPECT_FALSE(visible("contextImageSheetPictureSpinner"));
        tap("contextImageSheetPicture");
        ASSERT_TRUE(until([&] { return picker->asked == 1; }));
        EXPECT_TRUE(sheet->property("picking").toBool());
        EXPECT_TRUE(visible("contextImageSheetPictureSpinner"));
        tap("contextImageSheetPicture");
        test::settle();
        EXPECT_EQ(picker->asked, 1);
        emit picker->released();
        ASSERT_TRUE(until([&] { return !sheet->property("picking").toBool(); }));
        EXPECT_TRUE(QFileInfo::exists(sheet->property("picked").toString()));
        EXPECT_FALSE(visible("contextImageSheetPictureSpinner"));
    }
    // The description grows with its text up to three lines, then scrolls.
    {
        QQuickItem *box = harness->find("contextImageSheetDescriptionBox");
        QQuickItem *field = harness->find("contextImageSheetDescription");
        ASSERT_TRUE(box && field);
        const qreal padding = field->property("topPadding").toReal() + field->property("bottomPadding").toReal();
        const qreal line = QFontMetricsF(field->property("font").value<QFont>()).lineSpacing();
        const qreal oneLine = box->height();
        EXPECT_LT(oneLine, 2 * line + padding);
        field->setProperty("text", "One\nTwo\nThree\nFour\nFive\nSix");
        test::settle();
        EXPECT_NEAR(box->height(), std::ceil(3 * line) + padding, 1.0);
        field->setProperty("text", "");
        test::settle();
        EXPECT_EQ(box->height(), oneLine);
    }
    test::shootLightAndDark(*harness, "avatar-editor-context-sheet", &clock);
    QMetaObject::invokeMethod(sheet, "close");
    ASSERT_TRUE(until([&] { return !sheet->property("visible").toBool(); }));

    // The name keeps only letters, digits, "_" and "-" in the storage path.
    ASSERT_TRUE(editor->addContextImage(pictureFile("side.png", {80, 80}), " Agent Zozar/../x ", " A sidekick "));
    EXPECT_TRUE(editor->contextAdding());
    ASSERT_TRUE(until([&] { return !editor->contextAdding(); }));
    EXPECT_EQ(editor->lastToast(), "Context image added!");
    const QString folder = "users/" + uid + "/avatars/k1/context_images/";
    const QStringList files = objectsUnder(folder);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(folder) + "\\d+_Agent_Zozarx\\.jpg$")
                    .match(files.first())
                    .hasMatch())
        << files.first().toStdString();
    const QVariantList own = snapshot("users/" + uid + "/avatars/k1").data.value("contextImages").toList();
    EXPECT_EQ(own, snapshot("avatars/k1").data.value("contextImages").toList());
    ASSERT_EQ(own.size(), 2);
    const QString added = own.at(1).toMap().value("url").toString();
    EXPECT_EQ(own.at(1).toMap().value("name").toString(), "Agent Zozar/../x");
    EXPECT_EQ(own.at(1).toMap().value("description").toString(), "A sidekick");

    // The pencil opens the edit sheet filled with the image's words.
    ASSERT_TRUE(until([&] { return shown("avatarContextImageEdit").size() == 2; }));
    tap(shown("avatarContextImageEdit").at(1));
    ASSERT_TRUE(until([&] { return sheet->property("opened").toBool(); }));
    EXPECT_EQ(text("contextImageSheetTitle"), "Edit Context Image");
    EXPECT_EQ(text("contextImageSheetName"), "Agent Zozar/../x");
    EXPECT_EQ(text("contextImageSheetDescription"), "A sidekick");
    // The picture sits on a dark grey square, its spinner showing only while it loads.
    QQuickItem *picture = harness->find("contextImageSheetPicture");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->property("color").value<QColor>(), QColor("#2A2A2A"));
    EXPECT_EQ(picture->width(), picture->height());
    QQuickItem *loaded = nullptr;
    for (QQuickItem *child : picture->childItems())
        if (child->inherits("QQuickImage"))
            loaded = child;
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(visible("contextImageSheetPictureSpinner"), loaded->property("status").toInt() == 2);
    ASSERT_TRUE(until([&] { return loaded->property("status").toInt() != 2; }));
    EXPECT_FALSE(visible("contextImageSheetPictureSpinner"));
    QMetaObject::invokeMethod(sheet, "close");
    ASSERT_TRUE(until([&] { return !sheet->property("visible").toBool(); }));

    // Edit the bare address: it becomes a map.
    ASSERT_TRUE(editor->editContextImage(outside, "Shared", "From elsewhere"));
    ASSERT_TRUE(until([&] { return !editor->contextWorking(); }));
    EXPECT_EQ(editor->lastToast(), "Context image updated!");
    EXPECT_EQ(snapshot("avatars/k1").data.value("contextImages").toList().first().toMap(),
              (QVariantMap{{"url", outside}, {"name", "Shared"}, {"description", "From elsewhere"}}));
    ASSERT_TRUE(until([&] { return shown("avatarContextImageName").size() == 2; }));
    EXPECT_EQ(textOf(shown("avatarContextImageName").at(0)), "Shared");
    scrollTo("avatarContextImages");
    test::shootLightAndDark(*harness, "avatar-editor-context-images", &clock);

    // Delete asks first; the file in the avatar's folder goes, one elsewhere stays.
    tap(shown("avatarContextImageDelete").at(1));
    QObject *dialog = harness->findObject("avatarContextDeleteDialog");
    ASSERT_TRUE(until([&] { return dialog->property("opened").toBool(); }));
    EXPECT_EQ(text("avatarContextDeleteText"), "Are you sure you want to delete \"Agent Zozar/../x\"?");
    tap("avatarContextDeleteConfirm");
    ASSERT_TRUE(until([&] { return editor->lastToast() == "Context image deleted"; }));
    EXPECT_TRUE(objectsUnder(folder).isEmpty());
    editor->removeContextImage(outside);
    ASSERT_TRUE(until([&] { return editor->contextImages().isEmpty() && !editor->contextWorking(); }));
    EXPECT_TRUE(exists("elsewhere/shared.png"));
    EXPECT_TRUE(snapshot("users/" + uid + "/avatars/k1").data.value("contextImages").toList().isEmpty());
    Q_UNUSED(added);
    expectNoWarnings();
}

TEST_F(AvatarEditorSectionsTest, AContextImagesTileHoldsThePictureAtTheTilesSizeNotItsOwn) {
    QFile png(pictureFile("large.png", {1500, 1000}));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    const QString large = storedFile("elsewhere/large.png", png.readAll());
    putAvatar("k1", {{"contextImages", QVariantList{large}}});
    showEditor({{"id", "k1"}, {"name", "Nova"}});
    ASSERT_TRUE(until([&] { return editor->contextImages().size() == 1; }));
    ASSERT_TRUE(until([&] { return harness->property("contextImageTilePicture", "status").toInt() == 1; }));
    scrollTo("avatarContextImages");
    harness->waitForRendering(200);
    QQuickItem *tile = harness->find("contextImageTilePicture");
    const qreal ratio = tile->window()->devicePixelRatio();
    const double frameWidth = std::ceil(tile->width() * ratio), frameHeight = std::ceil(tile->height() * ratio);
    const double decodedWidth = tile->implicitWidth(), decodedHeight = tile->implicitHeight();
    SCOPED_TRACE(testing::Message() << "frame " << frameWidth << "x" << frameHeight << ", decoded " << decodedWidth
                                    << "x" << decodedHeight);
    EXPECT_NEAR(decodedWidth / decodedHeight, 1.5, 0.02);
    // The tile's size on one side, and still covering it.
    EXPECT_LE(std::min(decodedWidth / frameWidth, decodedHeight / frameHeight), 1.02);
    EXPECT_GE(decodedWidth, frameWidth - 1);
    EXPECT_GE(decodedHeight, frameHeight - 1);
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/avatar-context-image-tile.png");
}

TEST_F(AvatarEditorSectionsTest, TheDarkBackdropIsDrawnAtThePagesSizeNotThePicturesOwn) {
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::dark));
    // Its own size is 1600 x 1000; the page's here is 900 x 700.
    show("import QtQuick\nimport Quillmere\nAvatarDetailScreen { width: 900; height: 700; avatar: ({ id: \"k1\", "
         "name: \"Nova\" }) }",
         QSize(900, 700));
    ASSERT_TRUE(until([&] { return harness->property("avatarEditorBackdrop", "status").toInt() == 1; }));
    harness->waitForRendering(200);
    QQuickItem *backdrop = harness->find("avatarEditorBackdrop");
    qm::test::expectCoversAtItsDrawnSize(backdrop);
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
}

TEST_F(AvatarEditorSectionsTest, ContextImageChangesOfAGoneAvatarFailWithItsWords) {
    AvatarEditorController gone;
    gone.open({{"id", "k_gone"}, {"name", "Nova"}});
    ASSERT_TRUE(gone.editContextImage("https://x/y.jpg", "A", "B"));
    ASSERT_TRUE(until([&] { return !gone.contextWorking(); }));
    EXPECT_EQ(gone.lastToast(), "Failed to update: Exception: This avatar no longer exists.");
}

TEST_F(AvatarEditorSectionsTest, InspirationLinksAreCheckedStoredAndMarkedByPlatform) {
    putAvatar("p1", {{"inspirationProfiles", QVariantList{"https://www.instagram.com/nova", 7}}});
    showEditor({{"id", "p1"}, {"name", "Nova"}});
    ASSERT_TRUE(until([&] { return editor->inspirationProfiles().size() == 1; }));
    struct Case {
        const char *typed;
        const char *toast; // "" when stored
    };
    const QList<Case> cases{
        {"nova.example", "Please enter a full URL (https://...)"},
        {"ftp://files.example.org/nova", "Please enter a full URL (https://...)"},
        {"HTTPS://www.INSTAGRAM.com/NOVA", "This profile is already added"},
        {"HTTPS://twitter.com/Nova", ""},
        {"https:", ""},
        {"https://threads.net/@nova", ""},
    };
    // An empty field closes the sheet and nothing happens.
    scrollTo("avatarEditorAddProfile");
    tap("avatarEditorAddProfile");
    QObject *sheet = harness->findObject("inspirationProfileSheet");
    ASSERT_TRUE(until([&] { return sheet->property("opened").toBool(); }));
    tap("inspirationProfileAdd");
    ASSERT_TRUE(until([&] { return !sheet->property("visible").toBool(); }));
    EXPECT_FALSE(editor->listSaving());
    EXPECT_EQ(editor->inspirationProfiles().size(), 1);
    for (const Case &c : cases) {
        editor->addInspirationProfile(c.typed);
        if (QString(c.toast).isEmpty()) {
            ASSERT_TRUE(until([&] { return !editor->listSaving() && editor->inspirationProfiles().contains(c.typed); }))
                << c.typed;
        } else {
            EXPECT_EQ(editor->lastToast(), c.toast) << c.typed;
        }
    }
    const QVariantList stored = snapshot("avatars/p1").data.value("inspirationProfiles").toList();
    EXPECT_EQ(stored, snapshot("users/" + uid + "/avatars/p1").data.value("inspirationProfiles").toList());
    EXPECT_EQ(stored, (QVariantList{"https://www.instagram.com/nova", 7, "HTTPS://twitter.com/Nova",
                                    "https:", "https://threads.net/@nova"}));
    ASSERT_TRUE(until([&] { return shown("avatarProfilePlatform").size() == 4; }));
    QStringList labels;
    for (QQuickItem *item : shown("avatarProfilePlatform"))
        labels << textOf(item);
    EXPECT_EQ(labels, (QStringList{"instagram", "x", "Social profile", "threads"}));
    scrollTo("avatarProfilesSection");
    test::shootLightAndDark(*harness, "avatar-editor-profiles", &clock);

    // Removing a link removes it in every letter case; the item that is no text stays.
    putAvatar("p1", {{"inspirationProfiles", QVariantList{"https://www.instagram.com/nova", 7,
                                                          "https:", " HTTPS://WWW.INSTAGRAM.COM/NOVA "}}});
    editor->removeInspirationProfile("https://www.instagram.com/nova");
    ASSERT_TRUE(until([&] { return !editor->listSaving(); }));
    EXPECT_EQ(snapshot("avatars/p1").data.value("inspirationProfiles").toList(), (QVariantList{7, "https:"}));
    expectNoWarnings();
}

TEST_F(AvatarEditorSectionsTest, ATapOutsideAFieldOnTheScrollingPageTakesTheFocusAway) {
    putAvatar("f1", {});
    showEditor({{"id", "f1"}, {"name", "Nova"}});
    harness->waitForRendering();
    auto typing = [&] {
        QQuickItem *focused = harness->window()->activeFocusItem();
        return focused && (focused->inherits("QQuickTextInput") || focused->inherits("QQuickTextEdit"));
    };
    tap("avatarEditorName");
    ASSERT_TRUE(until(typing));
    // The page's margin beside the fields, well below the top bar.
    QTest::mouseClick(harness->window(), Qt::LeftButton, {}, QPoint(30, 420));
    EXPECT_TRUE(until([&] { return !typing(); }));
    expectNoWarnings();
}

TEST_F(AvatarEditorSectionsTest, TheLookSheetRisesOverTheEditorWithoutDimmingIt) {
    putAvatar("l1", {});
    showEditor({{"id", "l1"}, {"name", "Nova"}});
    QObject *sheet = harness->findObject("avatarLookSheet");
    ASSERT_NE(sheet, nullptr);
    QMetaObject::invokeMethod(sheet, "open");
    ASSERT_TRUE(until([&] { return sheet->property("opened").toBool(); }));
    test::shootLightAndDark(*harness, "avatar-editor-look-sheet", &clock);
    expectNoWarnings();
}

namespace {

// The embedded store whose transactions wait a second of the test's clock first.
class SlowTransactions : public test::ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    QCoro::Task<void> runTransaction(platform::TransactionFunction fn, platform::TransactionOptions o) override {
        co_await delay(1000);
        auto forwarded = m_inner->runTransaction(std::move(fn), o);
        co_await std::move(forwarded);
    }
};

} // namespace

TEST_F(AvatarEditorSectionsTest, AnInspirationLinkStoredAfterTheEditorClosedStillReloadsTheList) {
    platform::Platform::instance().setDocuments(
        std::make_shared<SlowTransactions>(std::make_shared<platform::SqliteDocumentStore>(dir.filePath("slow-docs"))));
    putAvatar("p2", {{"createdAt", 1}});
    AvatarsController list;
    run(list.loadAvatars());
    ASSERT_EQ(list.entries().size(), 1);
    EXPECT_TRUE(list.entries().first().value("inspirationProfiles").toList().isEmpty());
    auto editor = std::make_unique<AvatarEditorController>();
    editor->setOpener(&list);
    editor->open({{"id", "p2"}, {"name", "Nova"}});
    editor->addInspirationProfile("https://www.instagram.com/nova");
    // The editor closes while the link is being stored.
    ASSERT_TRUE(editor->listSaving());
    editor.reset();
    clock.advance(1000);
    ASSERT_TRUE(until([&] {
        return !list.isLoading() && list.entries().size() == 1 &&
               list.entries().first().value("inspirationProfiles").toList() ==
                   QVariantList{"https://www.instagram.com/nova"};
    }));
}

TEST_F(AvatarEditorSectionsTest, AVoiceSampleIsChosenPreviewedRemovedAndUploadedOnSave) {
    putAvatar("v1", {});
    showEditor({{"id", "v1"}, {"name", "Nova"}});
    EXPECT_TRUE(visible("avatarVoiceEmpty"));
    editor->recordVoiceSample();
    EXPECT_EQ(editor->lastToast(), "Recording isn't available on desktop yet — use \"Upload audio file\" instead.");

    // A one-second clip: the new-sample view, and the tip about short clips.
    const QString talk = dir.filePath("Talk.MP3");
    {
        // A WAV body under an MP3 name: the player reads the content, the name decides the type.
        QFile wav(talk);
        ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
        const int rate = 8000, samples = rate;
        QByteArray header;
        auto le32 = [&](quint32 v) {
            for (int i = 0; i < 4; ++i)
                header.append(char((v >> (8 * i)) & 0xff));
        };
        auto le16 = [&](quint16 v) {
            header.append(char(v & 0xff));
            header.append(char(v >> 8));
        };
        header.append("RIFF");
        le32(36 + samples * 2);
        header.append("WAVEfmt ");
        le32(16);
        le16(1);
        le16(1);
        le32(rate);
        le32(rate * 2);
        le16(2);
        le16(16);
        header.append("data");
        le32(samples * 2);
        wav.write(header);
        wav.write(QByteArray(samples * 2, '\0'));
    }
    editor->pickVoiceSample(talk);
    EXPECT_EQ(editor->voiceView(), "new");
    EXPECT_TRUE(editor->pickedVoiceSample().endsWith(".mp3")) << editor->pickedVoiceSample().toStdString();
    EXPECT_NE(editor->pickedVoiceSample(), talk);
    ASSERT_TRUE(until([&] { return editor->lastToast().startsWith("Tip: "); }, 15000))
        << editor->lastToast().toStdString();
    EXPECT_EQ(editor->lastToast(),
              "Tip: a 1–2 minute sample clones the voice much more accurately. This shorter clip will still work.");
    EXPECT_EQ(editor->voiceDurationText(), "00:01");
    ASSERT_TRUE(until([&] { return visible("avatarVoicePlayback"); }));
    EXPECT_EQ(text("avatarVoiceTitle"), "New Recording");
    EXPECT_EQ(text("avatarVoiceSubtitle"), "Ready to upload");
    EXPECT_EQ(text("avatarVoiceEqualiser"), QString(QChar(0xE473)));
    EXPECT_FALSE(visible("avatarVoiceEmpty"));
    scrollTo("avatarVoiceSection");
    test::shootLightAndDark(*harness, "avatar-editor-voice", &clock);

    // Saved: uploaded as audio/mpeg under voice_samples/, stored in both copies.
    ASSERT_TRUE(run(editor->saveChanges())) << editor->lastToast().toStdString();
    const QString stored = snapshot("avatars/v1").data.value("voice_sample").toString();
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_EQ(snapshot("users/" + uid + "/avatars/v1").data.value("voice_sample").toString(), stored);
    const QStringList samples = objectsUnder("voice_samples/" + uid);
    ASSERT_EQ(samples.size(), 1);
    EXPECT_TRUE(samples.first().endsWith(".mp3"));
    EXPECT_EQ(run(platform::Platform::instance().storage().metadata(samples.first())).contentType, "audio/mpeg");

    // Removed: the empty view, and a save leaves the stored sample alone.
    editor->removeVoiceSample();
    EXPECT_EQ(editor->voiceView(), "empty");
    ASSERT_TRUE(until([&] { return visible("avatarVoiceEmpty"); }));
    ASSERT_TRUE(run(editor->saveChanges()));
    EXPECT_EQ(snapshot("avatars/v1").data.value("voice_sample").toString(), stored);
    expectNoWarnings();
}

TEST_F(AvatarEditorSectionsTest, AVoiceSampleOfASignedOutPersonIsNotUploaded) {
    AvatarEditorController signedOut;
    signedOut.open({{"id", "v2"}, {"name", "Nova"}});
    const QString clip = dir.filePath("clip.wav");
    QFile file(clip);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    file.close();
    signedOut.pickVoiceSample(clip);
    signOutIfSignedIn();
    const std::optional<QString> url = run(signedOut.uploadVoiceSample());
    EXPECT_FALSE(url);
    EXPECT_EQ(signedOut.lastToast(), "Failed to upload voice sample: Exception: User not authenticated");
    EXPECT_FALSE(signedOut.voiceUploading());
}

TEST_F(AvatarEditorSectionsTest, TheAutomationSectionReadsThePolicyAndReloadsItWhenTurnedOn) {
    const QString policyPath = "/api/v1/automation/avatars/" + uid + "/a1/policy";
    server.route("GET", policyPath)
        .json(501, QVariantMap{{"detail", "Automated content creation is not available on this computer."}})
        .json(200, QVariantMap{{"policy", QVariantMap{{"autoText", true}, {"textPostsPerDay", 2.9}}}});
    server.route("POST", "/api/v1/automation/avatars/enable-automation").json(200, QVariantMap{{"ok", true}});
    putAvatar("a1", {});
    showEditor({{"id", "a1"}, {"name", "Nova"}, {"isAutomationEnabled", false}});
    ASSERT_TRUE(until([&] { return server.requestsTo(policyPath).size() == 1; }));
    EXPECT_FALSE(editor->policyLoaded());
    scrollTo("avatarAutomation");
    EXPECT_EQ(text("avatarAutomationText"),
              "Turn on automation to let Nova create content for you. You'll choose what gets generated.");
    EXPECT_FALSE(visible("avatarAutomationActive"));
    QQuickItem *toggle = harness->find("avatarAutomationToggle");
    auto inToggle = [&](const char *name) { return toggle->findChild<QQuickItem *>(name); };
    EXPECT_EQ(inToggle("pillGlyph")->property("text").toString(), QString::fromUtf8("\uf1e6")); // power

    tap("avatarAutomationToggle");
    ASSERT_TRUE(until([&] { return editor->automationEnabled() && editor->policyLoaded(); }));
    EXPECT_EQ(server.requestsTo(policyPath).size(), 2);
    EXPECT_EQ(editor->policy()->textPostsPerDay, 2);
    EXPECT_TRUE(editor->policy()->autoText);
    EXPECT_EQ(editor->originalPolicy(), editor->policy());
    ASSERT_TRUE(until([&] { return visible("avatarAutomationActive"); }));
    EXPECT_EQ(text("avatarAutomationText"), "Nova will create content daily based on your settings below.");
    EXPECT_EQ(inToggle("pillGlyph")->property("text").toString(), QString::fromUtf8("\uf011")); // power-off
    test::shootLightAndDark(*harness, "avatar-editor-automation", &clock);

    // While busy only the icon gives way to the spinner; the label stays.
    toggle->setProperty("busy", true);
    scrollTo("avatarAutomation");
    harness->waitForRendering();
    EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(inToggle("pillIconSpinner")));
    EXPECT_FALSE(test::QmlHarness::isEffectivelyVisible(inToggle("pillGlyph")));
    EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(inToggle("pillLabel")));
    EXPECT_EQ(inToggle("pillLabel")->property("text").toString(), "Disable Automation");
    test::shootLightAndDark(*harness, "avatar-editor-automation-busy", &clock);
    toggle->setProperty("busy", false);

    // Turning it off does not read the policy again.
    editor->setAutomationEnabled(false);
    editor->setAutomationEnabled(false);
    harness->waitForRendering(100);
    EXPECT_EQ(server.requestsTo(policyPath).size(), 2);
    expectNoWarnings();
}

TEST_F(AvatarEditorSectionsTest, SignedOutTheAutomationPolicyIsNotAskedFor) {
    signOutIfSignedIn();
    AvatarEditorController signedOut;
    signedOut.open({{"id", "a2"}, {"name", "Nova"}});
    EXPECT_EQ(signedOut.policyLoads(), 0);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AvatarEditorSectionsTest, SocialConnectionsListTheAccountsAndTheWhatsAppRowSaysItCouldNotCheck) {
    putAvatar("s1",
              {{"socialHandles", QVariantMap{{"x", "@nova"},
                                             {"youtube", QVariantMap{{"channelName", "novatv"}, {"name", "Nova TV"}}},
                                             {"tiktok", "nova"}}}});
    showEditor({{"id", "s1"}, {"name", "Nova"}});
    ASSERT_TRUE(until([&] { return editor->socialRows().size() == 2; }))
        << QJsonDocument::fromVariant(editor->socialRows()).toJson().toStdString();
    ASSERT_TRUE(until([&] { return visible("avatarSocialRow_x") && visible("avatarSocialRow_youtube"); }));
    EXPECT_FALSE(visible("avatarSocialRow_tiktok"));
    EXPECT_EQ(text("avatarSocialNote"), "Posts go out from the desktop app: Settings → Connections → Posting browser.");
    ASSERT_TRUE(until([&] { return text("avatarWhatsAppWords") == "Couldn't check"; }, 20000))
        << text("avatarWhatsAppWords").toStdString();
    EXPECT_EQ(text("avatarWhatsAppAction"), "Try again");
    scrollTo("avatarSocialSection");
    test::shootLightAndDark(*harness, "avatar-editor-social", &clock);
    expectNoWarnings();
}

// The refresh after opening reads both copies: the person's own copy's lists and social
// handles win, the public copy's stand in only where the own copy holds none.
TEST_F(AvatarEditorSectionsTest, TheRefreshPrefersThePersonsOwnCopyOverThePublicOne) {
    put("users/" + uid + "/avatars/r1", {{"id", "r1"},
                                         {"userId", uid},
                                         {"name", "Nova"},
                                         {"inspirationProfiles", QVariantList{"https://www.instagram.com/own"}},
                                         {"socialHandles", QVariantMap{{"x", "@own"}}}});
    put("avatars/r1", {{"id", "r1"},
                       {"userId", uid},
                       {"name", "Nova"},
                       {"inspirationProfiles", QVariantList{"https://www.instagram.com/public"}},
                       {"contextImages", QVariantList{QVariantMap{{"url", "https://x.test/a.png"}, {"name", "A"}}}},
                       {"socialHandles", QVariantMap{{"x", "@public"}}}});
    AvatarEditorController editor;
    editor.open({{"id", "r1"}, {"name", "Nova"}});
    ASSERT_TRUE(until([&] { return !editor.inspirationProfiles().isEmpty(); }));
    EXPECT_EQ(editor.inspirationProfiles(), QStringList({"https://www.instagram.com/own"}));
    ASSERT_EQ(editor.contextImages().size(), 1) << "the own copy has none: the public one stands in";
    EXPECT_EQ(editor.contextImages().first().toMap().value("name").toString(), "A");
    ASSERT_TRUE(until([&] { return !editor.socialRows().isEmpty(); }));
    EXPECT_TRUE(QJsonDocument::fromVariant(editor.socialRows()).toJson().contains("@own"))
        << QJsonDocument::fromVariant(editor.socialRows()).toJson().toStdString();
    EXPECT_FALSE(QJsonDocument::fromVariant(editor.socialRows()).toJson().contains("@public"));
}

// Leaving the editor while it saves: it goes from view at once, the save still stores
// everything and runs the updated action, no toast is shown, and the page closes at the end.
TEST_F(AvatarEditorSectionsTest, LeavingDuringASaveStillStoresItWithoutAToast) {
    putAvatar("q1", {{"description", "Old words"}});
    // A map without a name sends a rename first: the save waits on the backend.
    server.route("POST", "/avatars/rename").json(200, QVariantMap{{"avatar", QVariantMap{{"name", "Nova"}}}});
    AvatarEditorController editor;
    QSignalSpy updated(&editor, &AvatarEditorController::updated);
    QSignalSpy closed(&editor, &AvatarEditorController::closeRequested);
    editor.open({{"id", "q1"}, {"description", "Old words"}});
    editor.setName("Nova");
    editor.setDescription("  New words  ");
    editor.save();
    ASSERT_TRUE(editor.isSaving());
    editor.leave();
    EXPECT_TRUE(editor.left());
    EXPECT_EQ(closed.count(), 0) << "the page closes when the save has ended";
    ASSERT_TRUE(until([&] { return closed.count() == 1; }));
    EXPECT_EQ(updated.count(), 1);
    EXPECT_TRUE(editor.lastToast().isEmpty()) << editor.lastToast().toStdString();
    EXPECT_EQ(snapshot("users/" + uid + "/avatars/q1").data.value("description").toString(), "New words");
    EXPECT_EQ(snapshot("avatars/q1").data.value("description").toString(), "New words");
    EXPECT_EQ(server.requestsTo("/avatars/rename").size(), 1);

    // Not saving, the back control closes at once.
    AvatarEditorController idle;
    QSignalSpy idleClosed(&idle, &AvatarEditorController::closeRequested);
    idle.open({{"id", "q1"}, {"name", "Nova"}});
    idle.leave();
    EXPECT_EQ(idleClosed.count(), 1);
    EXPECT_FALSE(idle.left());
}

TEST_F(AvatarEditorSectionsTest, TheWhatsAppRowNamesAnAvatarWithoutANameAndTriesAgain) {
    WhatsAppAvatarRowController row;
    row.setAvatarId("s2");
    row.setAvatarName("   ");
    EXPECT_EQ(row.shownName(), "This avatar");
    EXPECT_EQ(row.state(), "checking");
    EXPECT_TRUE(row.spinning());
    EXPECT_EQ(row.words(), "Checking...");
    run(row.refresh());
    EXPECT_EQ(row.state(), "unknown");
    EXPECT_EQ(row.actionLabel(), "Try again");
    row.act();
    ASSERT_TRUE(until([&] { return row.state() == "unknown"; }, 20000));
    EXPECT_EQ(row.words(), "Couldn't check");
    EXPECT_FALSE(row.canManage());
}

TEST_F(AvatarEditorSectionsTest, ClosingTheEditorWhileGeneratingDeletesTheGenerationRecords) {
    server.route("POST", "/avatars/generate-image").json(200, QVariantMap{{"success", true}, {"execution_id", "e9"}});
    put("generation_processes/e9", {{"status", "running"}});
    put("task_id_mappings/t9", {{"execution_id", "e9"}});
    {
        AvatarEditorController closing;
        closing.open({{"id", "g9"}, {"name", "Nova"}});
        closing.generateImage("");
        ASSERT_TRUE(until([&] { return closing.executionId() == "e9"; }));
        EXPECT_TRUE(closing.isGenerating());
    }
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return !snapshot("generation_processes/e9").exists && !snapshot("task_id_mappings/t9").exists;
    }));
}

TEST_F(AvatarEditorSectionsTest, TheStoredSampleIsLoadedAtItsFirstPlayAndPlaysAgainFromTheSameSource) {
    const QString path = dir.filePath("stored.wav");
    ASSERT_TRUE(test::writeAudioFile(path, test::silentWav(3000)));
    const QString stored = QUrl::fromLocalFile(path).toString();
    AvatarEditorController editor;
    editor.open({{"id", "v3"}, {"name", "Nova"}, {"voice_sample", stored}});
    EXPECT_EQ(editor.voiceView(), "stored");
    EXPECT_EQ(editor.voiceTitle(), "Voice Sample");
    EXPECT_EQ(editor.voiceSubtitle(), "Tap to preview");
    editor.toggleVoicePlayback();
    ASSERT_TRUE(until([&] { return editor.voicePlaying(); }));
    // The engine tells the length once it has read the file, which may follow the start.
    EXPECT_TRUE(until([&] { return editor.voiceDurationText() == "00:03"; }))
        << editor.voiceDurationText().toStdString();
    editor.toggleVoicePlayback();
    ASSERT_TRUE(until([&] { return !editor.voicePlaying(); }));
    editor.seekVoice(0.5);
    EXPECT_EQ(editor.voicePositionText(), "00:01");
    editor.toggleVoicePlayback();
    ASSERT_TRUE(until([&] { return editor.voicePlaying(); }));
    // Without a new sample the save's upload gives the stored address unchanged.
    EXPECT_EQ(run(editor.uploadVoiceSample()), std::optional<QString>(stored));
}

TEST_F(AvatarEditorSectionsTest, ChoosingAFileStopsTheSampleFirstAndTheEditorIsToldOfEachNewOrRemovedSample) {
    const QString path = dir.filePath("stored.wav");
    // Two minutes: it is still playing when the checks below are done.
    ASSERT_TRUE(test::writeAudioFile(path, test::silentWav(120000)));
    const QString stored = QUrl::fromLocalFile(path).toString();
    AvatarEditorController editor;
    QSignalSpy told(&editor, &AvatarEditorController::voiceSampleChanged);
    editor.open({{"id", "v4"}, {"name", "Nova"}, {"voice_sample", stored}});
    editor.toggleVoicePlayback();
    ASSERT_TRUE(until([&] { return editor.voicePlaying(); }));

    // A file over the limit is refused, and the sample that played has stopped.
    const QString over = dir.filePath("over.m4a");
    {
        QFile file(over);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(AvatarEditorController::kVoiceSampleMaxBytes + 1));
    }
    editor.pickVoiceSample(over);
    EXPECT_EQ(editor.lastToast(), "Audio too large. Max 60 MB.");
    ASSERT_TRUE(until([&] { return !editor.voicePlaying(); }));
    EXPECT_EQ(editor.voiceView(), "stored");
    EXPECT_EQ(editor.voiceSampleUrl(), stored);
    EXPECT_EQ(told.size(), 0);
    // The stored sample still plays when asked again.
    editor.toggleVoicePlayback();
    ASSERT_TRUE(until([&] { return editor.voicePlaying(); }));

    // A taken file: told (with null) once it is loaded; a removal: told again.
    const QString clip = dir.filePath("clip.wav");
    ASSERT_TRUE(test::writeAudioFile(clip, test::silentWav(1500)));
    editor.pickVoiceSample(clip);
    EXPECT_EQ(editor.voiceView(), "new");
    ASSERT_TRUE(until([&] { return told.size() == 1; }));
    EXPECT_TRUE(told.at(0).at(0).value<QVariant>().isNull());
    editor.removeVoiceSample();
    EXPECT_EQ(editor.voiceView(), "empty");
    ASSERT_EQ(told.size(), 2);
    EXPECT_TRUE(told.at(1).at(0).value<QVariant>().isNull());
}

TEST_F(AvatarEditorSectionsTest, TheAdsRowOpensTheWebsitesAdsPageForThisAvatarOrNamesIt) {
    putAvatar("av-ads", {});
    showEditor({{"id", "av-ads"}, {"name", "Nova"}});
    scrollTo("avatarEditorAds");
    EXPECT_TRUE(visible("avatarEditorAds"));
    const QString address = AvatarEditorController::adsAddress();
    EXPECT_TRUE(text("avatarEditorAdsSubtitle").contains(address));
    // The row sits after the automation section and before the delete button.
    const qreal ads = harness->find("avatarEditorAds")->y();
    EXPECT_GT(ads, harness->find("avatarAutomation")->y());
    EXPECT_LT(ads, harness->find("avatarEditorDelete")->y());
    test::shootLightAndDark(*harness, "avatar-editor-ads", &clock);
    // The page lies over the splash picture at half strength in dark mode only.
    EXPECT_FALSE(visible("avatarEditorBackdrop"));
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::dark));
    harness->waitForRendering(200);
    EXPECT_TRUE(visible("avatarEditorBackdrop"));
    EXPECT_DOUBLE_EQ(harness->property("avatarEditorBackdrop", "opacity").toDouble(), 0.5);
    EXPECT_TRUE(harness->property("avatarEditorBackdrop", "source").toString().endsWith("app_background_dark.svg"));
    EXPECT_TRUE(until([&] { return harness->property("avatarEditorBackdrop", "status").toInt() == 1; }));
    harness->waitForRendering(200);
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) +
                        "/avatar-editor-backdrop-dark.png");
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));

    struct Case {
        const char *name;
        bool opens;
    };
    for (const Case &c : {Case{"the browser opens", true}, Case{"no browser", false}}) {
        SCOPED_TRACE(c.name);
        QList<QUrl> asked;
        AvatarEditorController::setExternalOpener([&](const QUrl &url) {
            asked << url;
            return c.opens;
        });
        const QString before = editor->lastToast();
        tap("avatarEditorAds");
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked.first().toString(QUrl::RemoveQuery), address);
        EXPECT_EQ(QUrlQuery(asked.first()).queryItemValue("avatar"), "av-ads");
        if (c.opens) {
            EXPECT_EQ(editor->lastToast(), before);
        } else {
            EXPECT_TRUE(editor->lastToast().contains(address)) << editor->lastToast().toStdString();
            EXPECT_TRUE(editor->lastToast().startsWith("Could not open the browser"));
        }
    }
    AvatarEditorController::setExternalOpener({});
}

#include "avatar_editor_sections_test.moc"
