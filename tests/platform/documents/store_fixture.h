#pragma once
// A document store on a real SQLite file in the test's temporary folder, with the
// virtual clock installed, and helpers to run its tasks and catch its error codes.

#include "platform/documents/sqlite_document_store.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

#include <memory>

namespace qm::test {

class DocumentStoreTest : public StoreTest {
protected:
    using DocumentStoreError = qm::platform::DocumentStoreError;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<qm::platform::SqliteDocumentStore>(folder());
    }

    QString folder() const { return dir.path() + QStringLiteral("/firestore"); }

    // A second store on the same file: another "device".
    std::unique_ptr<qm::platform::SqliteDocumentStore> openAnother() {
        return std::make_unique<qm::platform::SqliteDocumentStore>(folder());
    }

    // The error code a task fails with, "ok" when it succeeds.
    template <class T>
    QString codeOf(QCoro::Task<T> task) {
        try {
            run(std::move(task));
        } catch (const DocumentStoreError &e) {
            return e.code();
        } catch (const std::exception &e) {
            return QStringLiteral("other: ") + QString::fromUtf8(e.what());
        }
        return QStringLiteral("ok");
    }

    // The error code a plain call throws, "ok" when it does not.
    template <class F>
    static QString codeOfCall(F &&fn) {
        try {
            fn();
        } catch (const DocumentStoreError &e) {
            return e.code();
        }
        return QStringLiteral("ok");
    }

    QVariantMap dataOf(const QString &path) {
        const auto snap = run(store->get(qm::platform::DocumentReference(path)));
        return snap.data;
    }

    bool exists(const QString &path) { return run(store->get(qm::platform::DocumentReference(path))).exists; }

    static QStringList ids(const qm::platform::QuerySnapshot &snapshot) {
        QStringList out;
        for (const auto &d : snapshot.documents)
            out.append(d.id);
        return out;
    }

    std::unique_ptr<qm::platform::SqliteDocumentStore> store;
};

inline QVariant i64(qint64 v) { return QVariant::fromValue<qint64>(v); }

} // namespace qm::test
