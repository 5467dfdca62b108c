// The QML engine's web pictures go through a disk cache in the person's cache folder:
// a picture shown once is read from disk afterwards (for a week when its server gives
// no time to keep it), also by the engine of a later run.
#include "core/qml_module.h"
#include "core/qml_picture_cache.h"

#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/png_bytes.h"
#include "support/scoped_home.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>

using namespace qm;

namespace {

// Shows the picture at url in a fresh Image (no in-memory picture cache) of engine;
// its status once settled (Image.Ready is 1) and its width.
std::pair<int, int> show(QQmlEngine &engine, const QString &url) {
    QQmlComponent component(&engine);
    component.setData(QByteArrayLiteral("import QtQuick\nImage { cache: false; asynchronous: true }"), QUrl());
    std::unique_ptr<QObject> image(component.create());
    if (!image)
        return {-1, 0};
    image->setProperty("source", QUrl(url));
    test::waitUntil([&] { return image->property("status").toInt() != 2 && image->property("status").toInt() != 0; },
                    10000);
    return {image->property("status").toInt(), image->property("implicitWidth").toInt()};
}

qsizetype filesUnder(const QString &folder) {
    qsizetype n = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

} // namespace

TEST(QmlPictureCacheTest, AWebPictureShownOnceIsReadFromDiskForAWeekAlsoInALaterRun) {
    test::ScopedHome home;
    test::VirtualClock clock;
    ScopedClock useClock(&clock);
    test::FakeHttpServer server;
    server.route("GET", "/art/cover.png")
        .respond(200, test::solidPng(QColor(0x30, 0x60, 0x90), QSize(64, 64)), {{"Content-Type", "image/png"}});
    const QString url = server.baseUrl() + "/art/cover.png";
    const QString folder = QmlPictureCache::defaultFolder();
    ASSERT_TRUE(folder.startsWith(home.path() + "/")) << folder.toStdString();
    ASSERT_TRUE(folder.endsWith("/Quillmere/pictures")) << folder.toStdString();

    for (int run = 0; run < 2; ++run) {
        QQmlEngine engine;
        engine.setOutputWarningsToStandardError(false);
        prepareQmlEngine(&engine);
        for (int shown = 0; shown < 2; ++shown) {
            const auto [status, width] = show(engine, url);
            EXPECT_EQ(status, 1) << run << " " << shown;
            EXPECT_EQ(width, 64) << run << " " << shown;
        }
    }
    EXPECT_EQ(server.requestsTo("/art/cover.png").size(), 1);
    EXPECT_GE(filesUnder(folder), 1);
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    // The server gave no time to keep it: after a week it is asked for again, and kept anew.
    clock.advance(6LL * 24 * 3600 * 1000);
    {
        QQmlEngine engine;
        prepareQmlEngine(&engine);
        EXPECT_EQ(show(engine, url).first, 1);
        EXPECT_EQ(server.requestsTo("/art/cover.png").size(), 1);
        clock.advance(2LL * 24 * 3600 * 1000);
        EXPECT_EQ(show(engine, url).first, 1);
        EXPECT_EQ(show(engine, url).first, 1);
        EXPECT_EQ(server.requestsTo("/art/cover.png").size(), 2);
    }

    // A picture the cache does not hold still comes from the web; a failed one is not kept.
    server.route("GET", "/art/gone.png").respond(404, "gone");
    QQmlEngine engine;
    engine.setOutputWarningsToStandardError(false);
    prepareQmlEngine(&engine);
    EXPECT_EQ(show(engine, server.baseUrl() + "/art/gone.png").first, 3);
    EXPECT_EQ(show(engine, server.baseUrl() + "/art/gone.png").first, 3);
    EXPECT_EQ(server.requestsTo("/art/gone.png").size(), 2);
}
