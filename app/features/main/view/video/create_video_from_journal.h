#pragma once
// The screen behind "/video-studio" (QML CreateVideoFromJournalController): the person
// describes the video they want, picks a story style, a mood (or tone, audience,
// verdict, look or showcase style, by the style), an aspect ratio and a length, and
// the backend turns their recent journal entries into video scenes, which open in the
// video studio. Its top bar opens the saved scene lists and starts a blank project,
// and shows the current avatar, which travels with every hand-over to the studio.
//
// A hand-over is asked of the view (openStudio) only while the screen exists: an
// answer that arrives after the person closed it opens nothing; the scene lists it
// stored stay in the history.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct JournalVideoRequest;

class CreateVideoFromJournalController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap arguments READ arguments WRITE setArguments NOTIFY argumentsChanged)
    Q_PROPERTY(QString contextText READ contextText WRITE setContextText NOTIFY choicesChanged)
    Q_PROPERTY(QString storyStyle READ storyStyle WRITE setStoryStyle NOTIFY choicesChanged)
    Q_PROPERTY(QString mood READ mood WRITE setMood NOTIFY choicesChanged)
    Q_PROPERTY(QString aspectRatio READ aspectRatio WRITE setAspectRatio NOTIFY choicesChanged)
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY choicesChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)
    Q_PROPERTY(bool avatarLoading READ avatarLoading NOTIFY avatarChanged)
    Q_PROPERTY(QVariantMap avatar READ avatar NOTIFY avatarChanged)
    Q_PROPERTY(QString avatarImageUrl READ avatarImageUrl NOTIFY avatarChanged)
    Q_PROPERTY(QString avatarId READ avatarId NOTIFY avatarChanged)
    Q_PROPERTY(QString avatarName READ avatarName NOTIFY avatarChanged)
    Q_PROPERTY(QString moodLabel READ moodLabel NOTIFY choicesChanged)
    Q_PROPERTY(QString moodHint READ moodHint NOTIFY choicesChanged)
    // [{"value", "label"}], the label with its first letter in upper case.
    Q_PROPERTY(QVariantList moodOptions READ moodOptions NOTIFY choicesChanged)
    Q_PROPERTY(QVariantList storyStyles READ storyStyles CONSTANT)
    // [{"value", "description", "width", "height"}] (the outline in design units).
    Q_PROPERTY(QVariantList aspectRatios READ aspectRatios CONSTANT)
    // [{"value", "label"}].
    Q_PROPERTY(QVariantList durations READ durations CONSTANT)

public:
    static constexpr const char *kNoScenes = "No scenes were generated. Please try again.";
    static constexpr const char *kFailed = "Error creating video scenes. Please try again later.";

    explicit CreateVideoFromJournalController(QObject *parent = nullptr);
    ~CreateVideoFromJournalController() override;

    // Tests: how scenes are asked for (nullptr: SocialPostService again).
    using SceneGenerator = std::function<QCoro::Task<QVariantMap>(JournalVideoRequest)>;
    static void setSceneGenerator(SceneGenerator generator);

    QVariantMap arguments() const { return m_arguments; }
    void setArguments(const QVariantMap &arguments);
    QString contextText() const { return m_context; }
    void setContextText(const QString &text);
    QString storyStyle() const { return m_style; }
    // Another style clears the mood; an empty style changes nothing.
    void setStoryStyle(const QString &style);
    QString mood() const { return m_mood.value_or(QString()); }
    void setMood(const QString &mood);
    QString aspectRatio() const { return m_aspectRatio; }
    void setAspectRatio(const QString &ratio);
    int duration() const { return m_duration; }
    void setDuration(int seconds);
    bool submitting() const { return m_submitting; }
    bool avatarLoading() const { return m_avatarLoading; }
    QVariantMap avatar() const { return m_avatar.value_or(QVariantMap()); }
    QString avatarImageUrl() const;
    QString avatarId() const;
    QString avatarName() const;
    QString moodLabel() const { return moodLabelFor(m_style); }
    QString moodHint() const;
    QVariantList moodOptions() const;
    QVariantList storyStyles() const;
    QVariantList aspectRatios() const;
    QVariantList durations() const;

    // ---- the rules ----
    static QStringList moodOptionsFor(const QString &style);
    static QString moodLabelFor(const QString &style);
    // "none" for a music video, "dialogue" for a vlog or POV, else "narrator".
    static QString narrationModeFor(const QString &style);
    // Store timestamps become local ISO-8601 texts, in maps at any depth and in the
    // lists directly inside a map; none gives none.
    static std::optional<QVariantMap> sanitizeAvatarData(const std::optional<QVariantMap> &avatar);
    // "Story Scenes M/D H:mm" at that local time.
    static QString scenesTitle(const QDateTime &at);
    // "Generating 30s video (~3 scenes) from your story...".
    static QString announcement(int seconds);

    Q_INVOKABLE void submit();
    Q_INVOKABLE void startBlankProject();
    // A saved scene list was picked in the history sheet.
    Q_INVOKABLE void openSavedSceneList(const QString &sceneListId);
    Q_INVOKABLE void reloadAvatar();

    QCoro::Task<void> runSubmit();
    QCoro::Task<void> loadCurrentAvatar();

Q_SIGNALS:
    void argumentsChanged();
    void choicesChanged();
    void submittingChanged();
    void avatarChanged();
    // The view opens the studio ("/video-studio-editor") with these arguments, in
    // this screen's place when replace is set, else on top.
    void openStudio(const QVariantMap &arguments, bool replace);

private:
    void applyJournalArguments();
    QVariant avatarForHandOver() const;

    QVariantMap m_arguments;
    bool m_argumentsApplied = false;
    QString m_context;
    QString m_style = QStringLiteral("story_narration");
    std::optional<QString> m_mood;
    QString m_aspectRatio = QStringLiteral("9:16");
    int m_duration = 30;
    bool m_submitting = false;
    std::optional<QVariantMap> m_avatar;
    bool m_avatarLoading = true;
};

} // namespace qm
