#pragma once
// The music studio's form: a title, a description, a style, a mood, a vocal gender
// and "Instrumental Only", then "Create Music", which shows two placeholder tracks in
// the library at once and asks the backend for the songs. The form empties for the
// next song as soon as it is sent; when the generation does not start, the
// placeholders go and the person's fields come back, with the reason in the notice.
//
//   MusicStudioState { id: studio; embedded: true }   studio.start({ customContext: "…" })

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class MusicLibraryController;

class MusicStudioState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool embedded MEMBER m_embedded NOTIFY changed)
    Q_PROPERTY(QString songTitle READ songTitle WRITE setSongTitle NOTIFY changed)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
    Q_PROPERTY(QString style READ style WRITE setStyle NOTIFY changed)
    Q_PROPERTY(QString mood READ mood WRITE setMood NOTIFY changed)
    Q_PROPERTY(QString vocalGender READ vocalGender WRITE setVocalGender NOTIFY changed)
    Q_PROPERTY(bool instrumental READ instrumental WRITE setInstrumental NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(bool avatarLoading READ avatarLoading NOTIFY changed)
    Q_PROPERTY(QString avatarName READ avatarName NOTIFY changed)
    Q_PROPERTY(QString avatarImage READ avatarImage NOTIFY changed)
    Q_PROPERTY(QStringList styles READ styles CONSTANT)
    Q_PROPERTY(QStringList moods READ moods CONSTANT)
    Q_PROPERTY(QStringList vocalGenders READ vocalGenders CONSTANT)

public:
    explicit MusicStudioState(QObject *parent = nullptr);
    ~MusicStudioState() override;

    static QStringList styles();
    static QStringList moods();
    static QStringList vocalGenders();

    // The route's arguments ("customContext", "journalTitle", "emotions", "keywords"),
    // then the current avatar and the profile's vocal gender, not awaited.
    Q_INVOKABLE void start(const QVariantMap &arguments = {});
    void applyArguments(const QVariantMap &arguments);
    Q_INVOKABLE void submit();
    // Reads the current avatar again (after the person may have switched it).
    Q_INVOKABLE void reloadAvatar();
    // The submission as a task (tests await it).
    QCoro::Task<void> submitAndWait();

    QString songTitle() const { return m_title; }
    void setSongTitle(const QString &v);
    QString description() const { return m_description; }
    void setDescription(const QString &v);
    QString style() const { return m_style; }
    void setStyle(const QString &v);
    QString mood() const { return m_mood; }
    void setMood(const QString &v);
    QString vocalGender() const { return m_vocalGender; }
    void setVocalGender(const QString &v);
    bool instrumental() const { return m_instrumental; }
    void setInstrumental(bool v);
    bool submitting() const { return m_submitting; }
    bool avatarLoading() const { return m_avatarLoading; }
    QString avatarName() const;
    QString avatarImage() const;

Q_SIGNALS:
    void changed();
    // A generation was sent; embedded, the pop-up closes and shows the Music page;
    // otherwise the library opens with these arguments.
    void generationStarted();
    void openLibrary(const QVariantMap &arguments);
    // A message for the person: title, text, tone ("info", "success", "error").
    void notice(const QString &title, const QString &message, const QString &tone);

private:
    QCoro::Task<void> loadAvatar();
    QCoro::Task<void> loadPreferenceDefaults();
    QCoro::Task<void> runSubmit();

    bool m_embedded = false;
    QString m_title;
    QString m_description;
    QString m_style = QStringLiteral("Classical");
    QString m_mood = QStringLiteral("Neutral");
    QString m_vocalGender = QStringLiteral("Any");
    bool m_instrumental = false;
    bool m_submitting = false;
    bool m_avatarLoading = true;
    std::optional<QVariantMap> m_avatar;
    std::shared_ptr<MusicLibraryController> m_library;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
