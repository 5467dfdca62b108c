#pragma once
// JournalMigrationService: moves an account's older journal layout (one array
// "journal_entry" on users/{uid}) into the day documents
// users/{uid}/journal_entries/{dayKey} in one transaction, and keeps the account's
// journal counters ("journal_entry_total_count", "prompts", "Stage") afterwards.
//
// Nothing here throws: every outcome is a boolean or a count, and failures are
// logged. A move that cannot be done writes nothing ("source retained").

#include <QString>

#include <qcoro/qcorotask.h>

namespace qm {

class JournalMigrationService {
public:
    static constexpr int kPromptsPerStage = 108;
    static constexpr int kMaxDaysPerMove = 499;

    static QCoro::Task<void> ensureCurrentUserMigrated();
    static QCoro::Task<bool> needsMigration(QString uid);
    static QCoro::Task<bool> migrateUserJournalEntries(QString uid);
    static QCoro::Task<bool> addJournalEntry(QString uid);
    static QCoro::Task<qint64> getTotalEntriesCount(QString uid);
};

} // namespace qm
