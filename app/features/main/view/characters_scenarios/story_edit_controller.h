#pragma once
// StoryEditController: the creator's edit dialog of one character or scene. open()
// reads the stored document; fields lists what the dialog shows, section by section
// (texts with their value, lists with their items); save() sends exactly the item's
// editable keys (12 for a character, as typed; 15 for a scene, texts trimmed), never
// "isPublic", "picture" or "greeting", then the visibility when the switch changed;
// remove() deletes the item. Results come as toast (with toastSerial) and as saved(),
// deleted() or loadFailed().
//
// A save the backend refuses because the item names real people, and a switch to public
// that it questions for the same reason, ask the person through people first; a "no"
// sends nothing more (the item stays private). pickPicture() uploads a picture the
// person picks; the next save sends its address with the fields.

#include "features/story/story_visibility.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class StoryEditController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isScene READ isScene NOTIFY loadedChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(QString title READ title NOTIFY loadedChanged)
    Q_PROPERTY(QString entityId READ entityId NOTIFY loadedChanged)
    Q_PROPERTY(QVariantList fields READ fields NOTIFY fieldsChanged)
    Q_PROPERTY(bool isPublic READ isPublic WRITE setPublic NOTIFY publicChanged)
    Q_PROPERTY(QString visibilityText READ visibilityText NOTIFY publicChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString deleteLabel READ deleteLabel NOTIFY loadedChanged)
    Q_PROPERTY(QString deleteQuestion READ deleteQuestion NOTIFY loadedChanged)
    Q_PROPERTY(QString toast READ toast NOTIFY toastChanged)
    Q_PROPERTY(int toastSerial READ toastSerial NOTIFY toastChanged)
    // "info", or "error" for a scene that could not be saved.
    Q_PROPERTY(QString toastKind READ toastKind NOTIFY toastChanged)
    Q_PROPERTY(QString picture READ picture NOTIFY pictureChanged)
    Q_PROPERTY(bool checkingPicture READ checkingPicture NOTIFY pictureChanged)
    Q_PROPERTY(qm::story::StoryPeopleQuestion *people READ people CONSTANT)

public:
    // The background that goes with "Scene updated successfully".
    static constexpr QRgb kSceneSavedGreen = 0xFF4CAF50;

    explicit StoryEditController(QObject *parent = nullptr);
    ~StoryEditController() override;

    // The keys a save sends, in order.
    static const QStringList &characterKeys();
    static const QStringList &sceneKeys();

    bool isScene() const { return m_scene; }
    bool loaded() const { return m_loaded; }
    QString entityId() const { return m_id; }
    QString title() const { return m_scene ? QStringLiteral("Edit Scene") : QStringLiteral("Edit Character"); }
    QVariantList fields() const;
    bool isPublic() const { return m_public; }
    void setPublic(bool isPublic);
    QString visibilityText() const;
    bool busy() const { return m_busy; }
    QString deleteLabel() const {
        return m_scene ? QStringLiteral("Delete Scene") : QStringLiteral("Delete Character");
    }
    QString deleteQuestion() const;
    QString toast() const { return m_toast; }
    int toastSerial() const { return m_toastSerial; }
    QString toastKind() const { return m_toastKind; }
    // The picture shown: the one just uploaded, else the stored one.
    QString picture() const { return m_newPicture.isEmpty() ? m_storedPicture : m_newPicture; }
    bool checkingPicture() const { return m_checkingPicture; }
    story::StoryPeopleQuestion *people() const { return m_people; }

    // Loads kind ("character" or "scenario") and id from the store.
    Q_INVOKABLE void open(const QString &kind, const QString &id);
    // Reads a stored document into the dialog (open() does it after its read).
    void load(const QVariantMap &document);
    Q_INVOKABLE void setText(const QString &key, const QString &text);
    Q_INVOKABLE void addItem(const QString &key, const QString &text);
    Q_INVOKABLE void removeItem(const QString &key, int index);
    // What a save sends.
    QVariantMap savedFields() const;
    Q_INVOKABLE void save();
    Q_INVOKABLE void remove();
    Q_INVOKABLE void close();
    // Asks the system's picker (placed over place) for a picture and uploads it.
    Q_INVOKABLE void pickPicture(QQuickItem *place);

    QCoro::Task<void> openTask(QString id);
    QCoro::Task<void> saveTask();
    QCoro::Task<void> removeTask();
    QCoro::Task<void> pictureTask(QPointer<QQuickItem> place);
    // Uploads the picture at path (already made fit for upload).
    QCoro::Task<void> uploadPictureTask(QString path);

Q_SIGNALS:
    void loadedChanged();
    void fieldsChanged();
    void publicChanged();
    void busyChanged();
    void toastChanged();
    void loadFailed();
    void saved();
    void deleted();
    void pictureChanged();

private:
    struct Field;
    static const QList<Field> &characterFields();
    static const QList<Field> &sceneFields();
    const QList<Field> &fieldList() const { return m_scene ? sceneFields() : characterFields(); }
    void showToast(const QString &text, bool error = false);
    // A result after which the dialog closes: also on the window's toast.
    // A background colour, when given, goes with the message to the window's toast.
    void announce(const QString &text, const QColor &background = QColor());
    void setBusy(bool busy);

    bool m_scene = false;
    bool m_loaded = false;
    bool m_closed = false;
    bool m_busy = false;
    bool m_public = false;
    bool m_storedPublic = false;
    // Whether the stored "isPublic" was a truth value at all.
    bool m_storedPublicIsBool = false;
    QString m_id;
    QVariantMap m_texts;
    QVariantMap m_lists;
    QString m_storedPicture;
    QString m_newPicture;
    bool m_checkingPicture = false;
    story::StoryPeopleQuestion *m_people = nullptr;
    QString m_toast;
    int m_toastSerial = 0;
    QString m_toastKind = QStringLiteral("info");
    std::shared_ptr<int> m_guard = std::make_shared<int>(0);
};

} // namespace qm
