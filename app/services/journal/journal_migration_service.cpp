#include "services/journal/journal_migration_service.h"

#include "common/storage_prefs/storage_prefs.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QHash>

#include <optional>

namespace qm {

using platform::DocumentReference;
using platform::DocumentStore;
using platform::FieldValue;
using platform::SetOptions;

namespace {

const QString kTag = QStringLiteral("JournalMigrationService");
void info(const QString &m) { log::devLog(kTag, m); }
void warning(const QString &m) { log::devLog(kTag, QStringLiteral("WARNING ") + m); }
void severe(const QString &m) { log::print(log::tagged(kTag, m)); }

DocumentReference userRef(const QString &uid) { return DocumentStore::doc(QStringLiteral("users/") + uid); }

bool isTrue(const QVariant &v) { return v.typeId() == QMetaType::Bool && v.toBool(); }

} // namespace

QCoro::Task<void> JournalMigrationService::ensureCurrentUserMigrated() {
    try {
        const auto uid = StoragePrefs::userId();
        if (!uid)
            co_return;
        const bool needed = co_await needsMigration(*uid);
        if (needed) {
            info(QString::fromUtf8("Performing automatic migration for current user"));
            co_await migrateUserJournalEntries(*uid);
        }
    } catch (const std::exception &e) {
        warning(QString::fromUtf8("Error in automatic migration check: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<bool> JournalMigrationService::needsMigration(QString uid) {
    try {
        const auto snap = co_await platform::Platform::instance().documents().get(userRef(uid));
        if (!snap.exists)
            co_return false;
        if (isTrue(snap.data.value(QString::fromUtf8("journal_entry_migrated"))))
            co_return false;
        const QVariant array = snap.data.value(QString::fromUtf8("journal_entry"));
        if (isNull(array))
            co_return false;
        if (!isList(array))
            throw std::runtime_error("\"journal_entry\" is not an array");
        co_return !array.toList().isEmpty();
    } catch (const std::exception &e) {
        warning(QString::fromUtf8("Error checking migration need: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
}

QCoro::Task<bool> JournalMigrationService::migrateUserJournalEntries(QString uid) {
    info(QString::fromUtf8("Starting journal migration for user: ") + uid);
    bool result = false;
    auto fn = [&result, uid](platform::Transaction &tx) -> QCoro::Task<void> {
        result = false;
        const auto snap = co_await tx.get(userRef(uid));
        if (!snap.exists) {
            warning(QString::fromUtf8("User document not found: ") + uid);
            co_return;
        }
        if (snap.data.isEmpty())
            co_return;
        if (isTrue(snap.data.value(QString::fromUtf8("journal_entry_migrated")))) {
            result = true;
            co_return;
        }
        const QVariant arrayValue = snap.data.value(QString::fromUtf8("journal_entry"));
        if (!isNull(arrayValue) && !isList(arrayValue))
            throw std::runtime_error("\"journal_entry\" is not an array");
        const QVariantList array = arrayValue.toList();
        if (array.isEmpty()) {
            QVariantMap fields;
            fields.insert(QString::fromUtf8("journal_entry_migrated"), true);
            fields.insert(QString::fromUtf8("journal_entry_total_count"), qint64(0));
            tx.update(userRef(uid), fields);
            info(QString::fromUtf8("User %1 marked as migrated (no entries to migrate)").arg(uid));
            result = true;
            co_return;
        }
        info(QString::fromUtf8("Found %1 journal entries to migrate").arg(array.size()));
        for (const QVariant &element : array) {
            if (!isMap(element) || !element.toMap().contains(QString::fromUtf8("avatar_id"))) {
                warning(QString::fromUtf8("Journal identity backfill is required before storage migration"));
                co_return;
            }
        }
        // Group by day in order of first occurrence.
        QStringList dayOrder;
        QHash<QString, QVariantList> groups;
        for (const QVariant &element : array) {
            const QVariantMap entry = element.toMap();
            const QVariant date = entry.value(QString::fromUtf8("date"));
            if (isNull(date))
                co_return;
            std::optional<QString> key;
            if (date.typeId() == QMetaType::QDateTime)
                key = StoragePrefs::dayKeyFor(date.toDateTime());
            else if (date.typeId() == QMetaType::QString)
                key = StoragePrefs::dayKeyForText(date.toString());
            if (!key) {
                warning(QString::fromUtf8("Invalid entry format during migration; source retained"));
                co_return;
            }
            if (!groups.contains(*key))
                dayOrder.append(*key);
            groups[*key].append(entry);
        }
        if (dayOrder.size() > kMaxDaysPerMove)
            co_return;
        // Read every day document before any write.
        QHash<QString, QVariantList> merged;
        for (const QString &day : dayOrder) {
            const auto daySnap = co_await tx.get(DocumentStore::doc(StoragePrefs::journalDayPath(uid, day)));
            QVariantList list = daySnap.exists ? readList(daySnap.data, "entries") : QVariantList();
            for (const QVariant &element : groups.value(day)) {
                const QVariant id = element.toMap().value(QString::fromUtf8("id"));
                if (isNull(id) || id.toString().isEmpty())
                    co_return;
                bool present = false;
                for (const QVariant &existing : list)
                    if (isMap(existing) && !isNull(existing.toMap().value(QString::fromUtf8("id"))) &&
                        existing.toMap().value(QString::fromUtf8("id")).toString() == id.toString())
                        present = true;
                if (!present)
                    list.append(element);
            }
            merged.insert(day, list);
        }
        for (const QString &day : dayOrder) {
            QVariantMap data;
            data.insert(QString::fromUtf8("entries"), merged.value(day));
            data.insert(QString::fromUtf8("migrated_at"), FieldValue::serverTimestamp());
            data.insert(QString::fromUtf8("entries_count"), qint64(merged.value(day).size()));
            tx.set(DocumentStore::doc(StoragePrefs::journalDayPath(uid, day)), data, SetOptions::mergeAll());
        }
        QVariantMap fields;
        fields.insert(QString::fromUtf8("journal_entry"), FieldValue::deleteField());
        fields.insert(QString::fromUtf8("journal_entry_total_count"), qint64(array.size()));
        fields.insert(QString::fromUtf8("journal_entry_migrated"), true);
        fields.insert(QString::fromUtf8("migrated_at"), FieldValue::serverTimestamp());
        tx.update(userRef(uid), fields);
        info(QString::fromUtf8("Successfully migrated %1 entries for user: %2").arg(array.size()).arg(uid));
        info(QString::fromUtf8("Removed journal_entry array from main document - 1MB limit resolved!"));
        result = true;
    };
    try {
        co_await platform::Platform::instance().documents().runTransaction(fn);
        co_return result;
    } catch (const std::exception &e) {
        severe(
            QString::fromUtf8("Error migrating journal entries for user %1: %2").arg(uid, QString::fromUtf8(e.what())));
        co_return false;
    }
}

QCoro::Task<bool> JournalMigrationService::addJournalEntry(QString uid) {
    bool result = false;
    auto fn = [&result, uid](platform::Transaction &tx) -> QCoro::Task<void> {
        result = false;
        const auto snap = co_await tx.get(userRef(uid));
        if (!snap.exists || snap.data.isEmpty())
            co_return;
        if (!isTrue(snap.data.value(QString::fromUtf8("journal_entry_migrated")))) {
            warning(QString::fromUtf8("addJournalEntry: account %1 is not migrated; nothing counted").arg(uid));
            co_return;
        }
        qint64 prompts = readInt(snap.data, "prompts", 0) + 1;
        qint64 stage = readInt(snap.data, "Stage", 0);
        QVariantMap fields;
        fields.insert(QString::fromUtf8("journal_entry_total_count"),
                      readInt(snap.data, "journal_entry_total_count", 0) + 1);
        if (prompts >= kPromptsPerStage) {
            prompts = 0;
            fields.insert(QString::fromUtf8("Stage"), stage + 1);
        }
        fields.insert(QString::fromUtf8("prompts"), prompts);
        fields.insert(QString::fromUtf8("last_journal_entry"), FieldValue::serverTimestamp());
        tx.update(userRef(uid), fields);
        result = true;
    };
    try {
        co_await platform::Platform::instance().documents().runTransaction(fn);
        co_return result;
    } catch (const std::exception &e) {
        severe(QString::fromUtf8("Error adding journal entry for user %1: %2").arg(uid, QString::fromUtf8(e.what())));
        co_return false;
    }
}

QCoro::Task<qint64> JournalMigrationService::getTotalEntriesCount(QString uid) {
    try {
        const auto snap = co_await platform::Platform::instance().documents().get(userRef(uid));
        if (!snap.exists || snap.data.isEmpty())
            co_return 0;
        if (isTrue(snap.data.value(QString::fromUtf8("journal_entry_migrated"))))
            co_return readInt(snap.data, "journal_entry_total_count", 0);
        co_return static_cast<qint64>(readList(snap.data, "journal_entry").size());
    } catch (const std::exception &e) {
        warning(QString::fromUtf8("Error getting journal entries count: ") + QString::fromUtf8(e.what()));
        co_return 0;
    }
}

} // namespace qm
