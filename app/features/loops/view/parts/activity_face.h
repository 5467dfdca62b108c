#pragma once
// A card's face: the small round picture that says whose a card is or who works on it.
// One of the person's avatars (its picture, else its initial), an agent (the glyph of
// its kind) or the person ("Me", with their photo when there is one); avatar, letter
// and "Me" faces may carry a small agent badge.
//
// `FaceSpec` is the decision, made from a card (`of`) or from an avatar and the agent
// that made something (`forAvatar`), over the assignee directory when one is
// registered. `ActivityFaceModel` (QML) works it out for ActivityFace.qml and again
// whenever the directory's avatars, their loaded flag or the person's photo change.

#include "features/loops/model/loop.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

class AssigneeDirectory;

enum class FaceCase { me, avatar, kind, letter };

struct FaceSpec {
    // Font Awesome glyphs of the faces.
    static constexpr char16_t kPersonGlyph = 0xf007;  // user
    static constexpr char16_t kFilmGlyph = 0xf008;    // film
    static constexpr char16_t kPictureGlyph = 0xf03e; // image
    static constexpr char16_t kMusicGlyph = 0xf001;   // music
    static constexpr char16_t kBoardGlyph = 0xf625;   // gauge-high
    static constexpr char16_t kChatGlyph = 0xf075;    // comment

    FaceCase faceCase = FaceCase::me;
    QString image; // empty for kind and letter faces, and for a person without a photo
    QString name;  // the tooltip; may be empty
    QString icon;
    std::optional<QString> badge;

    bool operator==(const FaceSpec &) const = default;

    // The face of a card, over the directory (none: no lookups find anything).
    static FaceSpec of(const Loop &card, const AssigneeDirectory *directory);
    // The face of an avatar and the agent that made something.
    static FaceSpec forAvatar(const QString &avatarId, const QString &avatarName, const QString &sourceAgent,
                              const AssigneeDirectory *directory);
    // The glyph of an agent by its canonical id: video film, image picture, music note,
    // board dashboard, any other a chat bubble.
    static QString kindGlyph(const QString &agentId);
    // The first user-perceived character of the trimmed name in upper case; "?" when blank.
    static QString letter(const QString &name);
    // "me", "avatar", "kind" or "letter".
    static QString caseName(FaceCase faceCase);

    // The registered directory, or none.
    static const AssigneeDirectory *registeredDirectory();
};

class ActivityFaceModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ActivityFaceModel)
    // The card, as its stored fields with its "id" (ActivityFaceModel::cardMap). When
    // empty, the face is that of the avatar inputs below.
    Q_PROPERTY(QVariantMap card READ card WRITE setCard NOTIFY inputsChanged)
    Q_PROPERTY(QString avatarId READ avatarId WRITE setAvatarId NOTIFY inputsChanged)
    Q_PROPERTY(QString avatarName READ avatarName WRITE setAvatarName NOTIFY inputsChanged)
    Q_PROPERTY(QString sourceAgent READ sourceAgent WRITE setSourceAgent NOTIFY inputsChanged)
    // The decision: "me", "avatar", "kind" or "letter"; its picture, name, glyph,
    // initial and badge glyph (empty for none).
    Q_PROPERTY(QString faceCase READ faceCase NOTIFY specChanged)
    Q_PROPERTY(QString image READ image NOTIFY specChanged)
    Q_PROPERTY(QString name READ name NOTIFY specChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY specChanged)
    Q_PROPERTY(QString letter READ letter NOTIFY specChanged)
    Q_PROPERTY(QString badge READ badge NOTIFY specChanged)

public:
    explicit ActivityFaceModel(QObject *parent = nullptr);

    // A card's map for `card`: its stored fields and "id".
    static QVariantMap cardMap(const Loop &card);

    const QVariantMap &card() const { return m_card; }
    void setCard(const QVariantMap &card);
    const QString &avatarId() const { return m_avatarId; }
    void setAvatarId(const QString &id);
    const QString &avatarName() const { return m_avatarName; }
    void setAvatarName(const QString &name);
    const QString &sourceAgent() const { return m_sourceAgent; }
    void setSourceAgent(const QString &agent);

    const FaceSpec &spec() const { return m_spec; }
    QString faceCase() const { return FaceSpec::caseName(m_spec.faceCase); }
    QString image() const { return m_spec.image; }
    QString name() const { return m_spec.name; }
    QString icon() const { return m_spec.icon; }
    QString letter() const { return FaceSpec::letter(m_spec.name); }
    QString badge() const { return m_spec.badge.value_or(QString()); }

Q_SIGNALS:
    void inputsChanged();
    void specChanged();

private:
    void follow();
    void refresh();

    QVariantMap m_card;
    std::optional<Loop> m_loop;
    QString m_avatarId;
    QString m_avatarName;
    QString m_sourceAgent;
    FaceSpec m_spec;
    QPointer<AssigneeDirectory> m_followed;
    QMetaObject::Connection m_directoryChanged;
};

} // namespace qm
