#pragma once
// A fresh product folder and a virtual clock for the poster's tests, and a scripted
// poster: each post answers the next scripted result, each account look the next check.

#include "foundation/clock.h"
#include "services/browser/social_post/post_outcomes.h"
#include "services/local/quillmere_paths.h"
#include "support/await.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

namespace qm::test {

class SocialPostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        savedHome = qgetenv("HOME");
        savedData = qgetenv("XDG_DATA_HOME");
        // The ledgers live in the private data folder: each test has its own.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
        QuillmerePaths::forgetRoot();
        savedPoster = PostOutcomes::instance().poster();
        PostOutcomes::instance().setPoster(scriptedPoster());
    }
    void TearDown() override {
        PostOutcomes::instance().setPoster(savedPoster);
        qputenv("HOME", savedHome);
        qputenv("XDG_DATA_HOME", savedData);
        QuillmerePaths::forgetRoot();
    }

    PostOutcomes::Poster scriptedPoster() {
        PostOutcomes::Poster poster;
        poster.post = [this](QVariantMap args, PostProgress) -> QCoro::Task<QVariantMap> {
            posted.append(args);
            QVariantMap next = results.empty() ? QVariantMap{{QStringLiteral("ok"), true}} : results.front();
            if (!results.empty())
                results.pop_front();
            co_return next;
        };
        poster.findPosted = [this](QVariantMap args, QDateTime since) -> QCoro::Task<PostedCheck> {
            looked.append({args, since});
            PostedCheck next = checks.empty() ? PostedCheck{} : checks.front();
            if (!checks.empty())
                checks.pop_front();
            co_return next;
        };
        return poster;
    }

    template <class T>
    T run(QCoro::Task<T> task) {
        return test::await(std::move(task), &clock, AwaitOptions{});
    }

    static QByteArray readBytes(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void writeBytes(const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QTemporaryDir home;
    QByteArray savedHome;
    QByteArray savedData;
    PostOutcomes::Poster savedPoster;
    VirtualClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC)};
    ScopedClock useClock{&clock};

    std::deque<QVariantMap> results;
    std::deque<PostedCheck> checks;
    QList<QVariantMap> posted;
    QList<QPair<QVariantMap, QDateTime>> looked;
};

} // namespace qm::test
