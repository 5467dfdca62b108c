// The library hero's colours: our own quantiser over a 100 x 100 copy (dominant,
// vibrant, muted), the artwork's decode sizes, and the hero's palette step over a
// picture served on loopback (one shared cached palette per artwork address; a
// track without any picture or a picture that cannot be read leaves the colours).
#include "features/main/view/music/library/hero_palette.h"

#include "support/await.h"
#include "support/fake_http_server.h"

#include <QBuffer>
#include <QPainter>

#include <gtest/gtest.h>

using namespace qm;

namespace {

QImage twoTone(const QColor &major, const QColor &minor, double majorShare, QSize size = QSize(400, 300)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(minor);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, int(size.width() * majorShare), size.height()), major);
    return image;
}

QByteArray png(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool near(const QColor &a, const QColor &b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

} // namespace

TEST(HeroPaletteTest, TheQuantiserFindsDominantVibrantAndMutedColours) {
    const QColor blue(0x20, 0x50, 0xC0);
    const QColor grey(0x80, 0x80, 0x80);
    struct Case {
        QImage image;
        QColor dominant;
        std::optional<QColor> vibrant;
        std::optional<QColor> muted;
    };
    const QList<Case> cases = {
        {twoTone(blue, grey, 0.6), blue, blue, grey},
        {twoTone(blue, grey, 0.3), grey, blue, grey},
        {twoTone(grey, grey, 1.0), grey, std::nullopt, grey},
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case &c = cases.at(i);
        const HeroColours colours = HeroPalette::extract(c.image);
        ASSERT_TRUE(colours.dominant) << i;
        EXPECT_TRUE(near(*colours.dominant, c.dominant)) << i << " " << colours.dominant->name().toStdString();
        EXPECT_EQ(colours.vibrant.has_value(), c.vibrant.has_value()) << i;
        if (colours.vibrant && c.vibrant) {
            EXPECT_TRUE(near(*colours.vibrant, *c.vibrant)) << i;
        }
        EXPECT_EQ(colours.muted.has_value(), c.muted.has_value()) << i;
        if (colours.muted && c.muted) {
            EXPECT_TRUE(near(*colours.muted, *c.muted)) << i;
        }
    }
    // Black and white: no vibrant colour, so the accent falls to a muted one or none.
    const HeroColours ink = HeroPalette::extract(twoTone(QColor(5, 5, 5), QColor(250, 250, 250), 0.7));
    ASSERT_TRUE(ink.dominant);
    EXPECT_TRUE(near(*ink.dominant, QColor(5, 5, 5)));
    EXPECT_FALSE(ink.vibrant);
    EXPECT_EQ(ink.accent(), ink.muted);
    EXPECT_FALSE(HeroPalette::extract(QImage()).dominant);
    EXPECT_LE(HeroPalette::quantise(twoTone(blue, grey, 0.5).scaled(100, 100), 6).size(), 6);
}

TEST(HeroPaletteTest, ArtworkDecodesAtTheShownPixelSize) {
    const std::tuple<double, std::optional<double>, int> cases[] = {
        {20, 2.0, 48}, {300, 2.0, 600}, {600, 2.0, 1024}, {100, std::nullopt, 300}, {33.3, 1.5, 50}};
    for (const auto &[edge, ratio, pixels] : cases)
        EXPECT_EQ(HeroPalette::artworkDecodeEdge(edge, ratio), pixels) << edge;
}

TEST(HeroPaletteTest, TheHeroSharesOnePaletteForOneArtworkAndKeepsColoursOnFailure) {
    HeroPalette::clearCacheForTests();
    test::FakeHttpServer server;
    server.route("GET", "/art/a.png")
        .respond(200, png(twoTone(QColor(0xC0, 0x30, 0x40), QColor(0x70, 0x70, 0x78), 0.7)),
                 {{"Content-Type", "image/png"}});
    server.route("GET", "/art/broken.png").respond(404, "gone");

    HeroPaletteState none;
    ASSERT_TRUE(test::waitUntil([&] { return none.resolved(); }));
    EXPECT_FALSE(none.hasDominant());
    EXPECT_FALSE(none.hasAccent());

    HeroPaletteState first;
    first.setArtworkUrl(server.baseUrl() + "/art/a.png");
    first.setFileUrl("music/u/a.mp3");
    ASSERT_TRUE(test::waitUntil([&] { return first.resolved() && first.hasDominant(); }, 5000));
    EXPECT_TRUE(near(first.dominant(), QColor(0xC0, 0x30, 0x40))) << first.dominant().name().toStdString();
    EXPECT_TRUE(first.hasAccent());
    EXPECT_EQ(first.imageKey(), server.baseUrl() + "/art/a.png");

    HeroPaletteState second;
    second.setArtworkUrl(server.baseUrl() + "/art/a.png");
    ASSERT_TRUE(test::waitUntil([&] { return second.resolved(); }));
    EXPECT_EQ(second.dominant(), first.dominant());
    EXPECT_EQ(second.accent(), first.accent());
    EXPECT_EQ(server.requestsTo("/art/a.png").size(), 1) << "the second hero used the cached palette";

    // A picture that cannot be read keeps the colours the hero had.
    const QColor before = first.dominant();
    first.setArtworkUrl(server.baseUrl() + "/art/broken.png");
    ASSERT_TRUE(test::waitUntil([&] {
        return server.requestsTo("/art/broken.png").size() == 1 && first.resolved() &&
               first.imageKey().endsWith("broken.png");
    }));
    test::waitUntil([] { return false; }, 200);
    EXPECT_EQ(first.dominant(), before);
    EXPECT_FALSE(HeroPalette::cached(server.baseUrl() + "/art/broken.png"));
}

TEST(HeroPaletteTest, APictureWithNoColourToTakeGivesTheHeroNoneWhileBytesThatAreNoPictureKeepItsColours) {
    HeroPalette::clearCacheForTests();
    test::FakeHttpServer server;
    server.route("GET", "/art/a.png")
        .respond(200, png(twoTone(QColor(0x30, 0x90, 0xC0), QColor(0x60, 0x60, 0x60), 0.7)),
                 {{"Content-Type", "image/png"}});
    QImage clear(120, 120, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    server.route("GET", "/art/clear.png").respond(200, png(clear), {{"Content-Type", "image/png"}});
    server.route("GET", "/art/text.png").respond(200, "not a picture at all", {{"Content-Type", "image/png"}});

    HeroPaletteState hero;
    hero.setArtworkUrl(server.baseUrl() + "/art/a.png");
    ASSERT_TRUE(test::waitUntil([&] { return hero.resolved() && hero.hasDominant(); }, 5000));
    const QColor coloured = hero.dominant();

    // Text served as a picture cannot be read: the colours stay.
    int steps = 0;
    QObject::connect(&hero, &HeroPaletteState::changed, &hero, [&steps] { ++steps; });
    hero.setArtworkUrl(server.baseUrl() + "/art/text.png");
    ASSERT_TRUE(test::waitUntil([&] { return steps == 1; }, 5000));
    EXPECT_EQ(server.requestsTo("/art/text.png").size(), 1);
    EXPECT_TRUE(hero.imageKey().endsWith("text.png"));
    EXPECT_TRUE(hero.hasDominant());
    EXPECT_EQ(hero.dominant(), coloured);

    // A clear picture is read but holds no colour: the hero takes none (its mood colour shows).
    hero.setArtworkUrl(server.baseUrl() + "/art/clear.png");
    ASSERT_TRUE(test::waitUntil([&] { return hero.imageKey().endsWith("clear.png") && !hero.hasDominant(); }, 5000));
    EXPECT_FALSE(hero.hasAccent());
    EXPECT_TRUE(hero.resolved());
    EXPECT_FALSE(HeroPalette::cached(server.baseUrl() + "/art/clear.png"));
}
