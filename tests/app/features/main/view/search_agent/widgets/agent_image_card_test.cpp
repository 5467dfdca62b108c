// The chat's card for a picture the agent made: its takes and the one shown, the bar's
// counter, the aspect ratio and its menu, the reference notes and the file title (a
// table over the card's state); then the card as the person sees it, its pictures from
// a scripted server on loopback, the waiting form, a picture that does not load (the
// card says so and the console stays quiet), and the profile sheet's choices.

#include "app/features/main/view/search_agent/widgets/media_cards_view_fixture.h"

#include "app/services/notification/opened_links.h"
#include "core/api_client.h"
#include "features/main/view/search_agent/widgets/images/agent_image_card.h"
#include "features/main/view/search_agent/widgets/images/profile_image_sheet.h"
#include "features/main/view/search_agent/widgets/images/quiet_image.h"
#include "features/main/view/search_agent/widgets/media/media_address.h"
#include "support/fake_http_server.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QImage>
#include <QJsonDocument>
#include <QScreen>
#include <QWheelEvent>
#include <algorithm>

#include <QTest>

using namespace qm;

namespace {

QByteArray pngOf(int width, int height, const char *colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(colour));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

struct StateCase {
    const char *name;
    QVariantMap context;
    QString aspectInput;
    QString bar;
    QString shown;
    bool arrows;
    double aspectValue;
    double waitingAspect;
    QString referencesLabel;
    QString referencesNote;
    QString aspectFace;
};

class ImageCardStateTable : public ::testing::TestWithParam<StateCase> {};

TEST_P(ImageCardStateTable, ReadsTheContext) {
    const StateCase &c = GetParam();
    AgentImageCardState state;
    state.setAttachment({{"url", "https://e.com/own.png"}, {"context", c.context}});
    state.setAspectRatio(c.aspectInput);
    EXPECT_EQ(state.barLabel(), c.bar);
    EXPECT_EQ(state.shownUrl(), c.shown);
    EXPECT_EQ(state.showArrows(), c.arrows);
    EXPECT_DOUBLE_EQ(state.aspectValue(), c.aspectValue);
    EXPECT_DOUBLE_EQ(state.waitingAspect(), c.waitingAspect);
    EXPECT_EQ(state.referencesLabel(), c.referencesLabel);
    EXPECT_EQ(state.referencesNote(), c.referencesNote);
    EXPECT_EQ(state.aspectFace(), c.aspectFace);
}

const QString kNone = QStringLiteral("None yet \u2014 add one to steer likeness, which a prompt alone cannot.");
QVariantList eightReferences() {
    QVariantList out;
    for (int i = 0; i < 8; ++i)
        out << QStringLiteral("https://e.com/r%1.png").arg(i);
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImageCardStateTable,
    ::testing::Values(
        StateCase{"threeTakes",
                  {{"takes", QVariantList{"a", "b", "c"}}, {"takeIndex", 2}, {"takeCount", 3}, {"aspectRatio", "9:16"}},
                  "",
                  "3 / 3",
                  "c",
                  true,
                  9.0 / 16.0,
                  9.0 / 16.0,
                  "References",
                  kNone,
                  "9:16"},
        StateCase{"oneTakeEdit",
                  {{"takes", QVariantList{"a"}}, {"isEdit", true}},
                  "",
                  "Edit",
                  "a",
                  false,
                  16.0 / 9.0,
                  1.0,
                  "References",
                  kNone,
                  "Same as this image"},
        StateCase{"moreTakesCountedThanListed",
                  {{"takes", QVariantList{"a", "b"}}, {"takeIndex", 4}, {"takeCount", 5}},
                  "",
                  "5 / 5",
                  "https://e.com/own.png",
                  true,
                  16.0 / 9.0,
                  1.0,
                  "References",
                  kNone,
                  "Same as this image"},
        StateCase{"aspectOutsideTheTable",
                  {{"aspectRatio", " 2:3 "}, {"references", eightReferences()}},
                  "",
                  "",
                  "https://e.com/own.png",
                  false,
                  2.0 / 3.0,
                  2.0 / 3.0,
                  QString::fromUtf8("References \u00B7 8"),
                  "Regenerate uses the first 6.",
                  "Same as this image"},
        StateCase{"aspectThatIsNoRatio",
                  {{"aspectRatio", "wide"}},
                  "",
                  "",
                  "https://e.com/own.png",
                  false,
                  16.0 / 9.0,
                  16.0 / 9.0,
                  "References",
                  kNone,
                  "Same as this image"},
        StateCase{"aspectFromTheInput",
                  {},
                  "9:16",
                  "",
                  "https://e.com/own.png",
                  false,
                  9.0 / 16.0,
                  9.0 / 16.0,
                  "References",
                  kNone,
                  "9:16"},
        StateCase{"onlyWebReferencesCount",
                  {{"references", QVariantList{"https://e.com/r.png", "/home/ann/r.png", 7}}},
                  "",
                  "",
                  "https://e.com/own.png",
                  false,
                  16.0 / 9.0,
                  1.0,
                  QString::fromUtf8("References \u00B7 1"),
                  "",
                  "Same as this image"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ImageCardState, StepsBetweenTakesWithinTheCount) {
    AgentImageCardState state;
    state.setAttachment(
        {{"url", "u"},
         {"context", QVariantMap{{"takes", QVariantList{"a", "b", "c"}}, {"takeIndex", 2}, {"takeCount", 3}}}});
    EXPECT_TRUE(state.canPrevious());
    EXPECT_FALSE(state.canNext());
    state.pick(state.shownIndex() - 1);
    state.pick(state.shownIndex() - 1);
    EXPECT_EQ(state.barLabel(), "1 / 3");
    EXPECT_EQ(state.shownUrl(), "a");
    EXPECT_FALSE(state.canPrevious());
    state.pick(-1);
    state.pick(3);
    EXPECT_EQ(state.shownIndex(), 0);
}

TEST(ImageCardState, TheMenuListsThePicturesOwnRatioFirstWhenItIsNotInTheTable) {
    AgentImageCardState state;
    state.setAttachment({{"url", "u"}, {"context", QVariantMap{{"aspectRatio", "2:3"}}}});
    QVariantList entries = state.aspectEntries();
    ASSERT_EQ(entries.size(), 8);
    EXPECT_EQ(entries.first().toMap().value("label"), "Same as this image");
    EXPECT_TRUE(entries.first().toMap().value("current").toBool());
    EXPECT_EQ(entries.at(1).toMap().value("label"), "1:1");
    state.chooseAspect("4:5");
    entries = state.aspectEntries();
    ASSERT_EQ(entries.size(), 7);
    EXPECT_EQ(state.aspectFace(), "4:5");
    EXPECT_TRUE(entries.at(1).toMap().value("current").toBool());
}

TEST(ImageCardState, WithoutAChatThereIsNoRegenerateAndAnEmptyPromptSaysSo) {
    AgentImageCardState state;
    state.setAttachment({{"url", "u"}, {"context", QVariantMap{{"takes", QVariantList{"a"}}}}});
    EXPECT_FALSE(state.canRegenerate());
    state.runRegenerate("anything");
    EXPECT_FALSE(state.regenerating());
    EXPECT_EQ(state.error(), "");
}

TEST(ImageCardState, ANewContextOfTheAttachmentReplacesTheEditedReferencesOnlyWhenTheyWereNotEdited) {
    AgentImageCardState state;
    state.setAttachment({{"url", "u"}, {"context", QVariantMap{{"references", QVariantList{"https://e.com/1.png"}}}}});
    state.setChosenReferences({});
    state.setAttachment({{"url", "u"}, {"context", QVariantMap{{"references", QVariantList{"https://e.com/2.png"}}}}});
    EXPECT_EQ(state.references(), QStringList());
    EXPECT_EQ(state.referencesLabel(), "References");
}

struct TitleCase {
    QString title, prompt, expected;
};

TEST(ImageCardFileTitle, GenericTitlesGiveThePrompt) {
    for (const TitleCase &c : {TitleCase{"Generated image", "a cat", "a cat"}, TitleCase{" IMAGE EDIT ", "p", "p"},
                               TitleCase{"image", "p", "p"}, TitleCase{"Untitled", "p", "p"}, TitleCase{"  ", "p", "p"},
                               TitleCase{" Cat on a pier ", "p", "Cat on a pier"}}) {
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(imageCardFileTitle(c.title, c.prompt), c.expected);
    }
}

TEST(ImageCardEditor, TheAddressIsEncodedAsOneComponent) {
    qputenv(EnvConfig::kWebsiteUrlEnvVar, "https://site.example");
    EXPECT_EQ(imageEditorAddress(" https://e.com/a b.png?x=1&y=2 "),
              "https://site.example/ai/image?src=https%3A%2F%2Fe.com%2Fa%20b.png%3Fx%3D1%26y%3D2");
    EXPECT_EQ(imageEditorAddress("  "), "");
    qunsetenv(EnvConfig::kWebsiteUrlEnvVar);
}

TEST(ProfileSheet, TheButtonCountsTheChoices) {
    EXPECT_EQ(profileSheetButtonText(0), "Select images");
    EXPECT_EQ(profileSheetButtonText(1), "Add 1 image");
    EXPECT_EQ(profileSheetButtonText(3), "Add 3 images");
}

TEST(ProfileSheet, PicturesInTheStripAreAddedAndCannotBeChosen) {
    ProfileImageSheetState sheet;
    sheet.open("", {"https://e.com/in.png"});
    sheet.setImages({{"https://e.com/in.png", "Avatar portrait"},
                     {"https://e.com/b.png", "Beach"},
                     {"https://e.com/c.png", "Reference"}});
    sheet.toggle("https://e.com/in.png");
    sheet.toggle("https://e.com/c.png");
    sheet.toggle("https://e.com/b.png");
    EXPECT_EQ(sheet.chosen(), (QStringList{"https://e.com/c.png", "https://e.com/b.png"}));
    EXPECT_EQ(sheet.buttonText(), "Add 2 images");
    const QVariantMap first = sheet.tiles().first().toMap();
    EXPECT_EQ(first.value("label"), "Added");
    EXPECT_TRUE(first.value("added").toBool());
    sheet.toggle("https://e.com/c.png");
    EXPECT_EQ(sheet.chosen(), QStringList{"https://e.com/b.png"});
}

void wheelAt(QQuickWindow *window, QPointF at, int delta) {
    QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window, &wheel);
}

class AgentImageCardViewTest : public test::MediaCardsViewTest {
protected:
    void SetUp() override {
        test::MediaCardsViewTest::SetUp();
        QuietImageLoader::clearCache();
        server.route("GET", "/a.png").respond(200, pngOf(1200, 900, "#3D5A80"), {{"Content-Type", "image/png"}});
        server.route("GET", "/b.png").respond(200, pngOf(1200, 900, "#E07A5F"), {{"Content-Type", "image/png"}});
        server.route("GET", "/c.png").respond(200, pngOf(1200, 900, "#81B29A"), {{"Content-Type", "image/png"}});
        server.route("GET", "/gone.png").respond(404, "");
    }
    QByteArray cardOf(const QVariantMap &attachment, const QByteArray &extra = {}) {
        const QByteArray json = attachment.isEmpty()
                                    ? QByteArray("{}")
                                    : QJsonDocument::fromVariant(attachment).toJson(QJsonDocument::Compact);
        return "AgentImageCard { objectName: 'card'; x: 16; y: 16; width: 380; attachment: (" + json + "); " + extra +
               " }";
    }
    // The tray has finished opening.
    bool trayOpen() {
        QQuickItem *tray = harness().find("image_tray");
        return tray->height() > 0 && tray->height() == tray->childItems().first()->height();
    }
    QString at(const char *path) { return server.baseUrl() + path; }
    test::FakeHttpServer server;
};

} // namespace

TEST_F(AgentImageCardViewTest, StepsBetweenTakesAndOpensTheTray) {
    const QVariantMap context{{"takes", QVariantList{at("/a.png"), at("/b.png"), at("/c.png")}},
                              {"takeIndex", 2},
                              {"takeCount", 3},
                              {"aspectRatio", "4:3"},
                              {"prompt", "a lighthouse at dusk"}};
    auto &h = show(cardOf({{"type", "image"},
                           {"url", at("/a.png")},
                           {"title", "Generated image"},
                           {"description", "A lighthouse, drawn"},
                           {"context", context}}),
                   420, 760);
    ASSERT_TRUE(h.waitUntil([&] { return h.find("image_picture")->property("ready").toBool(); }, 10000));
    EXPECT_EQ(h.text("image_bar_label"), "3 / 3");
    EXPECT_TRUE(h.property("image_picture", "address").toString().endsWith("/c.png"));
    // Decoded at the screen's width at most, never above the table's 2048.
    EXPECT_LE(h.find("image_picture")->property("implicitWidth").toDouble(), 2048.0);
    const QScreen *screen = h.window()->screen();
    EXPECT_EQ(h.property("image_picture", "decodeWidth").toInt(),
              decodeWidthFor(screen->devicePixelRatio(), screen->size().width()));
    EXPECT_NEAR(h.find("image_stage")->height(), h.find("image_stage")->width() * 0.75, 1.0);

    h.click("image_previous");
    h.click("image_previous");
    EXPECT_EQ(h.text("image_bar_label"), "1 / 3");
    EXPECT_TRUE(h.property("image_picture", "address").toString().endsWith("/a.png"));
    EXPECT_FALSE(h.find("image_previous")->property("enabledNow").toBool());
    ASSERT_TRUE(h.waitUntil([&] { return h.find("image_picture")->property("ready").toBool(); }, 10000));
    // A take shown before comes from the cache at once.
    h.click("image_next");
    h.click("image_next");
    EXPECT_EQ(h.text("image_bar_label"), "3 / 3");
    EXPECT_TRUE(h.find("image_picture")->property("ready").toBool());

    // A tap opens the item's own picture full screen, whichever take is shown.
    h.click("image_stage");
    ASSERT_TRUE(h.waitUntil([&] { return shows("fullScreenImageViewer"); }));
    EXPECT_TRUE(h.property("image_viewer_picture", "address").toString().endsWith("/a.png"));
    // Its prompt is the item's own (its metadata's, else its description): the takes'
    // context prompt is not the picture's.
    EXPECT_EQ(h.property("fullScreenImageViewer", "prompt").toString(), "A lighthouse, drawn");
    ASSERT_TRUE(h.waitUntil([&] { return h.find("image_viewer_picture")->property("ready").toBool(); }, 10000));
    shoot("agent-image-full-screen");
    // The wheel zooms, within half and four times like a pinch.
    QQuickItem *zoomed = h.find("image_viewer_picture");
    const QPointF middle(h.window()->width() / 2.0, h.window()->height() / 2.0);
    wheelAt(h.window(), middle, 120);
    EXPECT_GT(zoomed->scale(), 1.0);
    for (const double asked : {9.0, 4.0, 2.5, 0.2}) {
        zoomed->setScale(asked);
        EXPECT_DOUBLE_EQ(zoomed->scale(), std::clamp(asked, 0.5, 4.0)) << asked;
    }
    h.click("image_viewer_close");
    ASSERT_TRUE(h.waitUntil([&] { return !h.exists("fullScreenImageViewer"); }));

    h.click("image_bar");
    ASSERT_TRUE(h.waitUntil([&] { return shows("image_open") && trayOpen(); }, 3000));
    EXPECT_TRUE(shows("image_prompt"));
    EXPECT_EQ(h.text("image_prompt"), "a lighthouse at dusk");
    EXPECT_FALSE(shows("image_regenerate")); // no chat: no Regenerate
    EXPECT_TRUE(shows("image_aspect_plain"));
    EXPECT_EQ(h.text("image_aspect_plain"), "4:3");
    EXPECT_EQ(h.text("image_references_note"),
              QString::fromUtf8("None yet \u2014 add one to steer likeness, which a prompt alone cannot."));
    shoot("agent-image-tray");
}

TEST_F(AgentImageCardViewTest, TheWaitingFormAndAPictureThatDoesNotLoad) {
    auto &h = show(cardOf({}, "generating: true; aspectRatio: '9:16'"));
    ASSERT_TRUE(shows("image_waiting"));
    EXPECT_EQ(h.text("image_waiting_words"), QString::fromUtf8("Painting your image\u2026"));
    EXPECT_EQ(h.text("image_bar_label"), "Generating");
    EXPECT_FALSE(shows("image_chevron"));
    EXPECT_NEAR(h.find("image_waiting")->height(), h.find("image_waiting")->width() * 16.0 / 9.0, 1.0);
    shoot("agent-image-waiting");

    // No expected warning: a picture that fails says so on the card, not on the console.
    show(cardOf({{"type", "image"},
                 {"url", at("/gone.png")},
                 {"context", QVariantMap{{"takes", QVariantList{at("/gone.png")}}, {"aspectRatio", "1:1"}}}}));
    ASSERT_TRUE(harness().waitUntil([&] { return shows("image_failed"); }, 10000));
    EXPECT_NEAR(harness().find("image_stage")->height(), harness().find("image_stage")->width(), 1.0);
    shoot("agent-image-failed");
}

TEST_F(AgentImageCardViewTest, EditOpensTheWebEditor) {
    qputenv(EnvConfig::kWebsiteUrlEnvVar, "https://site.example");
    auto &h =
        show(cardOf({{"type", "image"}, {"url", at("/a.png")}, {"context", QVariantMap{{"prompt", "p"}}}}), 420, 900);
    h.click("image_bar");
    ASSERT_TRUE(h.waitUntil([&] { return shows("image_edit") && trayOpen(); }, 3000));
    test::OpenedLinks links;
    QDesktopServices::setUrlHandler("https", &links, "open");
    h.click("image_edit");
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(links.urls.size(), 1);
    EXPECT_TRUE(links.urls.first().startsWith("https://site.example/ai/image?src=http"));
    EXPECT_FALSE(shows("thread_notice"));
    qunsetenv(EnvConfig::kWebsiteUrlEnvVar);
}

TEST_F(AgentImageCardViewTest, TheProfileSheetOffersTheAvatarsPictures) {
    auto &h = show("Item { id: host; anchors.fill: parent; ProfileImageSheet { objectName: 'sheet'; owner: host } }",
                   420, 640);
    QObject *sheet = h.find("sheet");
    QMetaObject::invokeMethod(sheet, "open", Q_ARG(QVariant, QVariant(QString())),
                              Q_ARG(QVariant, QVariant(QStringList{})));
    // Nobody's avatar can be read here: the sheet says there is nothing to pick.
    ASSERT_TRUE(h.waitUntil([&] { return shows("profile_sheet_empty"); }, 10000))
        << h.property("profile_sheet_loading", "visible").toBool() << h.isVisible("profile_sheet");
    EXPECT_EQ(h.property("profile_sheet_add", "label").toString(), "Select images");
    EXPECT_FALSE(h.find("profile_sheet_add")->property("hasAction").toBool());
    shoot("profile-sheet-empty");

    // It opens at 70 % of the height and is dragged between 40 % and 92 %; a drag well
    // below that dismisses it.
    QQuickItem *panel = h.find("profile_sheet");
    EXPECT_DOUBLE_EQ(panel->height(), 0.7 * 640);
    QQuickItem *grip = h.find("profile_sheet_drag");
    const auto drag = [&](int dy) {
        QPoint at = grip->mapToScene(QPointF(grip->width() / 2, grip->height() / 2)).toPoint();
        QTest::mousePress(h.window(), Qt::LeftButton, Qt::NoModifier, at);
        for (int step = 0; step < 10; ++step) {
            at += QPoint(0, dy / 10);
            QTest::mouseMove(h.window(), at);
        }
        QTest::mouseRelease(h.window(), Qt::LeftButton, Qt::NoModifier, at);
    };
    drag(-400);
    EXPECT_DOUBLE_EQ(panel->height(), 0.92 * 640);
    drag(360);
    EXPECT_DOUBLE_EQ(panel->height(), 0.4 * 640);
    EXPECT_TRUE(shows("profile_sheet")) << "40 % is still open";
    drag(100);
    EXPECT_TRUE(h.waitUntil([&] { return !shows("profile_sheet"); }));
}
