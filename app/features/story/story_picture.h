#pragma once
// A story's pictures from the person's side.
//
// pickStoryPicture asks the system's picker for a picture and gives a copy of it made
// for upload: scaled down to at most 1080 by 1920 and encoded again (JPEG quality 60,
// PNG stays PNG), so no location or other metadata of the original leaves the
// computer. Nothing when the person picks nothing; StoryEditError when the file is
// not a picture this program can read.
//
// StoryPictureActionsModel is the pair of buttons the character and scene editors
// place under the picture: "Your own picture" (uploadRequested: the editor's own
// upload) and "Draw a new one", which the view confirms first and then starts with
// draw(). QML reads kind, entityId, starting, drawLabel, toast (with toastSerial).

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm::story {

QCoro::Task<std::optional<QString>> pickStoryPicture(QPointer<QQuickItem> place);

// Blocking: the upload copy of the picture at path, written into folder as
// "story_<stamp>.jpg" (".png" for PNG input, which may be transparent), drawn afresh so
// that nothing but the pixels is kept; nothing when path is not a picture.
std::optional<QString> writeStoryPictureCopy(const QString &path, const QString &folder, qint64 stamp);

class StoryPictureActionsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(QString entityId READ entityId WRITE setEntityId NOTIFY kindChanged)
    Q_PROPERTY(bool starting READ starting NOTIFY startingChanged)
    Q_PROPERTY(QString drawLabel READ drawLabel NOTIFY startingChanged)
    Q_PROPERTY(QString toast READ toast NOTIFY toastChanged)
    Q_PROPERTY(int toastSerial READ toastSerial NOTIFY toastChanged)

public:
    static constexpr const char *kStarted = "Drawing a new picture \u2014 it appears in about a minute.";
    static constexpr const char *kNotStarted = "A new picture couldn't be started. Try again.";

    explicit StoryPictureActionsModel(QObject *parent = nullptr);
    ~StoryPictureActionsModel() override;

    QString kind() const { return m_scene ? QStringLiteral("scenario") : QStringLiteral("character"); }
    void setKind(const QString &kind);
    QString entityId() const { return m_id; }
    void setEntityId(const QString &id);
    bool starting() const { return m_starting; }
    QString drawLabel() const;
    QString toast() const { return m_toast; }
    int toastSerial() const { return m_toastSerial; }

    // Starts the redraw the person confirmed (nothing while one is starting, or
    // without an id).
    Q_INVOKABLE void draw();
    // The buttons are gone: an answer that comes later changes nothing.
    Q_INVOKABLE void close() { m_closed = true; }

    QCoro::Task<void> drawTask();

Q_SIGNALS:
    void kindChanged();
    void startingChanged();
    void toastChanged();

private:
    void showToast(const QString &text);

    bool m_scene = false;
    QString m_id;
    bool m_starting = false;
    bool m_closed = false;
    QString m_toast;
    int m_toastSerial = 0;
    std::shared_ptr<int> m_guard = std::make_shared<int>(0);
};

} // namespace qm::story
