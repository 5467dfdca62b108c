#include "platform/storage/object_storage.h"

#include "foundation/values.h"

namespace qm::platform {

StorageError::StorageError(QString code, QString message, QString path)
    : m_code(std::move(code)), m_message(std::move(message)), m_path(std::move(path)),
      m_what((m_code + QStringLiteral(": ") + m_message).toUtf8()) {}

QVariantMap ObjectMetadata::toMap() const {
    return {
        {QStringLiteral("path"), path},
        {QStringLiteral("name"), name},
        {QStringLiteral("size"), size},
        {QStringLiteral("contentType"), contentType},
        {QStringLiteral("md5Hash"), md5Hash},
        {QStringLiteral("sha256"), sha256},
        {QStringLiteral("timeCreated"), timeCreated},
        {QStringLiteral("updated"), updated},
        {QStringLiteral("customMetadata"), customMetadata},
    };
}

std::optional<ObjectMetadata> ObjectMetadata::fromMap(const QVariantMap &map) {
    ObjectMetadata m;
    m.path = qm::readString(map, "path");
    if (m.path.isEmpty())
        return std::nullopt;
    m.name = qm::readString(map, "name", m.path.section(QLatin1Char('/'), -1));
    m.size = qm::readInt(map, "size");
    m.contentType = qm::readString(map, "contentType");
    m.md5Hash = qm::readString(map, "md5Hash");
    m.sha256 = qm::readString(map, "sha256");
    m.timeCreated = qm::readDateTime(map, "timeCreated").value_or(QDateTime());
    m.updated = qm::readDateTime(map, "updated").value_or(m.timeCreated);
    m.customMetadata = qm::readMap(map, "customMetadata");
    return m;
}

UploadTask::UploadTask(QString path, qint64 totalBytes, QObject *parent)
    : QObject(parent), m_path(std::move(path)), m_total(totalBytes) {}

QCoro::Task<ObjectMetadata> UploadTask::result() const {
    // Awaits a copy of the completer (not Completer::future()): with GCC 12 the
    // temporary awaiter inside future()'s co_await is destroyed twice.
    const qm::Completer<ObjectMetadata> outcome = m_result;
    co_return co_await outcome;
}

bool UploadTask::cancel() {
    if (m_state != State::Running)
        return false;
    m_cancelRequested = true;
    return true;
}

void UploadTask::reportProgress(qint64 bytesSent) {
    if (m_state != State::Running)
        return;
    m_sent = bytesSent;
    Q_EMIT progress(m_sent, m_total);
}

void UploadTask::finish(const ObjectMetadata &metadata) {
    if (m_state != State::Running)
        return;
    m_state = State::Success;
    Q_EMIT stateChanged(m_state);
    m_result.complete(metadata);
}

void UploadTask::fail(const StorageError &error) {
    if (m_state != State::Running)
        return;
    m_state = error.code() == QLatin1String(storage_errors::kCanceled) ? State::Canceled : State::Error;
    Q_EMIT stateChanged(m_state);
    m_result.completeError(error);
}

} // namespace qm::platform
