#include "json_store_file.h"

#include "foundation/diagnostics.h"
#include "platform/paths.h"
#include "platform/report/data_report.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

namespace qm::platform::kv {

namespace {
constexpr int kFormatVersion = 1;
const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
} // namespace

PendingWrite::PendingWrite(std::function<bool()> write, QObject *parent) : QObject(parent), m_write(std::move(write)) {
    connect(&m_timer, &qm::Timer::timeout, this, [this] { flush(); });
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { flush(); });
}

void PendingWrite::markDirty() {
    m_dirty = true;
    if (!m_timer.isActive())
        m_timer.start(0);
}

bool PendingWrite::flush() {
    m_timer.stop();
    if (!m_dirty)
        return true;
    // A failed write stays dirty and is tried again with the next change or flush.
    m_dirty = !m_write();
    return !m_dirty;
}

bool makePrivateFolder(const QString &folder) { return platform::makePrivateFolder(folder); }

QString writeFileAtomically(const QString &path, const QByteArray &bytes) {
    return platform::writeFileDurably(path, bytes, kOwnerOnly).reason;
}

JsonStoreFile::JsonStoreFile(QString folder, QString fileName, QString logTag)
    : m_folder(std::move(folder)), m_tag(std::move(logTag)) {
    m_path = QDir(m_folder).filePath(fileName);
}

void JsonStoreFile::log(const QString &message) const { qm::log::print(qm::log::tagged(m_tag, message)); }

JsonStoreFile::Raw JsonStoreFile::readRaw(const QString &path) {
    Raw raw;
    FileRead read = platform::readDataFile(path);
    raw.exists = read.exists;
    raw.readError = read.outcome.reason;
    raw.diskFull = read.outcome.diskFull();
    raw.bytes = std::move(read.bytes);
    return raw;
}

QJsonObject JsonStoreFile::parse(const Raw &raw) {
    if (!raw.exists)
        return {};
    if (!raw.readError.isEmpty()) {
        // Nothing is known of its bytes (a folder in its place, no permission, the disk):
        // it stays where it is, is told as a file that cannot be opened, and is never
        // written over while this store runs.
        m_unreadable = true;
        log(QFileInfo(m_path).fileName() + QStringLiteral(" cannot be opened: ") + raw.readError +
            QStringLiteral("; kept as it is, and not written over"));
        DataReport::instance().report(
            unreadableFile(m_tag == QLatin1String("prefs") ? DataReport::kPreferences : DataReport::kSettings, m_path,
                           raw.readError, raw.diskFull));
        return {};
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(raw.bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        moveAside(QStringLiteral("is not valid JSON (") + error.errorString() + QStringLiteral(" at offset ") +
                  QString::number(error.offset) + QLatin1Char(')'));
        return {};
    }
    const QJsonObject root = doc.object();
    if (!doc.isObject() || root.value(QStringLiteral("version")).toInteger(-1) != kFormatVersion ||
        !root.value(QStringLiteral("entries")).isObject()) {
        moveAside(QStringLiteral("is not a version 1 store file"));
        return {};
    }
    return root.value(QStringLiteral("entries")).toObject();
}

QJsonObject JsonStoreFile::load() { return parse(readRaw(m_path)); }

QString JsonStoreFile::freeAsidePath() const {
    // An older damaged copy is never overwritten: the person may still want it.
    QString aside = corruptPath();
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = corruptPath() + QLatin1Char('-') + QString::number(n);
    return aside;
}

void JsonStoreFile::tell(const QString &reason, const QString &keptAt, const QString &outcome) const {
    DamagedFile damaged;
    damaged.kind = m_tag == QLatin1String("prefs") ? QString::fromLatin1(DataReport::kPreferences)
                                                   : QString::fromLatin1(DataReport::kSettings);
    damaged.file = m_path;
    damaged.damage = reason;
    damaged.keptAt = keptAt;
    damaged.outcome = outcome;
    DataReport::instance().report(std::move(damaged));
}

void JsonStoreFile::moveAside(const QString &reason) {
    const QString aside = freeAsidePath();
    const bool kept = QFile::rename(m_path, aside) || QFile::copy(m_path, aside);
    log(QFileInfo(m_path).fileName() + QStringLiteral(" ") + reason +
        (kept ? QStringLiteral("; kept as ") + QFileInfo(aside).fileName() + QStringLiteral(", starting empty")
              : QStringLiteral("; it could not be kept aside, starting empty")));
    tell(reason, kept ? aside : m_path, QStringLiteral("What it held starts again from its defaults."));
}

void JsonStoreFile::copyAside(const QString &reason) {
    const QString aside = freeAsidePath();
    const bool kept = QFile::copy(m_path, aside);
    log(QFileInfo(m_path).fileName() + QStringLiteral(" ") + reason +
        (kept ? QStringLiteral("; the file as read is kept as ") + QFileInfo(aside).fileName() : QString()));
    tell(reason, kept ? aside : m_path, QStringLiteral("The rest of them were kept."));
}

QByteArray JsonStoreFile::encode(const QJsonObject &entries) {
    QJsonObject root;
    root.insert(QStringLiteral("version"), kFormatVersion);
    root.insert(QStringLiteral("entries"), entries);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

bool JsonStoreFile::save(const QJsonObject &entries) {
    if (m_unreadable)
        return noteWrite(unreadableRefusal());
    return noteWrite(platform::writeFileDurably(m_path, encode(entries), kOwnerOnly));
}

FileOutcome JsonStoreFile::unreadableRefusal() {
    FileOutcome refused;
    refused.problem = FileOutcome::Problem::other;
    refused.reason = QStringLiteral("the file as it is cannot be opened, so it is not written over");
    return refused;
}

bool JsonStoreFile::noteWrite(const FileOutcome &outcome) {
    m_lastWrite = outcome;
    if (!outcome.ok()) {
        if (!m_failing)
            log(QStringLiteral("could not write ") + m_path + QStringLiteral(": ") + outcome.reason +
                QStringLiteral("; the file as it was is kept"));
        m_failing = true;
        return false;
    }
    m_failing = false;
    return true;
}

} // namespace qm::platform::kv
