// The full-screen viewer of a post's pictures and the redo of one carousel slide: the
// page asked for within the list, regeneration only for a carousel draft, the slide of a
// slot, the roles' words; a redo that waits every 6 s on the program's clock until the
// slide has a new address and no slot is still being redone (at most 40 reads); the
// prompt sheet with the slide's own words and references; then the viewer as the
// person sees it.

#include "app/features/main/view/search_agent/widgets/media_cards_view_fixture.h"

#include "features/main/view/search_agent/widgets/images/carousel_viewer.h"

#include "foundation/async.h"

#include <QTest>
#include <QWheelEvent>

using namespace qm;

namespace {

QVariantMap infoWith(const QString &address, const QVariant &regenSlot = QVariant()) {
    QVariantMap info{
        {"slides",
         QVariantList{
             QVariantMap{{"slot", 0}, {"image_url", "https://e.com/0.png"}}, "not a map",
             QVariantMap{
                 {"slot", 1.0},
                 {"image_url", address},
                 {"scene_prompt", "A pier at dawn"},
                 {"headline", "Day one"},
                 {"sticker", "new"},
                 {"references", QVariantList{QVariantMap{{"url", "https://e.com/id.png"}, {"role", "identity"}},
                                             "https://e.com/skip.png",
                                             QVariantMap{{"url", "https://e.com/p.png"}, {"role", "prior_slide"}}}}}}}};
    if (regenSlot.isValid())
        info.insert("regen_slot", regenSlot);
    return info;
}

class CarouselTest : public test::MediaCardsViewTest {
protected:
    void SetUp() override {
        test::MediaCardsViewTest::SetUp();
        CarouselBackend backend;
        backend.slideInfo = [this](QString id) -> QCoro::Task<std::optional<QVariantMap>> {
            infoReads.append(id);
            std::optional<QVariantMap> answer = info;
            co_return answer;
        };
        backend.regenerate = [this](QString id, int slot, QString headline, QString prompt, QString sticker,
                                    QStringList references) -> QCoro::Task<std::optional<QString>> {
            requests.append(QVariantList{id, slot, headline, prompt, sticker, references});
            std::optional<QString> answer = refusal;
            if (held) {
                const Completer<void> waiting = *held;
                co_await waiting;
            }
            co_return answer;
        };
        CarouselViewerState::setBackend(backend);
    }
    void TearDown() override {
        CarouselViewerState::resetBackend();
        test::MediaCardsViewTest::TearDown();
    }
    void settle() { run(delay(1)); }
    std::optional<QVariantMap> info;
    std::optional<QString> refusal;
    // While set, a regenerate request waits until it completes.
    std::optional<Completer<void>> held;
    QStringList infoReads;
    QList<QVariantList> requests;
};

} // namespace

TEST(CarouselRules, SlidesAndRoles) {
    EXPECT_EQ(carouselSlideFor(infoWith("https://e.com/1.png"), 1)->value("headline"), "Day one");
    EXPECT_FALSE(carouselSlideFor(infoWith("x"), 2));
    EXPECT_FALSE(carouselSlideFor(std::nullopt, 0));
    EXPECT_FALSE(carouselSlideFor(QVariantMap{{"slides", "no list"}}, 0));
    EXPECT_EQ(carouselRoleLabel("identity"), "Identity");
    EXPECT_EQ(carouselRoleLabel("prior_slide"), "Previous slide");
    EXPECT_EQ(carouselRoleLabel("user_reference"), "Your reference");
    EXPECT_EQ(carouselRoleLabel("style"), "Reference");
}

TEST_F(CarouselTest, ThePageAskedForIsKeptWithinTheList) {
    for (const auto &[asked, shown] : {std::pair{7, 2}, std::pair{-3, 0}, std::pair{1, 1}}) {
        CarouselViewerState viewer;
        viewer.setIndex(asked);
        viewer.setUrls({"a", "b", "c"});
        EXPECT_EQ(viewer.index(), shown);
        EXPECT_EQ(viewer.counter(), QString::number(shown + 1) + " / 3");
    }
    CarouselViewerState one;
    one.setUrls({"a"});
    EXPECT_EQ(one.counter(), "1 / 1");
    for (const char *id : {"", "draft-post-1", "carousel-1"}) {
        one.setReviewId(id);
        EXPECT_FALSE(one.canRegenerate()) << id;
    }
    one.setReviewId("draft-carousel-9");
    EXPECT_TRUE(one.canRegenerate());
    EXPECT_TRUE(infoReads.isEmpty()); // nothing is asked before the sheet opens
}

