#pragma once
// DetailDrawerController: one character or one scene in the detail drawer. The opener
// hands in the card as a map with "id" (character or scenario; exactly one) and whether
// it can start a story (canStart); open() loads the like state, records the view and
// works out who made it. The like toggles in one transaction and the count follows
// (never below 0); share copies the message and link to the clipboard. close() ends
// the drawer: results that arrive later change nothing.
//
// QML reads: isScenario, itemId, name, picture, subtitle (tagline or summary),
// provenance, liked, likes, owner, category, about, backstory, description, tags,
// goals, characters, sharing, snack (with snackSerial), sharedText; for the scene
// card also challengeCount, interactionCount and creatorName (quietLikeFailure set).

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {
struct CharacterCard;
struct ScenarioCard;

class DetailDrawerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap character READ character WRITE setCharacter NOTIFY itemChanged)
    Q_PROPERTY(QVariantMap scenario READ scenario WRITE setScenario NOTIFY itemChanged)
    Q_PROPERTY(bool canStart READ canStart WRITE setCanStart NOTIFY itemChanged)
    Q_PROPERTY(bool isScenario READ isScenario NOTIFY itemChanged)
    Q_PROPERTY(QString itemId READ itemId NOTIFY itemChanged)
    Q_PROPERTY(QString name READ name NOTIFY itemChanged)
    Q_PROPERTY(QString picture READ picture NOTIFY itemChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY itemChanged)
    Q_PROPERTY(bool owner READ owner NOTIFY itemChanged)
    Q_PROPERTY(QString category READ category NOTIFY itemChanged)
    Q_PROPERTY(QString about READ about NOTIFY itemChanged)
    Q_PROPERTY(QString backstory READ backstory NOTIFY itemChanged)
    Q_PROPERTY(QString description READ description NOTIFY itemChanged)
    Q_PROPERTY(QStringList tags READ tags NOTIFY itemChanged)
    Q_PROPERTY(QStringList goals READ goals NOTIFY itemChanged)
    Q_PROPERTY(QStringList characters READ characters NOTIFY itemChanged)
    Q_PROPERTY(int challengeCount READ challengeCount NOTIFY itemChanged)
    Q_PROPERTY(int interactionCount READ interactionCount NOTIFY itemChanged)
    Q_PROPERTY(QString goalsLine READ goalsLine NOTIFY itemChanged)
    Q_PROPERTY(QString charactersLine READ charactersLine NOTIFY itemChanged)
    Q_PROPERTY(QString creatorName READ creatorName NOTIFY itemChanged)
    Q_PROPERTY(bool quietLikeFailure MEMBER m_quietLikeFailure NOTIFY itemChanged)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY itemChanged)
    Q_PROPERTY(int likes READ likes NOTIFY likeChanged)
    Q_PROPERTY(bool liked READ liked NOTIFY likeChanged)
    Q_PROPERTY(QString provenance READ provenance NOTIFY provenanceChanged)
    Q_PROPERTY(bool sharing READ sharing NOTIFY sharingChanged)
    Q_PROPERTY(QString sharedText READ sharedText NOTIFY sharingChanged)
    Q_PROPERTY(QString snack READ snack NOTIFY snackChanged)
    Q_PROPERTY(int snackSerial READ snackSerial NOTIFY snackChanged)

public:
    static constexpr const char *kLikeFailed = "Couldn't save your like. Try again.";
    static constexpr const char *kShareCopied = "Copied to your clipboard, ready to paste and share.";

    explicit DetailDrawerController(QObject *parent = nullptr);
    ~DetailDrawerController() override;

    QVariantMap character() const { return m_characterMap; }
    void setCharacter(const QVariantMap &map);
    QVariantMap scenario() const { return m_scenarioMap; }
    void setScenario(const QVariantMap &map);
    bool canStart() const { return m_canStart; }
    void setCanStart(bool canStart);

    bool isScenario() const { return m_scenario != nullptr; }
    QString itemId() const;
    QString name() const;
    QString picture() const;
    QString subtitle() const;
    bool owner() const;
    QString category() const;
    QString about() const;
    QString backstory() const;
    QString description() const;
    QStringList tags() const;
    QStringList goals() const;
    QStringList characters() const;
    int challengeCount() const;
    int interactionCount() const;
    // Goals and characters joined by " \u2022 " (the scene card).
    QString goalsLine() const { return goals().join(QStringLiteral(" \u2022 ")); }
    QString charactersLine() const { return characters().join(QStringLiteral(" \u2022 ")); }
    // The scene card's creator: the part after the last "_", else "Anonymous".
    QString creatorName() const;
    QString actionLabel() const { return isScenario() ? QStringLiteral("Play") : QStringLiteral("Talk"); }
    int likes() const;
    bool liked() const { return m_liked; }
    QString provenance() const { return m_provenance; }
    bool sharing() const { return m_sharing; }
    QString sharedText() const { return m_sharedText; }
    QString sharedSubject() const { return m_sharedSubject; }
    QString snack() const { return m_snack; }
    int snackSerial() const { return m_snackSerial; }

    Q_INVOKABLE void open();
    Q_INVOKABLE void close();
    // Only the like state, once (the scene card).
    Q_INVOKABLE void checkLikeStatus();
    Q_INVOKABLE void toggleLike();
    Q_INVOKABLE void share();
    // The creator's account and avatar ids ({} when the creator id has no "_").
    Q_INVOKABLE QVariantMap profileTarget() const;
    // The story screen's arguments for Talk or Play ({} without a start).
    Q_INVOKABLE QVariantMap startArguments() const;

    QCoro::Task<void> loadLiked();
    QCoro::Task<void> loadProvenance();
    QCoro::Task<void> toggleLikeTask();

    // The share texts, with and without a link.
    struct Share {
        QString text;
        QString subject;
    };
    Share linkShare(const QString &link) const;
    Share plainShare() const;

Q_SIGNALS:
    void itemChanged();
    void likeChanged();
    // A like was stored: the item's count is now likes (the opener's card follows).
    void likesStored(bool scene, const QString &id, int likes);
    void provenanceChanged();
    void sharingChanged();
    void snackChanged();

private:
    std::optional<QString> creatorId() const;
    void showSnack(const QString &text);
    void copy(const Share &share);

    QVariantMap m_characterMap;
    QVariantMap m_scenarioMap;
    std::unique_ptr<CharacterCard> m_character;
    std::unique_ptr<ScenarioCard> m_scenario;
    bool m_canStart = false;
    bool m_liked = false;
    bool m_open = false;
    bool m_closed = false;
    bool m_likeChecked = false;
    bool m_sharing = false;
    bool m_provenanceStarted = false;
    // The scene card shows nothing when a like cannot be saved.
    bool m_quietLikeFailure = false;
    QString m_provenance;
    QString m_sharedText;
    QString m_sharedSubject;
    QString m_snack;
    int m_snackSerial = 0;
    std::shared_ptr<int> m_guard = std::make_shared<int>(0);
};

} // namespace qm
