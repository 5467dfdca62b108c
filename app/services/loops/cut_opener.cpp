#include "services/loops/cut_opener.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "platform/file_write.h"
#include "platform/paths.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace qm {

namespace {

CutOpener::FileOpener &opener() {
    static CutOpener::FileOpener value;
    return value;
}

bool openFile(const QString &path) {
    try {
        if (opener())
            return opener()(path);
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

bool CutOpener::isCutPath(const QString &path) {
    const QString route = QString::fromLatin1(kRoute);
    if (!path.startsWith(route) || path.size() == route.size())
        return false;
    if (path.contains(QLatin1String("..")) || path.contains(QLatin1String("//")) || path.contains(QLatin1Char('#')))
        return false;
    for (const QChar c : path)
        if (c.isSpace() || c.unicode() < 0x20)
            return false;
    return true;
}

QString CutOpener::folder() { return QDir(platform::productLocalDir()).filePath(QStringLiteral("cuts")); }

QString CutOpener::fileNameFor(const QString &path, const QString &contentType) {
    const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    QString extension = QStringLiteral("mp4");
    if (type == QLatin1String("video/webm"))
        extension = QStringLiteral("webm");
    else if (type == QLatin1String("video/quicktime"))
        extension = QStringLiteral("mov");
    else if (type == QLatin1String("audio/mpeg"))
        extension = QStringLiteral("mp3");
    else if (type == QLatin1String("audio/wav") || type == QLatin1String("audio/x-wav"))
        extension = QStringLiteral("wav");
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("cut-") + QString::fromLatin1(hash) + QLatin1Char('.') + extension;
}

QCoro::Task<bool> CutOpener::open(QString path) {
    if (!isCutPath(path))
        co_return false;
    try {
        auto fetching =
            ApiClient::getFrom(ServerAddresses::Server::Website, path, HeaderMap{{"Accept", "*/*"}}, kFetchTimeoutMs);
        const ApiResponse response = co_await std::move(fetching);
        if (response.statusCode != 200 || response.body.isEmpty()) {
            log::debug(QStringLiteral("cut"), QStringLiteral("the website answered %1").arg(response.statusCode));
            co_return false;
        }
        const QString where = folder();
        if (!platform::makePrivateFolder(where))
            co_return false;
        const QString file =
            QDir(where).filePath(fileNameFor(path, QString::fromUtf8(response.header("Content-Type"))));
        auto writing = runOnWorker([file, body = response.body] { return platform::writeFileDurably(file, body); });
        const platform::FileOutcome written = co_await std::move(writing);
        if (!written.ok()) {
            log::debug(QStringLiteral("cut"), QStringLiteral("not kept: ") + written.reason);
            co_return false;
        }
        co_return openFile(file);
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("cut"), QStringLiteral("fetch failed: ") + QString::fromUtf8(e.what()));
    }
    co_return false;
}

void CutOpener::setFileOpener(FileOpener value) { opener() = std::move(value); }

} // namespace qm
