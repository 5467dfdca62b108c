#pragma once
// The create dialog of "My Avatars": a display name checked with the backend while
// the person types (600 ms after the last keystroke; only the answer for the text now
// in the field counts), an optional description and a picture: a photo from this
// computer or an AI picture. "Create Avatar" checks the name again, stores the
// picture as a 512-pixel JPEG, writes both copies of the avatar, reloads the list and
// makes the new avatar current.
//
// The AI picture: the backend starts a generation and reports it later in
// generation_processes/{execution}; the dialog reads it once, then follows it, gives
// up after 180 s and deletes the generation's documents when the wait ends.

#include "features/main/view/settings/avatars/avatars_controller.h"
#include "foundation/clock.h"
#include "platform/documents/document_store.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class AvatarCreateController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qm::AvatarsController *list READ list WRITE setList NOTIFY listChanged)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
    Q_PROPERTY(bool isCreating READ isCreating NOTIFY changed)
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY changed)
    Q_PROPERTY(bool isCheckingName READ isCheckingName NOTIFY changed)
    Q_PROPERTY(bool isNameAvailable READ isNameAvailable NOTIFY changed)
    Q_PROPERTY(QString nameMessage READ nameMessage NOTIFY changed)
    // The local file of the chosen photo ("" when none) and the finished AI picture.
    Q_PROPERTY(QString selectedImage READ selectedImage NOTIFY changed)
    Q_PROPERTY(QString generatedImageUrl READ generatedImageUrl NOTIFY changed)
    // What the picture circle shows: the AI picture, else the photo ("" when none).
    Q_PROPERTY(QString shownPicture READ shownPicture NOTIFY changed)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY changed)
    // Why "Create Avatar" cannot be pressed yet, in words; empty when it can (or while
    // it creates).
    Q_PROPERTY(QString createHint READ createHint NOTIFY changed)
    Q_PROPERTY(bool canClose READ canClose NOTIFY changed)
    Q_PROPERTY(QString lastToast READ lastToast NOTIFY changed)

public:
    static constexpr qint64 kNameCheckDelayMs = 600;
    static constexpr qint64 kGenerationLimitMs = 180'000;
    static constexpr qint64 kCleanupDelayMs = 500;

    explicit AvatarCreateController(QObject *parent = nullptr);
    ~AvatarCreateController() override;

    AvatarsController *list() const { return m_list; }
    void setList(AvatarsController *list);
    QString name() const { return m_name; }
    QString description() const { return m_description; }
    void setDescription(const QString &text);
    bool isCreating() const { return m_isCreating; }
    bool isGenerating() const { return m_isGenerating; }
    bool isCheckingName() const { return m_isCheckingName; }
    bool isNameAvailable() const { return m_isNameAvailable; }
    QString nameMessage() const { return m_nameMessage; }
    QString selectedImage() const { return m_selectedImage; }
    QString generatedImageUrl() const { return m_generatedImageUrl; }
    QString shownPicture() const;
    bool canCreate() const;
    QString createHint() const;
    bool canClose() const { return !m_isCreating && !m_isGenerating; }
    QString lastToast() const { return m_lastToast; }
    std::optional<QString> executionId() const { return m_executionId; }

    // A new dialog: empty fields, no picture, no generation.
    Q_INVOKABLE void reset();
    // Every change of the name field.
    Q_INVOKABLE void setName(const QString &text);
    // The chooser's answer: a local file, or "" when nothing was chosen (the photo
    // chosen before stays); either way an AI picture is dropped.
    Q_INVOKABLE void choosePicture(const QString &localFile);
    // The picture circle: the system's file picker at once (the picker belongs to
    // place's window), its file chosen as choosePicture() does. No sheet: one would
    // open under this dialog, out of the person's reach.
    Q_INVOKABLE void pickPicture(QQuickItem *place);
    // The red badge: no photo, no AI picture.
    Q_INVOKABLE void clearPicture();
    // "Create Avatar"; done() follows a creation.
    Q_INVOKABLE void create();
    // "Generate AI Image".
    Q_INVOKABLE void generateImage();
    // The close button: stops the name check and the generation and deletes its
    // documents.
    Q_INVOKABLE void close();
    // "Cancel": stops the name check and closes.
    Q_INVOKABLE void cancel();
    // The dialog went out of view (however it closed): what ends later changes
    // nothing in it and shows nothing; a generation still awaited is followed to its
    // end and cleaned up.
    Q_INVOKABLE void dismissed();
    bool isShown() const { return m_shown; }

    QCoro::Task<bool> createAvatar();
    QCoro::Task<void> startGeneration();
    QCoro::Task<void> checkNameAvailability();
    // Deletes an execution's task mappings and its generation document.
    static QCoro::Task<void> cleanupGenerationProcess(QString executionId);

Q_SIGNALS:
    void listChanged();
    void changed();
    // The dialog closes: a creation succeeded, or the close button.
    void done();

private:
    void toast(bool error, const QString &message);
    void stopListening();
    void followGeneration(const QString &execution);
    void onGenerationSnapshot(const QString &execution, const platform::DocumentSnapshot &snapshot);
    void handleImageSuccess(const QString &execution, const QString &imageUrl);
    void handleImageFailure(const QString &execution, const QString &error);
    void forgetLater(const QString &execution);
    QCoro::Task<bool> createFrom(QString name, QString description);
    QCoro::Task<void> pickTask(QPointer<QQuickItem> place);

    QPointer<AvatarsController> m_list;
    QString m_name;
    QString m_description;
    bool m_isCreating = false;
    bool m_isGenerating = false;
    bool m_isCheckingName = false;
    bool m_isNameAvailable = false;
    QString m_nameMessage;
    int m_nameCheckSeq = 0;
    Timer m_nameDebounce;
    QString m_selectedImage;
    QString m_generatedImageUrl;
    QString m_lastToast;
    std::optional<QString> m_executionId;
    platform::ListenerRegistration m_generationListener;
    Timer m_generationLimit;
    bool m_picking = false;
    bool m_shown = true;
    // Raised by every opening, so that a start still under way when its dialog closed
    // does not reach the next one.
    int m_opening = 0;
    std::shared_ptr<int> m_guard = std::make_shared<int>(0);
};

} // namespace qm
