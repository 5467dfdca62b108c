#include "platform/documents/unsaved_writes.h"

#include "platform/documents/document_values.h"
#include "platform/kv/sealed_value.h"

#include <QFile>
#include <QtEndian>

#include <unistd.h>

namespace qm::platform::unsaved {

namespace {

const QByteArray kHeader = QByteArrayLiteral("QMUNSAVED1\n");
// Sealed records are bound to this file's kind: a sealed document row moved here does
// not open, nor a record moved into the store.
const QByteArray kContext = QByteArrayLiteral("documents.sqlite.unsaved");

QString kindName(WriteOperation::Kind kind) {
    switch (kind) {
    case WriteOperation::Kind::Set:
        return QStringLiteral("set");
    case WriteOperation::Kind::Update:
        return QStringLiteral("update");
    case WriteOperation::Kind::Delete:
        return QStringLiteral("delete");
    }
    return {};
}

std::optional<WriteOperation::Kind> kindOf(const QString &name) {
    if (name == QLatin1String("set"))
        return WriteOperation::Kind::Set;
    if (name == QLatin1String("update"))
        return WriteOperation::Kind::Update;
    if (name == QLatin1String("delete"))
        return WriteOperation::Kind::Delete;
    return std::nullopt;
}

QByteArray encodeRecord(const QList<WriteOperation> &writes, const QDateTime &when) {
    QVariantList operations;
    for (const WriteOperation &w : writes)
        operations.append(operationRecord(w, w.data));
    QVariantMap record;
    record.insert(QStringLiteral("when"), QVariant::fromValue<qint64>(when.toMSecsSinceEpoch()));
    record.insert(QStringLiteral("writes"), operations);
    return docstore::encodeData(record);
}

std::optional<KeptWrite> decodeRecord(const QByteArray &bytes) {
    const QVariantMap record = docstore::decodeData(bytes);
    KeptWrite kept;
    kept.when = QDateTime::fromMSecsSinceEpoch(record.value(QStringLiteral("when")).toLongLong(), Qt::UTC);
    for (const QVariant &item : record.value(QStringLiteral("writes")).toList()) {
        std::optional<WriteOperation> w = operationFrom(item.toMap());
        if (!w)
            return std::nullopt;
        kept.writes.append(std::move(*w));
    }
    return kept;
}

void fail(QString *failure, const QString &why) {
    if (failure)
        *failure = why;
}

} // namespace

QByteArray sealedRecordMagic() { return QByteArrayLiteral("\xA7QMUNS1"); }

QVariantMap operationRecord(const WriteOperation &write, const QVariant &data) {
    QVariantList fields;
    for (const QString &f : write.options.mergeFields)
        fields.append(f);
    return {{QStringLiteral("kind"), kindName(write.kind)},
            {QStringLiteral("path"), write.document.path()},
            {QStringLiteral("data"), data},
            {QStringLiteral("merge"), write.options.merge},
            {QStringLiteral("mergeFields"), fields}};
}

std::optional<WriteOperation> operationFrom(const QVariantMap &record) {
    const auto kind = kindOf(record.value(QStringLiteral("kind")).toString());
    const DocumentReference document(record.value(QStringLiteral("path")).toString());
    if (!kind || !document.isValid())
        return std::nullopt;
    WriteOperation w;
    w.kind = *kind;
    w.document = document;
    w.data = record.value(QStringLiteral("data")).toMap();
    w.options.merge = record.value(QStringLiteral("merge")).toBool();
    for (const QVariant &f : record.value(QStringLiteral("mergeFields")).toList())
        w.options.mergeFields.append(f.toString());
    return w;
}

bool keep(const QString &path, const QList<WriteOperation> &writes, const QDateTime &when, const QByteArray &key,
          QString *failure) {
    QByteArray payload;
    try {
        payload = encodeRecord(writes, when);
        if (!key.isEmpty())
            payload = sealing::seal(key, payload, sealedRecordMagic(), kContext);
    } catch (const std::exception &e) {
        fail(failure, QString::fromUtf8(e.what()));
        return false;
    }
    QFile file(path);
    const bool isNew = !file.exists() || file.size() == 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        fail(failure, file.errorString());
        return false;
    }
    QByteArray out;
    if (isNew)
        out += kHeader;
    char length[4];
    qToBigEndian<quint32>(static_cast<quint32>(payload.size()), length);
    out.append(length, 4);
    out += payload;
    // One write of the whole record, then to the disk: a crash leaves at most a record
    // cut short at the end, which reading passes over.
    if (file.write(out) != out.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        fail(failure, file.errorString());
        return false;
    }
    return true;
}

std::optional<QList<KeptWrite>> read(const QString &path, const QByteArray &key, QString *failure) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(failure, file.errorString());
        return std::nullopt;
    }
    if (file.size() > kMaxFileBytes) {
        fail(failure, QStringLiteral("the file is bigger than %1 bytes").arg(kMaxFileBytes));
        return std::nullopt;
    }
    return parse(file.readAll(), key, failure);
}

std::optional<QList<KeptWrite>> parse(const QByteArray &bytes, const QByteArray &key, QString *failure) {
    if (!bytes.startsWith(kHeader)) {
        fail(failure, QStringLiteral("the file does not begin as one of kept writes"));
        return std::nullopt;
    }
    QList<KeptWrite> out;
    qsizetype at = kHeader.size();
    while (bytes.size() - at >= 4) {
        const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at);
        if (qint64(length) > bytes.size() - at - 4)
            break; // cut short by a crash while it was written
        QByteArray payload = bytes.mid(at + 4, length);
        at += 4 + qsizetype(length);
        if (payload.startsWith(sealedRecordMagic())) {
            const auto plain =
                key.isEmpty() ? std::nullopt : sealing::open(key, payload, sealedRecordMagic(), kContext);
            if (!plain) {
                fail(failure, QStringLiteral("a kept write does not open with the store's key"));
                return std::nullopt;
            }
            payload = *plain;
        }
        std::optional<KeptWrite> kept;
        try {
            kept = decodeRecord(payload);
        } catch (const std::exception &e) {
            fail(failure, QString::fromUtf8(e.what()));
            return std::nullopt;
        }
        if (!kept) {
            fail(failure, QStringLiteral("a kept write names no document"));
            return std::nullopt;
        }
        out.append(std::move(*kept));
    }
    return out;
}

} // namespace qm::platform::unsaved
