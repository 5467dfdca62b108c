#include "features/main/view/search_agent/widgets/media/media_download_action.h"

#include "features/main/view/search_agent/widgets/media/media_address.h"
#include "foundation/async.h"
#include "utils/media_download.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

namespace qm {

namespace {

MediaSaveAction::FileOpener &openerSlot() {
    static MediaSaveAction::FileOpener opener;
    return opener;
}

} // namespace

void MediaSaveAction::setFileOpener(FileOpener opener) { openerSlot() = std::move(opener); }

MediaSaveAction::MediaSaveAction(QObject *parent) : QObject(parent) {
    // Files the program keeps in its own storage here are copied, not downloaded.
    MediaDownloadService::instance().setOwnFileFinder(ownStorageFile);
}

MediaSaveAction::~MediaSaveAction() {
    if (m_hasTimer)
        Clock::instance().cancel(m_noticeTimer);
}

void MediaSaveAction::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void MediaSaveAction::save(const QString &kind, const QString &title, const QString &url) {
    if (m_busy || url.trimmed().isEmpty())
        return;
    // The task runs up to its first wait at once, so busy is set before this returns.
    spawn(saveNow(kind, title, url));
}

QCoro::Task<void> MediaSaveAction::saveNow(QString kind, QString title, QString url) {
    if (m_busy || url.trimmed().isEmpty())
        co_return;
    QPointer<MediaSaveAction> self(this);
    setBusy(true);
    QString path;
    QString failure;
    try {
        path = co_await MediaDownloadService::instance().saveToDownloads(kind, title, url.trimmed());
    } catch (const MediaDownloadException &e) {
        failure = e.message();
    } catch (const std::exception &) {
        failure = QString::fromUtf8(kSaveFailed);
    }
    // The card went away while the file came in: nothing more to say.
    if (!self)
        co_return;
    setBusy(false);
    if (failure.isEmpty()) {
        m_savedPath = path;
        setNotice(QString::fromUtf8(kSaved), false, QStringLiteral("Open"));
    } else {
        setNotice(failure, true, QString());
    }
}

void MediaSaveAction::showNotice(const QString &message, bool isError, int ms) {
    setNotice(message, isError, QString(), ms > 0 ? ms : kNoticeMs);
}

void MediaSaveAction::setNotice(const QString &message, bool isError, const QString &action, qint64 ms) {
    if (m_hasTimer)
        Clock::instance().cancel(m_noticeTimer);
    m_notice = message;
    m_noticeIsError = isError;
    m_noticeAction = action;
    m_hasTimer = true;
    QPointer<MediaSaveAction> self(this);
    m_noticeTimer = Clock::instance().schedule(ms, [self] {
        if (!self)
            return;
        self->m_hasTimer = false;
        self->dismissNotice();
    });
    emit noticeChanged();
}

void MediaSaveAction::dismissNotice() {
    if (m_hasTimer) {
        Clock::instance().cancel(m_noticeTimer);
        m_hasTimer = false;
    }
    if (m_notice.isEmpty())
        return;
    m_notice.clear();
    m_noticeAction.clear();
    m_noticeIsError = false;
    emit noticeChanged();
}

void MediaSaveAction::takeNoticeAction() {
    const bool opens = !m_noticeAction.isEmpty() && !m_savedPath.isEmpty();
    const QString path = m_savedPath;
    dismissNotice();
    if (!opens)
        return;
    if (openerSlot())
        openerSlot()(path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace qm
