#pragma once
// The save action every media card of the chat shares, and the short notice it and
// the cards show over the chat (QML element MediaSaveAction, one per card).
//
//   MediaSaveAction { id: saving }
//   QmCardButton { label: saving.busy ? "Saving…" : "Save"; busy: saving.busy
//                  action: function() { saving.save("video", title, url) } }
//   ThreadNotice { source: saving }
//
// save() downloads the address into the person's Downloads folder, or copies it there
// when it is a file of own storage on this computer (ownStorageFile) (one save at a
// time per card; a second call while one runs does nothing) and then says
// "Saved to Downloads" with the action "Open", or the reason it failed. A save that
// ends after its card is gone says nothing. A notice goes away after 6 s (on the
// program's clock) or when its action is taken, whichever comes first, once.

#include "foundation/clock.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include <qcoro/qcorotask.h>

namespace qm {

class MediaSaveAction : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(bool noticeIsError READ noticeIsError NOTIFY noticeChanged)
    Q_PROPERTY(QString noticeAction READ noticeAction NOTIFY noticeChanged)
    Q_PROPERTY(QString savedPath READ savedPath NOTIFY noticeChanged)

public:
    static constexpr qint64 kNoticeMs = 6000;
    static constexpr const char *kSaved = "Saved to Downloads";
    static constexpr const char *kSaveFailed = "Couldn't save the file. Please try again.";

    // Opens a saved file in the system's default application (tests replace it).
    using FileOpener = std::function<bool(const QString &path)>;
    static void setFileOpener(FileOpener opener);

    explicit MediaSaveAction(QObject *parent = nullptr);
    ~MediaSaveAction() override;

    bool busy() const { return m_busy; }
    QString notice() const { return m_notice; }
    bool noticeIsError() const { return m_noticeIsError; }
    QString noticeAction() const { return m_noticeAction; }
    QString savedPath() const { return m_savedPath; }

    // Saves url (a loadable media address) as kind with title as the name hint.
    Q_INVOKABLE void save(const QString &kind, const QString &title, const QString &url);
    // A notice of the card's own (an error text of the image or music card), shown for
    // ms milliseconds (the notice's usual 6 s when 0 or less).
    Q_INVOKABLE void showNotice(const QString &message, bool isError = false, int ms = 0);
    // The notice's action: removes the notice, then opens the saved file.
    Q_INVOKABLE void takeNoticeAction();
    Q_INVOKABLE void dismissNotice();

    // The same save, awaited (tests, and callers that chain on it). Never throws.
    QCoro::Task<void> saveNow(QString kind, QString title, QString url);

signals:
    void busyChanged();
    void noticeChanged();

private:
    void setNotice(const QString &message, bool isError, const QString &action, qint64 ms = kNoticeMs);
    void setBusy(bool busy);

    bool m_busy = false;
    QString m_notice;
    bool m_noticeIsError = false;
    QString m_noticeAction;
    QString m_savedPath;
    Clock::TimerId m_noticeTimer = 0;
    bool m_hasTimer = false;
};

} // namespace qm
