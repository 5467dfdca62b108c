#pragma once
// The journal's writing box: the text, one attached picture and one attached
// video, the one round action button (microphone, send or stop), and the save that
// hands them to the home controller. A save shows a
// temporary row at once (the page puts `tempEntries` at the top of the list while the
// files upload: the picture first, then the video), then hands the text and the
// addresses over without waiting for the analysis. The phone layout's box stays open
// during a save, so several entries can upload at once, each with its own row; the
// desktop page's box waits for its save to hand over before it takes the next. A file that cannot be uploaded is
// left out with a toast; the entry is saved without it. When the home controller does
// not take the entry (the same text within five minutes, nobody signed in), the text
// and the files come back into the box, so nothing typed is lost.
//
// Each save starts two watchers: after 30 s a row of that text still waiting for an
// analysis nobody runs any more becomes the time-out error row, and for up to 61 s an
// error row of that text without its picture gets the uploaded picture back.

#include "models/journal/journal_analysis.h"
#include "services/local/dictation/dictation_toggle.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class HomeController;

class JournalComposerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QString selectedImagePath READ selectedImagePath WRITE setSelectedImagePath NOTIFY changed)
    // The attachment's file name: the part after the last backslash (or slash).
    Q_PROPERTY(QString attachmentName READ attachmentName NOTIFY changed)
    // The attached video's local path, "" without one.
    Q_PROPERTY(QString selectedVideoPath READ selectedVideoPath WRITE setSelectedVideoPath NOTIFY changed)
    Q_PROPERTY(QString videoName READ videoName NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    Q_PROPERTY(bool hasTempEntry READ hasTempEntry NOTIFY tempEntryChanged)
    // Dictation into the entry field ("Dictate" / "Stop dictation").
    Q_PROPERTY(bool listening READ listening NOTIFY changed)
    // What the round action button does now: "stop" while dictation runs, "send" while
    // the trimmed text is not empty, else "mic".
    Q_PROPERTY(QString action READ action NOTIFY changed)
    // The desktop journal page's composer (set by its view): its temporary row is the
    // desktop's ("temp_" and the milliseconds, no energies, source "DESKTOP"); the
    // phone layout's is made by `makeTempEntry`'s other form.
    Q_PROPERTY(bool desktopForm MEMBER m_desktopForm NOTIFY changed)
    // The desktop journal page's box (set by its view): the text stays as typed, a file
    // that does not upload is only logged (the entry is saved without it), and after a
    // save the entry field has the focus again.
    Q_PROPERTY(bool desktopPage MEMBER m_desktopPage NOTIFY changed)

public:
    // Uploads a picked image: its download address, or none (the entry is then saved
    // without a picture).
    using ImageUploader = std::function<QCoro::Task<std::optional<QString>>(QString path)>;
    // Uploads a picked video the same way.
    using VideoUploader = ImageUploader;
    // Hands a saved text and the picture's and video's addresses over; false when
    // nothing was taken.
    using HandOver = std::function<bool(const QString &text, const QString &imageUrl, const QString &videoUrl)>;

    // The watchers of a save: the one look after 30 s, and the error-row watch every
    // second, 61 looks at most.
    static constexpr qint64 kStuckAfterMs = 30000;
    static constexpr qint64 kWatchEveryMs = 1000;
    static constexpr int kWatchLooks = 61;

    explicit JournalComposerController(QObject *parent = nullptr);
    ~JournalComposerController() override;

    QString text() const { return m_text; }
    // Takes the text with capitalizeText applied, except while dictation runs (its words
    // stay as recognised) and on the desktop page.
    void setText(const QString &text);
    // The first character of the text and of every piece after ". " in upper case; an
    // empty text unchanged. "!" and "?" and a full stop without a space start nothing.
    static QString capitalizeText(const QString &text);
    QString selectedImagePath() const { return m_attachment; }
    void setSelectedImagePath(const QString &path);
    QString attachmentName() const;
    QString selectedVideoPath() const { return m_video; }
    void setSelectedVideoPath(const QString &path);
    QString videoName() const;
    bool submitting() const { return m_submitting; }
    // Only the desktop page's box is locked while a save runs.
    bool canSubmit() const { return !m_text.trimmed().isEmpty() && !m_submitting; }
    bool hasTempEntry() const { return !m_temps.isEmpty(); }
    bool listening() const { return m_dictation->listening(); }
    DictationToggle &dictation() { return *m_dictation; }
    TextEditingController &field() { return *m_field; }
    // The microphone button: starts dictation into the field, or stops it.
    Q_INVOKABLE void toggleDictation();
    QString action() const;
    // The round action button: words still arriving from a dictation that just ended
    // settle first; then a running dictation stops, a text is saved, or else dictation
    // starts. A picture or video without text is never saved.
    Q_INVOKABLE void act();
    QCoro::Task<void> actAsync();
    // The address of the picture uploaded for a saved text ("" when none).
    QString getStoredImageUrl(const QString &text) const { return m_imageUrlsByText->value(text); }
    void storeImageUrlForEntry(const QString &text, const QString &url);
    // The temporary rows of the saves under way, the newest first, and the newest alone.
    const QList<Analysis> &tempEntries() const { return m_temps; }
    std::optional<Analysis> tempEntry() const {
        return m_temps.isEmpty() ? std::nullopt : std::optional<Analysis>(m_temps.first());
    }

    // The home controller the save hands over to (the page sets it).
    void setHome(std::shared_ptr<HomeController> home);
    void setUploader(ImageUploader uploader) { m_uploader = std::move(uploader); }
    void setVideoUploader(VideoUploader uploader) { m_videoUploader = std::move(uploader); }
    void setHandOver(HandOver handOver) { m_handOver = std::move(handOver); }

    // Ctrl+Enter and "Save entry".
    Q_INVOKABLE void submit();
    QCoro::Task<void> save();
    Q_INVOKABLE void removeSelectedImage() { setSelectedImagePath(QString()); }
    // The file picker for one image ("Attach an image to this entry").
    Q_INVOKABLE void pickImage();
    Q_INVOKABLE void removeSelectedVideo() { setSelectedVideoPath(QString()); }
    // One file picker for a picture or a video: a video becomes the attached video, a
    // picture the attached picture (each replaces an earlier one).
    Q_INVOKABLE void selectMedia();
    // Takes a picked file as a picture or a video by its extension.
    void takePicked(const QString &path);
    static bool isVideoFile(const QString &path);

    // The temporary row of a save under way: the phone layout's (its id from
    // `generateTempId`, a "Loading" energy, source "MOBILE"), or the desktop page's.
    static Analysis makeTempEntry(const QString &text, const QDateTime &nowUtc, bool desktopForm = false);
    // "temp_", the milliseconds, "_" and a number from 1000 (millisecond 0 of a second)
    // to 9991 (millisecond 999).
    static QString generateTempId(qint64 ms);
    // The storage upload: compressed, to "journal_images/<uid>/<ms>.jpg". Its error toast
    // shows only while `shown` (the page) is alive, or always without one.
    static QCoro::Task<std::optional<QString>> uploadImageFromPath(QString path, std::shared_ptr<bool> shown = {});
    // The video's object and content type: "journal_videos/<uid>/<ms>.mov" as
    // "video/quicktime" for a .mov file (any case), else ".mp4" as "video/mp4".
    static std::pair<QString, QString> videoObject(const QString &uid, qint64 ms, const QString &fileName);
    // The storage upload of a video: compressed when the program can, else as it is.
    static QCoro::Task<std::optional<QString>> uploadVideoFromPath(QString path, std::shared_ptr<bool> shown = {});

Q_SIGNALS:
    void changed();
    void tempEntryChanged();
    // A save drops the entry field's focus (the desktop page's gives it back at its end).
    void focusDropRequested();
    void focusReturnRequested();

private:
    // Shows the temporary row, counts the entry, starts the two watchers, then uploads
    // and hands over; true when the home controller took the entry.
    QCoro::Task<bool> processJournalWithImmediateUI(QString text, QString imagePath, QString videoPath);
    // The picture, then the video, then the hand-over, which happens in every case
    // (a failed upload, an exception, a page closed meanwhile).
    QCoro::Task<bool> processWithMediaUpload(QString text, QString tempId, QString imagePath, QString videoPath);
    // Counts the saved entry on the account; failures are only logged.
    static QCoro::Task<void> addJournalEntryData();
    // The 30 s look at a row still waiting, and the error-row watch.
    void monitorProcessingTimeout(const QString &text);
    void monitorForErrorEntries(const QString &text);
    // A stuck row nothing analyses any more becomes the time-out error row.
    void handleProcessingTimeout(const QString &id, const QString &text);

    QString m_text;
    // The field dictation writes into; it follows the text and the text follows it.
    TextEditingController *m_field = nullptr;
    DictationToggle *m_dictation = nullptr;
    QString m_attachment;
    QString m_video;
    bool m_submitting = false;
    bool m_desktopForm = false;
    bool m_desktopPage = false;
    QList<Analysis> m_temps;
    // The temporary row of that id, or null.
    Analysis *tempRow(const QString &id);
    std::weak_ptr<HomeController> m_home;
    ImageUploader m_uploader;
    VideoUploader m_videoUploader;
    HandOver m_handOver;
    // Uploaded picture addresses by saved text, for the watchers (memory only).
    std::shared_ptr<QHash<QString, QString>> m_imageUrlsByText = std::make_shared<QHash<QString, QString>>();
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