TEST_F(CarouselTest, ARedoWaitsUntilTheNewPictureArrives) {
    CarouselViewerState viewer;
    viewer.setReviewId("draft-carousel-9");
    viewer.setUrls({"https://e.com/0.png", "https://e.com/1.png"});
    EXPECT_EQ(run(viewer.submit(1, "A pier", "Day one", "", {"https://e.com/mine.png"})), std::nullopt);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first(),
              (QVariantList{"draft-carousel-9", 1, "Day one", "A pier", "", QStringList{"https://e.com/mine.png"}}));
    EXPECT_EQ(viewer.regeneratingSlot(), 1);

    info = infoWith("https://e.com/1.png"); // still the old picture
    clock.advance(CarouselViewerState::kPollMs);
    settle();
    EXPECT_EQ(viewer.regeneratingSlot(), 1);
    info = infoWith("https://e.com/1b.png", 1); // a new address, but the slot is still being redone
    clock.advance(CarouselViewerState::kPollMs);
    settle();
    EXPECT_EQ(viewer.regeneratingSlot(), 1);
    info = infoWith("https://e.com/1b.png");
    clock.advance(CarouselViewerState::kPollMs);
    settle();
    EXPECT_EQ(viewer.regeneratingSlot(), -1);
    EXPECT_EQ(viewer.urls(), (QStringList{"https://e.com/0.png", "https://e.com/1b.png"}));
    EXPECT_EQ(infoReads.size(), 3);
}

TEST_F(CarouselTest, WaitingEndsAfterFortyReadsAndARefusalIsShown) {
    CarouselViewerState viewer;
    viewer.setReviewId("draft-carousel-9");
    viewer.setUrls({"https://e.com/0.png"});
    ASSERT_EQ(run(viewer.submit(0, "p", "", "", {})), std::nullopt);
    for (int i = 0; i < 41; ++i) {
        clock.advance(CarouselViewerState::kPollMs);
        settle();
    }
    EXPECT_EQ(viewer.regeneratingSlot(), -1);
    EXPECT_EQ(infoReads.size(), 40);
    EXPECT_EQ(viewer.urls(), QStringList{"https://e.com/0.png"});

    refusal = "Regenerate failed (500)";
    EXPECT_EQ(run(viewer.submit(0, "p", "", "", {})), refusal);
    EXPECT_EQ(viewer.regeneratingSlot(), -1);
}

TEST_F(CarouselTest, ClosingTheViewerEndsTheWaiting) {
    info = infoWith("https://e.com/1.png");
    CarouselViewerState viewer;
    viewer.setReviewId("draft-carousel-9");
    viewer.setUrls({"https://e.com/0.png", "https://e.com/1.png"});
    ASSERT_EQ(run(viewer.submit(1, "p", "", "", {})), std::nullopt);
    ASSERT_EQ(viewer.regeneratingSlot(), 1);
    clock.advance(CarouselViewerState::kPollMs);
    settle();
    ASSERT_EQ(infoReads.size(), 1);
    ASSERT_TRUE(viewer.slideInfo());

    viewer.close();
    EXPECT_EQ(viewer.regeneratingSlot(), -1);
    EXPECT_FALSE(viewer.slideInfo());
    info = infoWith("https://e.com/1b.png"); // the new picture lands after the close
    for (int i = 0; i < 3; ++i) {
        clock.advance(CarouselViewerState::kPollMs);
        settle();
    }
    EXPECT_EQ(infoReads.size(), 1) << "no more reads once closed";
    EXPECT_EQ(viewer.urls(), (QStringList{"https://e.com/0.png", "https://e.com/1.png"}));
}

