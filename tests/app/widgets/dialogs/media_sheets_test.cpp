#include "core/qml_module.h"
#include "services/theme/app_theme_service.h"
#include "support/await.h"
#include "support/qml_harness.h"
#include "widgets/dialogs/dialog_host.h"
#include "widgets/dialogs/file_chooser.h"
#include "widgets/dialogs/image_popup.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString kSheetShots = QStringLiteral("/tmp/quillmere_shots/dialogs/");

// A picker the test answers: it records each request and waits for answer().
class ScriptedChooser : public qm::FileChooser {
public:
    QCoro::Task<std::optional<QString>> choose(qm::FileChoiceRequest request) override {
        requests.append(request);
        pending = std::make_shared<qm::Completer<std::optional<QString>>>();
        auto waiting = pending;
        QCoro::Task<std::optional<QString>> answer = waiting->future();
        co_return co_await answer;
    }
    void answer(std::optional<QString> path) {
        ASSERT_TRUE(pending) << "the picker was not opened";
        pending->complete(std::move(path));
    }
    QList<qm::FileChoiceRequest> requests;
    std::shared_ptr<qm::Completer<std::optional<QString>>> pending;
};

struct SheetScreen : qm::test::QmlHarness {
    explicit SheetScreen(bool withLayer = true) : chooser(std::make_shared<ScriptedChooser>()) {
        qm::DialogHost::resetInstanceForTests();
        qm::ImagePopup::setFileChooser(chooser);
        addImportPath(qm::kQmlImportPath);
        loadInline(QByteArray("import QtQuick\nimport Quillmere\nItem { width: 420; height: 760\n") +
                   (withLayer ? "DialogLayer { objectName: 'layer'; anchors.fill: parent\n"
                                " Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground } }"
                              : "") +
                   "\n}");
    }
    ~SheetScreen() {
        qm::DialogHost::resetInstanceForTests();
        qm::ImagePopup::setFileChooser(nullptr);
    }
    std::shared_ptr<ScriptedChooser> chooser;
};

} // namespace

TEST(MediaPathTest, VideoExtensionsAreTestedInLowerCase) {
    struct Case {
        const char *path;
        bool video;
    };
    const Case cases[] = {
        {"/home/me/clip.MOV", true},
        {"/a/b/movie.mp4", true},
        {"x.m4v", true},
        {"x.AVI", true},
        {"x.mkv", true},
        {"x.webm", true},
        {"x.3gp", true},
        {"x.HEVC", true},
        {"/home/me/photo.heic", false},
        {"/a/b.mp4/photo.jpg", false},
        {"mp4", true},
        {"/tmp/noextension", false},
        {"archive.mp4.txt", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(qm::isVideoPath(QString::fromUtf8(c.path)), c.video);
    }
}

TEST(MediaSheetTest, ChoosingAFileYieldsItsPathAndWhetherItIsAVideoThenCloses) {
    SheetScreen s;
    auto task = qm::ImagePopup::showMediaBottomSheet();
    ASSERT_TRUE(s.isVisible("mediaPickerSheet"));
    EXPECT_EQ(s.text("mediaPickerSheetLabel"), "Choose file");
    EXPECT_DOUBLE_EQ(s.property("mediaPickerSheetPanel", "height").toDouble(), 100.0);
    EXPECT_DOUBLE_EQ(s.property("mediaPickerSheetPanel", "width").toDouble(), 420.0);
    EXPECT_EQ(s.property("mediaPickerSheetPanel", "color").value<QColor>(), QColor("#FF161E33"));
    EXPECT_EQ(s.property("mediaPickerSheetLabel", "color").value<QColor>(),
              qm::AppThemeService::instance().textPrimary());
    s.screenshot(kSheetShots + "media_sheet.png");

    s.click("mediaPickerSheetChoiceArea");
    ASSERT_EQ(s.chooser->requests.size(), 1);
    EXPECT_EQ(s.chooser->requests[0].kind, qm::FileChoiceRequest::Kind::media);
    // The sheet waits for the picker, and a second tap opens no second picker.
    EXPECT_TRUE(s.isVisible("mediaPickerSheet"));
    s.click("mediaPickerSheetChoiceArea");
    EXPECT_EQ(s.chooser->requests.size(), 1);

    s.chooser->answer(QStringLiteral("/home/me/clip.MOV"));
    const auto result = qm::test::await(std::move(task));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->path, "/home/me/clip.MOV");
    EXPECT_TRUE(result->isVideo);
    EXPECT_EQ(qm::DialogHost::instance().routeCount(), 0);

    auto photo = qm::ImagePopup::showMediaBottomSheet();
    s.click("mediaPickerSheetChoiceArea");
    s.chooser->answer(QStringLiteral("/home/me/photo.heic"));
    EXPECT_EQ(qm::test::await(std::move(photo)), (qm::MediaResult{"/home/me/photo.heic", false}));
}

