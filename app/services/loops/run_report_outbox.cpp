#include "services/loops/run_report_outbox.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

const QString kOutboxTag = QStringLiteral("run-protocol");

void outboxLog(const QString &message) { log::debug(kOutboxTag, message); }

// The tail of the chain every outbox step runs through; it starts out completed.
Completer<void> &outboxTail() {
    static Completer<void> tail = [] {
        Completer<void> done;
        done.complete();
        return done;
    }();
    return tail;
}

std::atomic<quint64> &outboxSequence() {
    static std::atomic<quint64> sequence{0};
    return sequence;
}

QString outboxErrno(const QString &what, const QString &path) {
    return what + QStringLiteral(" ") + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// Writes all of bytes to fd; false on failure (errno set).
bool outboxWriteAll(int fd, const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += written;
    }
    return true;
}

QVariantList outboxObjectsOf(const QVariantList &list) {
    QVariantList objects;
    for (const QVariant &element : list) {
        if (isMap(element))
            objects.append(mapOf(element));
    }
    return objects;
}

QString outboxClaimOf(const QVariantMap &entry) {
    return scalarText(mapOf(entry.value(QStringLiteral("body"))).value(QStringLiteral("claim_id")));
}

bool outboxSameReport(const QVariantMap &entry, const QString &cardId, const QString &claimId) {
    return scalarText(entry.value(QStringLiteral("loop_id"))) == cardId && outboxClaimOf(entry) == claimId;
}

QCoro::Task<void> outboxWatchTail(Completer<void> tail, Completer<void> done) {
    co_await tail;
    done.complete();
}

} // namespace

QString RunReportOutbox::fileName(const QString &accountId) {
    return QStringLiteral("quillmere_run_reports_") +
           QString::fromLatin1(QUrl::toPercentEncoding(accountId, "!~*'()")) + QStringLiteral(".json");
}

QString RunReportOutbox::pathFor(const QString &accountId) {
    return QDir(platform::productLocalDir()).filePath(fileName(accountId));
}

QString RunReportOutbox::legacyPath() { return QDir(platform::productLocalDir()).filePath(legacyFileName()); }

QString RunReportOutbox::mintReportId() {
    const quint64 sequence = ++outboxSequence();
    return QString::number(Clock::instance().nowUs()) + QLatin1Char('_') + QString::number(sequence);
}

QVariantList RunReportOutbox::readFile(const QString &path) {
    QFile file(path);
    if (!file.exists())
        return {};
    QString problem;
    QVariantList entries;
    if (!file.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("cannot be read (") + file.errorString() + QLatin1Char(')');
    } else {
        const QByteArray bytes = file.readAll();
        file.close();
        json::DecodeError error;
        const std::optional<QVariant> decoded = json::decode(bytes, &error);
        if (!decoded)
            problem = QStringLiteral("is not JSON (") + error.message + QLatin1Char(')');
        else if (!isList(*decoded))
            problem = QStringLiteral("does not hold a list");
        else
            entries = outboxObjectsOf(listOf(*decoded));
    }
    if (problem.isEmpty())
        return entries;
    // A damaged file is kept aside for a look later, and the outbox starts anew.
    const QString aside = path + QStringLiteral(".corrupt");
    QFile::remove(aside);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
        throw std::runtime_error(outboxErrno(QStringLiteral("cannot move aside"), path).toStdString());
    outboxLog(QStringLiteral("outbox ") + path + QStringLiteral(" ") + problem + QStringLiteral("; moved aside to ") +
              aside);
    return {};
}

void RunReportOutbox::writeFile(const QString &path, const QVariantList &entries) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!platform::makePrivateFolder(folder))
        throw std::runtime_error(("cannot create the folder " + folder).toStdString());
    const QByteArray bytes = json::encode(entries);
    const QString temporary = path + QStringLiteral(".tmp");
    const QByteArray temporaryName = QFile::encodeName(temporary);
    ::unlink(temporaryName.constData());
    const int fd = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw std::runtime_error(outboxErrno(QStringLiteral("cannot create"), temporary).toStdString());
    const bool written = ::fchmod(fd, 0600) == 0 && outboxWriteAll(fd, bytes) && ::fsync(fd) == 0;
    const QString failure = written ? QString() : outboxErrno(QStringLiteral("cannot write"), temporary);
    ::close(fd);
    if (!written) {
        ::unlink(temporaryName.constData());
        throw std::runtime_error(failure.toStdString());
    }
    if (::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0) {
        const QString error = outboxErrno(QStringLiteral("cannot replace"), path);
        ::unlink(temporaryName.constData());
        throw std::runtime_error(error.toStdString());
    }
    // The rename itself reaches the disk with the folder.
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

