#include "services/journal/journal_backup_service.h"

#include "common/storage_prefs/storage_prefs.h"
#include "foundation/values.h"
#include "platform/file_write.h"

#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qm {

namespace {

JournalBackupService::SaveDialog &saveDialog() {
    static JournalBackupService::SaveDialog d;
    return d;
}
JournalBackupService::OpenDialog &openDialog() {
    static JournalBackupService::OpenDialog d;
    return d;
}

QString systemSave(const QString &proposedName, const QByteArray &bytes) {
    const QString path =
        QFileDialog::getSaveFileName(nullptr, QString(), proposedName, QStringLiteral("JSON (*.json)"));
    if (path.isEmpty())
        return QString();
    // A backup holds the person's journal: theirs alone, wherever they put it.
    const platform::FileOutcome written = platform::writeFileDurably(path, bytes, platform::kOwnerOnlyFile);
    if (!written.ok())
        throw JournalBackupError(QStringLiteral("state"),
                                 QStringLiteral("Could not save the journal backup: ") + written.reason + u'.');
    return path;
}

std::optional<QString> systemOpen(const QString &title) {
    const QString path = QFileDialog::getOpenFileName(nullptr, title, QString(), QStringLiteral("JSON (*.json)"));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

const QString kEachEntry = QStringLiteral("Invalid journal backup: each entry must be a JSON object.");

QVariantList copyEntries(const QVariantList &items) {
    QVariantList out;
    for (const QVariant &item : items) {
        if (!isMap(item))
            throw JournalBackupError(QStringLiteral("format"), kEachEntry);
        out.append(item.toMap());
    }
    return out;
}

qint64 schemaVersionOf(const QVariant &v) {
    if (isNull(v))
        return 0;
    if (v.typeId() == QMetaType::Double)
        return static_cast<qint64>(v.toDouble());
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        return v.toLongLong();
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

// One JSON scalar (or key) in its compact form.
QByteArray scalarJson(const QVariant &value) {
    const QByteArray wrapped = QJsonDocument(QJsonArray{json::toJsonValue(value)}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// JSON with two-space indentation, map keys in their stored order.
void writeIndented(QByteArray &out, const QVariant &value, int indent) {
    const QByteArray pad(indent, ' ');
    if (isMap(value)) {
        const QVariantMap map = value.toMap();
        if (map.isEmpty()) {
            out += "{}";
            return;
        }
        out += "{";
        bool first = true;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            out += first ? "\n" : ",\n";
            first = false;
            out += pad + "  " + scalarJson(it.key()) + ": ";
            writeIndented(out, it.value(), indent + 2);
        }
        out += "\n" + pad + "}";
        return;
    }
    if (isList(value)) {
        const QVariantList list = value.toList();
        if (list.isEmpty()) {
            out += "[]";
            return;
        }
        out += "[";
        bool first = true;
        for (const QVariant &item : list) {
            out += first ? "\n" : ",\n";
            first = false;
            out += pad + "  ";
            writeIndented(out, item, indent + 2);
        }
        out += "\n" + pad + "]";
        return;
    }
    out += scalarJson(value);
}

} // namespace

void JournalBackupService::setDialogs(SaveDialog save, OpenDialog open) {
    saveDialog() = std::move(save);
    openDialog() = std::move(open);
}

QByteArray JournalBackupService::encodeBackup(const QVariantMap &envelope) {
    const QVariantMap map = StoragePrefs::toJsonSafeValue(envelope).toMap();
    // The file's keys first, in their order; anything else after them.
    QStringList keys = {QStringLiteral("schemaVersion"), QStringLiteral("exportedAt"), QStringLiteral("firebaseUid"),
                        QStringLiteral("entryCount"), QStringLiteral("entries")};
    for (const QString &k : map.keys())
        if (!keys.contains(k))
            keys.append(k);
    QByteArray out = "{";
    bool first = true;
    for (const QString &k : keys) {
        if (!map.contains(k))
            continue;
        out += first ? "\n" : ",\n";
        first = false;
        out += "  " + scalarJson(k) + ": ";
        writeIndented(out, map.value(k), 2);
    }
    out += first ? "}" : "\n}";
    return out;
}

QCoro::Task<JournalBackupExportResult> JournalBackupService::exportJournalJsonDownload() {
    const QVariantMap envelope = co_await StoragePrefs::buildJournalBackupEnvelope();
    int count = 0;
    if (auto n = toInt(envelope.value(QString::fromUtf8("entryCount"))))
        count = static_cast<int>(*n);
    else
        count = static_cast<int>(readList(envelope, "entries").size());
    const QByteArray bytes = encodeBackup(envelope);
    const QString name = QString::fromLatin1(kFileName);
    const QString path = saveDialog() ? saveDialog()(name, bytes) : systemSave(name, bytes);
    if (path.isEmpty())
        co_return JournalBackupExportResult::cancelledWith(count);
    co_return JournalBackupExportResult::saved(count, path);
}

QCoro::Task<std::optional<JournalBackupParseResult>> JournalBackupService::pickAndParseBackup() {
    const QString title = QString::fromUtf8("Upload journal backup (JSON)");
    const std::optional<QString> path = openDialog() ? openDialog()(title) : systemOpen(title);
    if (!path)
        co_return std::nullopt;
    if (path->isEmpty())
        throw JournalBackupError(QString::fromUtf8("state"),
                                 QString::fromUtf8("Could not read the selected JSON file."));
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        throw JournalBackupError(QString::fromUtf8("state"),
                                 QString::fromUtf8("Could not read the selected JSON file."));
    json::DecodeError error;
    const auto decoded = json::decode(file.readAll(), &error);
    if (!decoded)
        throw JournalBackupError(QString::fromUtf8("format"), QString::fromUtf8("Invalid JSON: ") + error.message);
    co_return parseBackupObject(*decoded);
}

JournalBackupParseResult JournalBackupService::parseBackupObject(const QVariant &decoded) {
    JournalBackupParseResult result;
    if (isList(decoded)) {
        result.entries = copyEntries(decoded.toList());
        return result;
    }
    if (!isMap(decoded))
        throw JournalBackupError(QStringLiteral("format"),
                                 QStringLiteral("Journal backup must be a JSON object with an \"entries\" array, or a "
                                                "JSON array of journal entry objects."));
    const QVariantMap object = decoded.toMap();
    const qint64 version = schemaVersionOf(object.value(QStringLiteral("schemaVersion")));
    if (version > kSchemaVersion)
        throw JournalBackupError(QStringLiteral("format"),
                                 QStringLiteral("This backup requires a newer version of the app (schema %1). Please "
                                                "update Quillmere and try again.")
                                     .arg(version));
    const QVariant entries = object.value(QStringLiteral("entries"));
    if (!isList(entries))
        throw JournalBackupError(QStringLiteral("format"),
                                 QStringLiteral("Invalid journal backup: top-level \"entries\" must be a JSON array."));
    result.entries = copyEntries(entries.toList());
    const QVariant uid = object.value(QStringLiteral("firebaseUid"));
    if (object.contains(QStringLiteral("firebaseUid")) && !isNull(uid))
        result.firebaseUid = uid.toString();
    return result;
}

} // namespace qm