TEST(MediaSheetTest, CancellingThePickerOrDismissingTheSheetYieldsNothing) {
    SheetScreen s;
    auto cancelled = qm::ImagePopup::showMediaBottomSheet();
    s.click("mediaPickerSheetChoiceArea");
    s.chooser->answer(std::nullopt);
    EXPECT_EQ(qm::test::await(std::move(cancelled)), std::nullopt);
    EXPECT_EQ(qm::DialogHost::instance().routeCount(), 0);

    // A tap above the sheet dismisses it without opening the picker.
    auto dismissed = qm::ImagePopup::showMediaBottomSheet();
    QTest::mouseClick(s.window(), Qt::LeftButton, {}, QPoint(200, 100));
    EXPECT_EQ(qm::test::await(std::move(dismissed)), std::nullopt);
    EXPECT_EQ(s.chooser->requests.size(), 1);

    // Closed while the picker is open: the late answer closes nothing a second time.
    auto closedEarly = qm::ImagePopup::showImageBottomSheet();
    s.click("mediaPickerSheetChoiceArea");
    EXPECT_TRUE(qm::DialogHost::instance().closeTopRoute());
    EXPECT_EQ(qm::test::await(std::move(closedEarly)), std::nullopt);
    auto other = qm::ImagePopup::openMediaBottomSheet(); // a newer sheet on top
    ASSERT_NE(other, nullptr);
    QTemporaryDir dir;
    const QString late = dir.filePath("late.png");
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(late, "PNG"));
    s.chooser->answer(late);
    QCoreApplication::processEvents();
    EXPECT_TRUE(other->isOpen());
    EXPECT_EQ(qm::DialogHost::instance().routeCount(), 1);
    // Nobody waits for the late file, so no copy of it is made: a copy would be
    // written by a worker job started with the answer; once the loop has settled
    // (no event pending, no job running), it would be there.
    ASSERT_TRUE(qm::test::settle());
    EXPECT_TRUE(QDir(qm::ImagePopup::pickedImagesFolder()).entryList(QDir::Files).isEmpty());
}

