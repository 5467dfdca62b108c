// A picture take against a scripted website on loopback, time on the virtual clock:
// busy answers and silences are tried again with growing pauses and one idempotency
// key until 20 minutes have passed, any other failure ends at once with the server's
// sentence; the answer's address, the words for caught failures and the aspect of a
// picture read from its header.

#include "services/ai/image_take_service.h"

#include "core/api_client.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class ImageTakeServiceTest : public test::StoreTest {
protected:
    void SetUp() override {
        qputenv(EnvConfig::kWebsiteUrlEnvVar, website.baseUrl().toUtf8());
        signIn(QStringLiteral("takes@example.com"));
        // Recorded with the virtual time at which each attempt arrived.
        website.route("POST", ImageTakeService::kPath).handle([this](const test::RecordedRequest &r) {
            arrivals.append(Clock::instance().now());
            keys.append(r.header("Idempotency-Key"));
            if (answers.isEmpty())
                return test::Response::json(503, QVariantMap{{"message", "The studio is busy."}});
            return answers.takeFirst();
        });
    }
    void TearDown() override {
        signOutIfSignedIn();
        qunsetenv(EnvConfig::kWebsiteUrlEnvVar);
        StoreTest::TearDown();
    }
    // The failure text of a take, or "" when it succeeded.
    QString failureOf(QCoro::Task<ImageTake> task) {
        auto wrapped = [](QCoro::Task<ImageTake> t) -> QCoro::Task<QString> {
            try {
                co_await std::move(t);
            } catch (const ImageTakeException &e) {
                co_return e.message();
            } catch (const std::exception &e) {
                co_return QStringLiteral("plain: ") + QString::fromUtf8(e.what());
            }
            co_return QString();
        };
        return run(wrapped(std::move(task)));
    }
    QList<qint64> pausesMs() const {
        QList<qint64> out;
        for (qsizetype i = 1; i < arrivals.size(); ++i)
            out.append(arrivals.at(i - 1).msecsTo(arrivals.at(i)));
        return out;
    }

    test::FakeHttpServer website;
    QList<test::Response> answers;
    QList<QDateTime> arrivals;
    QList<QByteArray> keys;
};

} // namespace

TEST_F(ImageTakeServiceTest, BusyAnswersAreTriedAgainWithGrowingPausesAndOneKey) {
    answers = {test::Response::json(503, QVariantMap{}), test::Response::json(429, QVariantMap{}),
               test::Response::json(524, QVariantMap{}),
               test::Response::json(200, QVariantMap{{"url", "https://e.com/cat2.png"}, {"modelId", "m-7"}})};
    const ImageTake take = run(ImageTakeService::generate("1:1", false, "a cat", {}));
    EXPECT_EQ(take.url, "https://e.com/cat2.png");
    EXPECT_EQ(take.modelId.value_or(""), "m-7");
    EXPECT_EQ(pausesMs(), (QList<qint64>{2500, 5000, 7500}));
    ASSERT_EQ(keys.size(), 4);
    for (const QByteArray &key : keys)
        EXPECT_EQ(key, keys.first());

    // Another call has a key of its own.
    answers = {test::Response::json(200, QVariantMap{{"url", "https://e.com/cat3.png"}})};
    run(ImageTakeService::generate("1:1", false, "a cat", {}));
    EXPECT_NE(keys.last(), keys.first());
}

TEST_F(ImageTakeServiceTest, BusyBeyondTwentyMinutesEndsWithTheServersSentence) {
    EXPECT_EQ(failureOf(ImageTakeService::generate("1:1", false, "a cat", {})), "The studio is busy.");
    const QList<qint64> pauses = pausesMs();
    ASSERT_GE(pauses.size(), 6);
    EXPECT_EQ(pauses.mid(0, 6), (QList<qint64>{2500, 5000, 7500, 10000, 12500, 15000}));
    EXPECT_EQ(pauses.last(), 15000); // never longer
    // The window is judged before each pause: the last attempt comes after 20 minutes,
    // the one before it within them.
    const qint64 span = arrivals.first().msecsTo(arrivals.last());
    EXPECT_GT(span, ImageTakeService::kRetryWindowMs);
    EXPECT_LE(arrivals.first().msecsTo(arrivals.at(arrivals.size() - 2)), ImageTakeService::kRetryWindowMs);
}

TEST_F(ImageTakeServiceTest, SilenceIsTriedAgainAndEndsAsUnreachable) {
    website.clearRoutes();
    website.route("POST", ImageTakeService::kPath).handle([this](const test::RecordedRequest &) {
        arrivals.append(Clock::instance().now());
        return test::Response::silence();
    });
    EXPECT_EQ(failureOf(ImageTakeService::generate("1:1", false, "a cat", {})),
              QString::fromLatin1(ImageTakeService::kUnreachable));
    ASSERT_GE(arrivals.size(), 2);
    // Each silent attempt waits out its 150 s, then the pause.
    EXPECT_EQ(pausesMs().first(), ImageTakeService::kAttemptTimeoutMs + 2500);
}

