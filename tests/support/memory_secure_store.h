#pragma once
// A secure credential store in memory, for tests of what keeps the desktop session.

#include "platform/kv/secure_store.h"

#include <QMap>

namespace qm::test {

// A secure store in memory that can be told to fail.
class MemorySecureStore final : public qm::platform::SecureStore {
public:
    QMap<QString, QString> values;
    bool broken = false;
    int removals = 0;

    QCoro::Task<std::optional<QString>> read(QString key) override {
        if (broken)
            throw qm::platform::SecureStoreError(QStringLiteral("keyring locked"));
        if (!values.contains(key))
            co_return std::nullopt;
        co_return values.value(key);
    }
    QCoro::Task<void> write(QString key, QString value) override {
        if (broken)
            throw qm::platform::SecureStoreError(QStringLiteral("keyring locked"));
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override {
        if (broken)
            throw qm::platform::SecureStoreError(QStringLiteral("keyring locked"));
        ++removals;
        values.remove(key);
        co_return;
    }
    QCoro::Task<void> clear() override {
        values.clear();
        co_return;
    }
};

} // namespace qm::test