TEST(ImageSheetTest, PicturesArePickedWithinTheLimitsAndCoversAtFullSize) {
    SheetScreen s;
    QTemporaryDir dir;
    const QString big = dir.filePath("big.jpg");
    QImage image(2400, 3000, QImage::Format_RGB32);
    image.fill(QColor("#FF3366AA"));
    ASSERT_TRUE(image.save(big, "JPEG", 95));

    auto picture = qm::ImagePopup::showImageBottomSheet(qm::ImagePickPurpose::picture);
    EXPECT_EQ(s.text("mediaPickerSheetLabel"), "Choose image");
    s.click("mediaPickerSheetChoiceArea");
    ASSERT_EQ(s.chooser->requests.size(), 1);
    EXPECT_EQ(s.chooser->requests[0].kind, qm::FileChoiceRequest::Kind::image);
    s.chooser->answer(big);
    const auto limited = qm::test::await(std::move(picture));
    ASSERT_TRUE(limited.has_value());
    EXPECT_NE(*limited, big);
    EXPECT_TRUE(limited->startsWith(qm::ImagePopup::pickedImagesFolder()));
    QImageReader reader(*limited);
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size(), QSize(1080, 1350));

    auto cover = qm::ImagePopup::showImageBottomSheet(qm::ImagePickPurpose::cover);
    s.click("mediaPickerSheetChoiceArea");
    s.chooser->answer(big);
    EXPECT_EQ(qm::test::await(std::move(cover)), std::optional<QString>(big));

    // A small picture keeps its size; a file that is no picture is handed over as it is.
    const QString small = dir.filePath("small.png");
    ASSERT_TRUE(QImage(300, 200, QImage::Format_ARGB32).save(small));
    auto copy = qm::writeLimitedCopy(small, qm::PickLimits{}, dir.filePath("out"), 42);
    ASSERT_TRUE(copy.has_value());
    EXPECT_TRUE(copy->endsWith("picked_42.png"));
    EXPECT_EQ(QImageReader(*copy).size(), QSize(300, 200));
    EXPECT_TRUE(qm::writeLimitedCopy(small, qm::PickLimits{}, dir.filePath("out"), 42)->endsWith("picked_42_2.png"));
    const QString notes = dir.filePath("notes.jpg");
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    auto odd = qm::ImagePopup::showImageBottomSheet();
    s.click("mediaPickerSheetChoiceArea");
    s.chooser->answer(notes);
    EXPECT_EQ(qm::test::await(std::move(odd)), std::optional<QString>(notes));
}

TEST(ImageSheetTest, WithoutACurrentPlaceTheSheetsShowNothingAndYieldNothing) {
    SheetScreen s(false);
    EXPECT_EQ(qm::test::await(qm::ImagePopup::showImageBottomSheet()), std::nullopt);
    EXPECT_EQ(qm::test::await(qm::ImagePopup::showMediaBottomSheet()), std::nullopt);
    EXPECT_FALSE(s.exists("mediaPickerSheet"));
    EXPECT_TRUE(s.chooser->requests.isEmpty());
}

TEST(ImageSheetTest, QmlCallersGetThePathInACallback) {
    SheetScreen s;
    s.rootObject()->setProperty("objectName", "root");
    QObject *root = s.rootObject();
    QJSEngine *engine = qjsEngine(root);
    ASSERT_NE(engine, nullptr);
    QVariant received = QStringLiteral("unset");
    QJSValue onDone = engine->evaluate("(function(path) { return path })");
    ASSERT_TRUE(onDone.isCallable());
    qm::DialogRoute *route = qm::ImagePopup::instance().showImageBottomSheet(QStringLiteral("cover"), onDone);
    ASSERT_NE(route, nullptr);
    QObject::connect(route, &qm::DialogRoute::closed, [&](const QVariant &v) { received = v; });
    s.click("mediaPickerSheetChoiceArea");
    s.chooser->answer(QStringLiteral("/home/me/cover.png"));
    EXPECT_TRUE(s.waitUntil([&] { return received == QVariant(QStringLiteral("/home/me/cover.png")); }));
}

TEST(ImageSheetTest, APlaceInsideAPopupGetsThePickerAtOnceAndThePathInItsCallback) {
    SheetScreen s;
    auto *place = qobject_cast<QQuickItem *>(s.rootObject());
    ASSERT_NE(place, nullptr);
    QJSEngine::setObjectOwnership(place, QJSEngine::CppOwnership);
    QJSEngine *engine = qjsEngine(place);
    ASSERT_NE(engine, nullptr);
    // The callback writes what it got into the place's name.
    QJSValue making = engine->evaluate(
        "(function(target) { return function(path) { target.objectName = path === null ? 'nothing' : path } })");
    const QJSValue onDone = making.call({engine->newQObject(place)});
    ASSERT_TRUE(onDone.isCallable());

    qm::ImagePopup::instance().chooseImage(place, QStringLiteral("cover"), onDone);
    ASSERT_TRUE(s.waitUntil([&] { return s.chooser->requests.size() == 1; }));
    // No sheet: the picker itself, for the place's window.
    EXPECT_FALSE(s.exists("mediaPickerSheet"));
    EXPECT_EQ(s.chooser->requests.first().kind, qm::FileChoiceRequest::Kind::image);
    EXPECT_EQ(s.chooser->requests.first().place.data(), place);
    s.chooser->answer(QStringLiteral("/home/me/cover.png"));
    EXPECT_TRUE(s.waitUntil([&] { return place->objectName() == QStringLiteral("/home/me/cover.png"); }))
        << place->objectName().toStdString();

    // A cancelled picker answers null.
    qm::ImagePopup::instance().chooseImage(place, QStringLiteral("picture"), onDone);
    ASSERT_TRUE(s.waitUntil([&] { return s.chooser->requests.size() == 2; }));
    s.chooser->answer(std::nullopt);
    EXPECT_TRUE(s.waitUntil([&] { return place->objectName() == QStringLiteral("nothing"); }))
        << place->objectName().toStdString();
}