TEST_F(CarouselTest, TheSheetShowsWhatTheModelReceived) {
    info = infoWith("https://e.com/1.png");
    CarouselViewerState viewer;
    viewer.setReviewId("draft-carousel-9");
    viewer.setIndex(1);
    viewer.setUrls({"https://e.com/0.png", "https://e.com/1.png"});
    CarouselPromptSheetState sheet;
    sheet.setViewer(&viewer);
    sheet.open();
    settle();
    ASSERT_TRUE(sheet.loaded());
    EXPECT_EQ(sheet.heading(), QString::fromUtf8("Slide 2 \u2014 prompt & references"));
    EXPECT_EQ(sheet.prompt(), "A pier at dawn");
    EXPECT_EQ(sheet.headline(), "Day one");
    EXPECT_EQ(sheet.sticker(), "new");
    const QVariantList refs = sheet.references();
    ASSERT_EQ(refs.size(), 2);
    EXPECT_EQ(refs.at(0).toMap().value("label"), "Identity");
    EXPECT_EQ(refs.at(1).toMap().value("label"), "Previous slide");
    EXPECT_FALSE(refs.at(0).toMap().value("removable").toBool());

    refusal = "Network error — try again";
    sheet.submit("A pier at noon", "Day one", "");
    settle();
    EXPECT_EQ(sheet.error(), *refusal);
    EXPECT_FALSE(sheet.submitting());
    // The existing references are never sent back.
    EXPECT_EQ(requests.last().at(5).toStringList(), QStringList());
}

