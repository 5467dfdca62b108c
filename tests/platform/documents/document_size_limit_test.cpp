#include "store_fixture.h"

#include <QDir>
#include <QFile>

using qm::platform::DocumentStore;
using qm::platform::DocumentStoreError;

namespace {

class DocumentSizeLimitTest : public qm::test::DocumentStoreTest {
protected:
    // The message a task fails with, empty when it succeeds.
    template <class T>
    QString messageOf(QCoro::Task<T> task) {
        try {
            run(std::move(task));
        } catch (const DocumentStoreError &e) {
            return e.code() + QStringLiteral(": ") + e.message();
        }
        return QString();
    }
    QByteArray fileBytes() {
        QFile f(store->databasePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(DocumentSizeLimitTest, AWriteOverTheLimitFailsClearlyAndChangesNothing) {
    const QString big(1100 * 1024, QLatin1Char('x')); // more than 1 MiB stored
    run(store->set(DocumentStore::doc("users/u1/posts/p1"), {{"text", "first"}}));
    run(store->set(DocumentStore::doc("users/u1"), {{"name", "Ann"}}));

    struct Case {
        const char *name;
        std::function<QCoro::Task<void>()> write;
    };
    const std::vector<Case> cases = {
        {"a new document",
         [&] {
             return store->set(DocumentStore::doc("users/u1/posts/p2"), {{"text", big}});
         }},
        {"a set over an old one",
         [&] {
             return store->set(DocumentStore::doc("users/u1/posts/p1"), {{"text", big}});
         }},
        {"an update that grows it",
         [&] {
             return store->update(DocumentStore::doc("users/u1/posts/p1"), {{"more", big}});
         }},
        {"a batch with one too big",
         [&] {
             auto batch = store->batch();
             batch.set(DocumentStore::doc("users/u1"), {{"name", "Bea"}});
             batch.set(DocumentStore::doc("users/u1/posts/p3"), {{"text", big}});
             return batch.commit();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString message = messageOf(c.write());
        EXPECT_TRUE(message.startsWith("invalid-argument: The document users/u1/")) << message.toStdString();
        EXPECT_TRUE(message.contains("a document holds at most 1048576 bytes (1 MiB)")) << message.toStdString();
        // Nothing of the write landed.
        EXPECT_EQ(dataOf("users/u1/posts/p1").value("text").toString(), "first");
        EXPECT_FALSE(dataOf("users/u1/posts/p1").contains("more"));
        EXPECT_FALSE(exists("users/u1/posts/p2"));
        EXPECT_FALSE(exists("users/u1/posts/p3"));
        EXPECT_EQ(dataOf("users/u1").value("name").toString(), "Ann");
    }
    // A document just under the limit is written.
    const QString fits(500 * 1024, QLatin1Char('y'));
    EXPECT_EQ(messageOf(store->set(DocumentStore::doc("users/u1/posts/p4"), {{"text", fits}})), QString());
    EXPECT_EQ(dataOf("users/u1/posts/p4").value("text").toString().size(), fits.size());
}