QCoro::Task<void> RunReportOutbox::withOutbox(std::function<void()> step) {
    const Completer<void> before = outboxTail();
    Completer<void> mine;
    outboxTail() = mine;
    co_await before;
    std::exception_ptr failure;
    try {
        co_await runOnWorker(std::move(step));
    } catch (...) {
        failure = std::current_exception();
    }
    mine.complete();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> RunReportOutbox::settle(qint64 limitMs) {
    const Completer<void> tail = outboxTail();
    if (tail.isCompleted())
        co_return;
    Completer<void> done;
    const Clock::TimerId timer = Clock::instance().schedule(limitMs, [done]() mutable { done.complete(); });
    spawn(outboxWatchTail(tail, done));
    co_await done;
    Clock::instance().cancel(timer);
}

QCoro::Task<QString> RunReportOutbox::enqueue(QString accountId, QString cardId, QVariantMap body) {
    const QString reportId = mintReportId();
    const QString path = pathFor(accountId);
    QVariantMap entry{{QStringLiteral("loop_id"), cardId},
                      {QStringLiteral("body"), body},
                      {QStringLiteral("account_id"), accountId},
                      {QStringLiteral("report_id"), reportId}};
    const QString claimId = scalarText(body.value(QStringLiteral("claim_id")));
    auto step = [path, entry, cardId, claimId] {
        QVariantList entries = readFile(path);
        QVariantList kept;
        for (const QVariant &existing : entries) {
            if (!outboxSameReport(mapOf(existing), cardId, claimId))
                kept.append(existing);
        }
        kept.append(entry);
        writeFile(path, kept);
    };
    co_await withOutbox(std::move(step));
    outboxLog(QStringLiteral("report ") + reportId + QStringLiteral(" kept for delivery later"));
    co_return reportId;
}

QCoro::Task<void> RunReportOutbox::acknowledge(QString accountId, QString reportId) {
    const QString path = pathFor(accountId);
    auto step = [path, reportId] {
        const QVariantList entries = readFile(path);
        QVariantList kept;
        for (const QVariant &entry : entries) {
            if (scalarText(mapOf(entry).value(QStringLiteral("report_id"))) != reportId)
                kept.append(entry);
        }
        if (!kept.isEmpty())
            writeFile(path, kept);
        else if (QFile::exists(path) && !QFile::remove(path))
            throw std::runtime_error(("cannot delete " + path).toStdString());
    };
    co_await withOutbox(std::move(step));
}

QCoro::Task<QVariantList> RunReportOutbox::entries(QString accountId) {
    auto read = std::make_shared<QVariantList>();
    const QString path = pathFor(accountId);
    auto step = [path, read] { *read = readFile(path); };
    co_await withOutbox(std::move(step));
    co_return QVariantList(*read);
}

QCoro::Task<void> RunReportOutbox::removeSettled(QString accountId, QStringList reportIds) {
    const QString path = pathFor(accountId);
    auto step = [path, reportIds] {
        const QVariantList entries = readFile(path);
        QVariantList kept;
        for (const QVariant &entry : entries) {
            if (!reportIds.contains(scalarText(mapOf(entry).value(QStringLiteral("report_id")))))
                kept.append(entry);
        }
        writeFile(path, kept);
    };
    co_await withOutbox(std::move(step));
}

QCoro::Task<QVariantList> RunReportOutbox::legacyEntries() {
    auto read = std::make_shared<QVariantList>();
    const QString path = legacyPath();
    auto step = [path, read] { *read = readFile(path); };
    co_await withOutbox(std::move(step));
    co_return QVariantList(*read);
}

QCoro::Task<int> RunReportOutbox::adoptLegacy(QString accountId, QVariantList collected) {
    // Report ids are minted here, on the caller's thread, where the clock lives.
    QStringList newIds;
    for (qsizetype i = 0; i < collected.size(); ++i)
        newIds.append(mintReportId());
    auto added = std::make_shared<int>(0);
    const QString path = pathFor(accountId);
    const QString legacy = legacyPath();
    auto step = [path, legacy, accountId, collected, newIds, added] {
        QVariantList entries = readFile(path);
        for (qsizetype i = 0; i < collected.size(); ++i) {
            const QVariantMap entry = mapOf(collected[i]);
            const QString cardId = scalarText(entry.value(QStringLiteral("loop_id")));
            const QString claimId = outboxClaimOf(entry);
            bool present = false;
            for (const QVariant &existing : entries)
                present = present || outboxSameReport(mapOf(existing), cardId, claimId);
            if (present)
                continue;
            QVariantMap copy = entry;
            copy.insert(QStringLiteral("account_id"), accountId);
            copy.insert(QStringLiteral("report_id"), newIds[i]);
            entries.append(copy);
            ++*added;
        }
        writeFile(path, entries);
        QList<QByteArray> moved;
        for (const QVariant &entry : collected)
            moved.append(json::encode(entry));
        QVariantList rest;
        for (const QVariant &entry : readFile(legacy)) {
            if (!moved.contains(json::encode(entry)))
                rest.append(entry);
        }
        writeFile(legacy, rest);
    };
    co_await withOutbox(std::move(step));
    co_return *added;
}

} // namespace qm