TEST(QuickFileChooserTest, OpensQtQuickFileDialogAndACancelYieldsNothing) {
    qm::DialogHost::resetInstanceForTests();
    qm::test::QmlHarness h;
    h.addImportPath(qm::kQmlImportPath);
    h.loadInline("import QtQuick\nItem { objectName: 'page'; width: 640; height: 480 }");
    qm::FileChoiceRequest request;
    request.kind = qm::FileChoiceRequest::Kind::image;
    request.title = "Choose image";
    request.nameFilters = qm::fileChoiceNameFilters(request.kind);
    request.place = h.find("page");
    qm::QuickFileChooser chooser;
    auto task = chooser.choose(request);
    // The built-in dialog opens on the window (no desktop picker offscreen); Escape cancels it.
    ASSERT_TRUE(h.waitUntil([&] {
        QTest::keyClick(h.window(), Qt::Key_Escape);
        return task.isReady();
    }));
    EXPECT_EQ(qm::test::await(std::move(task)), std::nullopt);
}

namespace {

// Whether an item of the window shows the words (a text on screen).
bool pickerShowsText(QQuickItem *item, const QString &words) {
    if (!qm::test::QmlHarness::isEffectivelyVisible(item))
        return false;
    if (item->property("text").toString() == words)
        return true;
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.begin(), children.end(),
                       [&](QQuickItem *child) { return pickerShowsText(child, words); });
}

} // namespace

// A dialog's own content item (made by the control, not by QML) is a place the picker
// opens over like any other: the picker shows its title over the dialog.
TEST(QuickFileChooserTest, OpensOverAPopupsOwnContentItem) {
    qm::DialogHost::resetInstanceForTests();
    qm::test::QmlHarness h;
    h.addImportPath(qm::kQmlImportPath);
    h.loadInline("import QtQuick\nimport QtQuick.Controls\nItem { width: 800; height: 600\n"
                 "  Popup { objectName: 'dialog'; parent: Overlay.overlay; width: 400; height: 300; modal: true\n"
                 "    visible: true\n    Text { text: 'A dialog' } } }");
    QObject *dialog = h.findObject("dialog");
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(h.waitUntil([&] { return dialog->property("opened").toBool(); }));
    auto *content = dialog->property("contentItem").value<QQuickItem *>();
    ASSERT_TRUE(content);
    qm::FileChoiceRequest request;
    request.kind = qm::FileChoiceRequest::Kind::image;
    request.title = "Choose image";
    request.nameFilters = qm::fileChoiceNameFilters(request.kind);
    request.place = content;
    qm::QuickFileChooser chooser;
    auto task = chooser.choose(request);
    EXPECT_TRUE(h.waitUntil([&] { return pickerShowsText(h.window()->contentItem(), "Choose image"); }, 5000));
    EXPECT_FALSE(task.isReady());
    QDir().mkpath(kSheetShots);
    h.screenshot(kSheetShots + "file_picker_over_dialog.png");
    ASSERT_TRUE(h.waitUntil([&] {
        QTest::keyClick(h.window(), Qt::Key_Escape);
        return task.isReady();
    }));
    EXPECT_EQ(qm::test::await(std::move(task)), std::nullopt);
}
