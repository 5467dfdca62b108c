#pragma once
// The feed controller on the embedded backend and store: a signed-in person with a
// current avatar, feed posts written straight into "quill_feed_posts", the notices
// the controller shows recorded, and a scripted server for the backend's failures.

#include "core/api_client.h"
#include "core/screen_requests.h"
#include "features/main/controller/home_controller.h"
#include "features/main/controller/journal_feed_controller.h"
#include "foundation/services.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/feed/comments_service.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"
#include "support/test_accounts.h"
#include "widgets/toast/qm_toast.h"

#include <QColor>
#include <QTemporaryDir>

#include <functional>

namespace qm::test {

class JournalFeedFixture : public StoreTest {
protected:
    JournalFeedFixture() : StoreTest(QDateTime(QDate(2026, 12, 28), QTime(9, 0), Qt::UTC)) {
        awaitOptions = AwaitOptions{20000, 3600LL * 1000, 50};
    }
    void SetUp() override {
        screens::NoticeHandlers recording;
        recording.error = [this](const QString &message) { notices.append("error: " + message); };
        recording.info = [this](const QString &message) { notices.append("info: " + message); };
        recording.success = [this](const QString &message) { notices.append("success: " + message); };
        recording.snackbar = [this](const QString &message, const QString &title, const QColor &background) {
            notices.append("snack " + background.name(QColor::HexArgb) + (title.isEmpty() ? "" : " " + title) + ": " +
                           message);
        };
        screens::installNotices(std::move(recording));
        platform::EmbeddedBackendOptions options;
        options.modelFile = files.filePath(QStringLiteral("model.json"));
        options.contextFile = files.filePath(QStringLiteral("context.md"));
        options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        backend = std::make_unique<platform::EmbeddedBackend>(options);
        useEmbedded();
        auto &documents = platform::Platform::instance().documents();
        const auto stored = run(documents.query(platform::DocumentStore::collection("quill_feed_posts")));
        for (const auto &doc : stored.documents)
            run(documents.remove(platform::DocumentStore::doc("quill_feed_posts/" + doc.id)));
        other = signIn(QStringLiteral("feed.other.%1@example.com").arg(currentTestName().toLower()));
        uid = signIn(QStringLiteral("feed.%1@example.com").arg(currentTestName().toLower()));
        put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Nova"}}}});
        home = Services::instance().put(std::make_shared<HomeController>());
        ASSERT_TRUE(until([&] { return home->hasCurrentAvatar(); }));
        feed = std::make_shared<JournalFeedController>();
        Services::instance().put<JournalFeedController>(feed);
        feed->onInit();
    }
    void TearDown() override {
        Services::instance().remove<JournalFeedController>({}, true);
        Services::instance().remove<HomeController>({}, true);
        feed.reset();
        home.reset();
        // The comment threads the feed opened listen to this case's store.
        CommentsService::resetForTests();
        backend.reset();
        signOutIfSignedIn();
        screens::NoticeHandlers toasts;
        toasts.error = [](const QString &message) { QmToast::instance().showErrorToast(message); };
        toasts.info = [](const QString &message) { QmToast::instance().showInfoToast(message); };
        screens::installNotices(std::move(toasts));
        StoreTest::TearDown();
        qunsetenv(ServerAddresses::kMainEnvVar);
    }
    void useEmbedded() { qputenv(ServerAddresses::kMainEnvVar, backend->baseUrl().toUtf8()); }
    void useFake() { qputenv(ServerAddresses::kMainEnvVar, fake.baseUrl().toUtf8()); }

    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
    }
    QVariantMap stored(const QString &path) {
        return run(platform::Platform::instance().documents().get(platform::DocumentStore::doc(path))).data;
    }
    // A published post of author, minutesAgo old.
    QVariantMap feedPost(const QString &author, int minutesAgo, const QVariantMap &more = {}) const {
        QVariantMap data{{"userId", author},
                         {"avatarId", author + "-av"},
                         {"avatarName", "Nova"},
                         {"content", "hello"},
                         {"contentType", "text"},
                         {"status", "published"},
                         {"likes", 0},
                         {"commentCount", 0},
                         {"shareCount", 0},
                         {"createdAt", clock.now().addSecs(-60 * minutesAgo)}};
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            data.insert(it.key(), it.value());
        return data;
    }
    void putPost(const QString &id, const QVariantMap &data) { put("quill_feed_posts/" + id, data); }

    bool until(const std::function<bool()> &pred, int realTimeoutMs = 5000) {
        return waitUntil(
            [&] {
                clock.runDue();
                return pred();
            },
            realTimeoutMs);
    }
    QVariant value(const QString &postId, const QString &key) const {
        FeedEntry *entry = feed->getEntry(postId);
        return entry ? entry->value(key) : QVariant();
    }

    // Stores and a sign-in of the case's own: what a case of the same name wrote in an
    // earlier round (posts, comments) is not this one's.
    FreshPlatform fresh;
    QTemporaryDir files;
    std::unique_ptr<platform::EmbeddedBackend> backend;
    FakeHttpServer fake;
    std::shared_ptr<HomeController> home;
    std::shared_ptr<JournalFeedController> feed;
    QString uid;
    QString other;
    QStringList notices;
};

} // namespace qm::test