TEST_F(CarouselTest, TheViewerAsThePersonSeesIt) {
    auto &h =
        show("Item { id: host; anchors.fill: parent; CarouselFullscreenViewer { objectName: 'viewer'; owner: host } }",
             420, 1100);
    QMetaObject::invokeMethod(
        h.find("viewer"), "open",
        Q_ARG(QVariant, QVariant(QStringList{"/nowhere/a.png", "/nowhere/b.png", "/nowhere/c.png"})),
        Q_ARG(QVariant, QVariant(1)), Q_ARG(QVariant, QVariant(QString("draft-carousel-9"))));
    // It fades in.
    EXPECT_LT(h.find("viewer")->opacity(), 1.0);
    ASSERT_TRUE(h.waitUntil([&] { return h.find("viewer")->opacity() == 1.0; }));
    ASSERT_TRUE(h.waitForRendering());
    EXPECT_EQ(h.text("carousel_counter_text"), "2 / 3");
    EXPECT_TRUE(shows("carousel_dots"));
    EXPECT_EQ(h.text("carousel_regenerate_text"), "Prompt & regenerate");
    shoot("carousel-viewer");

    info = infoWith("https://e.com/1.png");
    h.click("carousel_regenerate");
    ASSERT_TRUE(h.waitUntil([&] { return shows("carousel_prompt_heading"); }));
    EXPECT_EQ(h.text("carousel_field_prompt_editor"), "A pier at dawn");
    EXPECT_EQ(h.text("carousel_reference_label_0"), "Identity");
    shoot("carousel-prompt-sheet");
    // The sheet opens at 72 % of the height; its handle drags it up to 95 % at most and
    // down to 45 % at least.
    {
        QQuickItem *panel = h.find("carousel_prompt_sheet");
        EXPECT_DOUBLE_EQ(panel->height(), 0.72 * 1100);
        QQuickItem *grip = h.find("carousel_prompt_drag");
        QPoint at = grip->mapToScene(QPointF(grip->width() / 2, grip->height() / 2)).toPoint();
        QTest::mousePress(h.window(), Qt::LeftButton, Qt::NoModifier, at);
        for (int step = 0; step < 10; ++step) {
            at -= QPoint(0, 40);
            QTest::mouseMove(h.window(), at);
        }
        QTest::mouseRelease(h.window(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_DOUBLE_EQ(panel->height(), 0.95 * 1100);
        at = grip->mapToScene(QPointF(grip->width() / 2, grip->height() / 2)).toPoint();
        QTest::mousePress(h.window(), Qt::LeftButton, Qt::NoModifier, at);
        for (int step = 0; step < 20; ++step) {
            at += QPoint(0, 40);
            QTest::mouseMove(h.window(), at);
        }
        QTest::mouseRelease(h.window(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_DOUBLE_EQ(panel->height(), 0.45 * 1100);
        EXPECT_TRUE(shows("carousel_prompt_heading")) << "a drag does not close the sheet";
        // Back up, so that the sheet's button is in view again.
        at = grip->mapToScene(QPointF(grip->width() / 2, grip->height() / 2)).toPoint();
        QTest::mousePress(h.window(), Qt::LeftButton, Qt::NoModifier, at);
        for (int step = 0; step < 20; ++step) {
            at -= QPoint(0, 40);
            QTest::mouseMove(h.window(), at);
        }
        QTest::mouseRelease(h.window(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_DOUBLE_EQ(panel->height(), 0.95 * 1100);
    }
    // The "Add" tile; while the request is on its way a spinner takes the button's place.
    EXPECT_EQ(h.text("carousel_prompt_add_text"), "Add");
    EXPECT_TRUE(shows("carousel_prompt_add_text"));
    held = Completer<void>();
    h.click("carousel_prompt_submit");
    QQuickItem *submit = h.find("carousel_prompt_submit");
    ASSERT_TRUE(h.waitUntil([&] { return submit->findChild<QQuickItem *>("card_button_spinner")->isVisible(); }));
    EXPECT_FALSE(submit->findChild<QQuickItem *>("card_button_label")->isVisible());
    h.click("carousel_prompt_submit"); // nothing while submitting
    EXPECT_EQ(requests.size(), 1);
    shoot("carousel-prompt-submitting");
    Completer<void> release = *held;
    held.reset();
    release.complete();
    ASSERT_TRUE(h.waitUntil([&] { return !shows("carousel_prompt_heading"); }));
    EXPECT_EQ(h.text("carousel_regenerate_text"), QString::fromUtf8("Regenerating\u2026"));
    EXPECT_TRUE(shows("carousel_regenerating_1"));

    // Closing fades the viewer out and ends the waiting.
    QQuickItem *viewer = h.find("viewer");
    QMetaObject::invokeMethod(viewer, "close");
    EXPECT_GT(viewer->opacity(), 0.0) << "it fades";
    ASSERT_TRUE(h.waitUntil([&] { return !viewer->isVisible(); }));
    EXPECT_DOUBLE_EQ(viewer->opacity(), 0.0);
    EXPECT_EQ(h.text("carousel_regenerate_text"), "Prompt & regenerate");
}

TEST_F(CarouselTest, TheWheelZoomsBetweenOneAndFourTimes) {
    auto &h =
        show("Item { id: host; anchors.fill: parent; CarouselFullscreenViewer { objectName: 'viewer'; owner: host } }",
             420, 700);
    QMetaObject::invokeMethod(h.find("viewer"), "open",
                              Q_ARG(QVariant, QVariant(QStringList{"/nowhere/a.png", "/nowhere/b.png"})),
                              Q_ARG(QVariant, QVariant(0)), Q_ARG(QVariant, QVariant(QString())));
    ASSERT_TRUE(h.waitUntil([&] { return h.find("viewer")->opacity() == 1.0; }));
    ASSERT_TRUE(h.waitForRendering());
    EXPECT_FALSE(shows("carousel_regenerate")) << "no pill without a carousel draft";
    QQuickItem *picture = h.find("carousel_picture_0");
    QQuickItem *pager = h.find("carousel_pager");
    const QPointF centre = picture->mapToScene(QPointF(picture->width() / 2, picture->height() / 2));
    const auto turn = [&](int notches) {
        for (int i = 0; i < std::abs(notches); ++i) {
            QWheelEvent wheel(centre, h.window()->mapToGlobal(centre.toPoint()), QPoint(),
                              QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QCoreApplication::sendEvent(h.window(), &wheel);
        }
    };
    turn(3);
    EXPECT_GT(picture->scale(), 1.02);
    EXPECT_FALSE(pager->property("interactive").toBool()) << "no swiping while zoomed";
    turn(40);
    EXPECT_DOUBLE_EQ(picture->scale(), 4.0);
    turn(-80);
    EXPECT_DOUBLE_EQ(picture->scale(), 1.0);
    EXPECT_TRUE(pager->property("interactive").toBool());
    EXPECT_TRUE(infoReads.isEmpty());
}