TEST_F(ImageTakeServiceTest, OtherFailuresEndAtOnce) {
    struct Case {
        test::Response answer;
        QString said;
    };
    const QList<Case> cases{
        {test::Response::json(500, QVariantMap{{"statusMessage", "No credits left"}, {"message", "m"}}),
         "No credits left"},
        {test::Response::json(400, QVariantMap{{"message", "Prompt refused."}}), "Prompt refused."},
        {test::Response::text(500, "<html>oops</html>"), ImageTakeService::kPictureFallback},
        {test::Response::json(200, QVariantMap{{"url", "ftp://e.com/a.png"}}),
         "The picture came back without a link. Try again."},
        {test::Response::json(200, QVariantList{"https://e.com/a.png"}),
         "The picture came back without a link. Try again."},
        {test::Response::text(200, "not json"), "plain: the picture's answer is not JSON"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.said.toStdString());
        arrivals.clear();
        answers = {c.answer};
        EXPECT_EQ(failureOf(ImageTakeService::generate("1:1", false, "a cat", {})), c.said);
        EXPECT_EQ(arrivals.size(), 1);
    }
    signOutIfSignedIn();
    arrivals.clear();
    EXPECT_EQ(failureOf(ImageTakeService::generate("1:1", false, "a cat", {})), "Sign in again, then try once more.");
    EXPECT_TRUE(arrivals.isEmpty());
}

TEST(ImageTakeWords, CaughtFailuresAreWordedForThePerson) {
    EXPECT_EQ(ImageTakeService::messageFor(ImageTakeException("Exact words."), "fb"), "Exact words.");
    EXPECT_EQ(ImageTakeService::messageFor(ApiError(ApiError::Kind::Timeout, "slow")),
              QString::fromLatin1(ImageTakeService::kSlow));
    EXPECT_EQ(ImageTakeService::messageFor(ApiError(ApiError::Kind::Network, "refused")),
              QString::fromLatin1(ImageTakeService::kUnreachable));
    EXPECT_EQ(ImageTakeService::messageFor(std::runtime_error("Failed host lookup: e.com")),
              QString::fromLatin1(ImageTakeService::kUnreachable));
    EXPECT_EQ(ImageTakeService::messageFor(std::runtime_error("Connection reset")),
              QString::fromLatin1(ImageTakeService::kUnreachable));
    EXPECT_EQ(ImageTakeService::messageFor(std::runtime_error("bad json")),
              QString::fromLatin1(ImageTakeService::kTakeFallback));
    EXPECT_EQ(ImageTakeService::messageFor(std::runtime_error("bad json"), ImageTakeService::kPictureFallback),
              QString::fromLatin1(ImageTakeService::kPictureFallback));
}

TEST(ImageTakeAspects, TheNearestRatioOfTheTable) {
    EXPECT_EQ(ImageTakeService::nearestAspect(0, 500), "");
    EXPECT_EQ(ImageTakeService::nearestAspect(1000, 1000), "1:1");
    EXPECT_EQ(ImageTakeService::nearestAspect(1920, 1080), "16:9");
    EXPECT_EQ(ImageTakeService::nearestAspect(1080, 1350), "4:5");
    EXPECT_EQ(ImageTakeService::nearestAspect(1000, 1500), "3:4");
    EXPECT_EQ(ImageTakeService::aspectRatios(), (QStringList{"1:1", "4:5", "3:4", "9:16", "16:9", "4:3", "5:4"}));
}

class ImageAspectOfUrlTest : public test::StoreTest {};

TEST_F(ImageAspectOfUrlTest, ReadsThePicturesSizeFromItsHeader) {
    test::FakeHttpServer server;
    QImage image(192, 108, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    server.route("GET", "/wide.png").respond(200, png, {{"Content-Type", "image/png"}});
    server.route("GET", "/text.png").respond(200, "not a picture");
    server.route("GET", "/gone.png").respond(404, "");
    EXPECT_EQ(run(ImageTakeService::aspectOfUrl(server.baseUrl() + "/wide.png")), "16:9");
    EXPECT_EQ(run(ImageTakeService::aspectOfUrl(server.baseUrl() + "/text.png")), "");
    EXPECT_EQ(run(ImageTakeService::aspectOfUrl(server.baseUrl() + "/gone.png")), "");
    EXPECT_EQ(run(ImageTakeService::aspectOfUrl("/home/ann/a.png")), "");
}
