#pragma once
// JournalBackupService: the file side of journal backup and restore.
//
// The backup is one UTF-8 JSON object indented with two spaces, proposed as
// "quillmere_journal_backup.json": "schemaVersion" 1, "exportedAt", "firebaseUid",
// "entryCount" and "entries". A bare array of entries is accepted on import too.
// Refusals throw JournalBackupError (common/storage_prefs/storage_prefs.h).

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct JournalBackupParseResult {
    std::optional<QString> firebaseUid;
    QVariantList entries;
};

struct JournalBackupExportResult {
    bool cancelled = false;
    std::optional<QString> path;
    int entryCount = 0;

    static JournalBackupExportResult saved(int count, QString path) { return {false, std::move(path), count}; }
    static JournalBackupExportResult cancelledWith(int count) { return {true, std::nullopt, count}; }
};

class JournalBackupService {
public:
    static constexpr const char *kFileName = "quillmere_journal_backup.json";
    static constexpr int kSchemaVersion = 1;

    // The platform's dialogs: the save dialog gets the proposed file name and the
    // bytes and gives the chosen path (empty when cancelled); the picker gives the
    // chosen file's path (nullopt when cancelled, empty text when it has none).
    using SaveDialog = std::function<QString(const QString &proposedName, const QByteArray &bytes)>;
    using OpenDialog = std::function<std::optional<QString>(const QString &title)>;
    // Tests install their own; an empty function restores the system's dialogs.
    static void setDialogs(SaveDialog save, OpenDialog open);

    static QCoro::Task<JournalBackupExportResult> exportJournalJsonDownload();
    static QCoro::Task<std::optional<JournalBackupParseResult>> pickAndParseBackup();
    static JournalBackupParseResult parseBackupObject(const QVariant &decoded);
    // The bytes of the backup file for an envelope (two-space indentation).
    static QByteArray encodeBackup(const QVariantMap &envelope);
};

} // namespace qm
