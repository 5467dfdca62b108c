#pragma once
// The sheet in which the person shapes an idea the agent proposes before anything is
// made (a post's text, a picture, a carousel, a video or a song): every field of the
// plan, saved into the event's configuration while they type (800 ms after the last
// change), and three ways out: generate, reject or talk about it. Closing the sheet by
// any way writes an edit still waiting; Generate writes first and, when that write
// fails, stays open and says so instead of generating from edits that were lost.

#include "models/publishing/action_required_item.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include <qcoro/qcorotask.h>

namespace qm {

class DialogRoute;
class Timer;

// What the sheet's opener does after generate, reject and talk about it.
struct IdeaSheetCallbacks {
    std::function<void()> onDiscuss;
    std::function<void()> onGenerate;
    std::function<void()> onReject;
};

class ReviewIdeaSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by ReviewIdeaSheetModel::open")

    Q_PROPERTY(QString format READ format CONSTANT)
    Q_PROPERTY(QString layout READ layout CONSTANT)
    Q_PROPERTY(QString headerGlyph READ headerGlyph CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString banner READ banner CONSTANT)
    Q_PROPERTY(QString actionLabel READ actionLabel CONSTANT)
    Q_PROPERTY(bool showReferences READ showReferences CONSTANT)
    // The item the reference pictures are stored under, and its avatar.
    Q_PROPERTY(QString itemId READ itemId CONSTANT)
    Q_PROPERTY(QString avatarId READ avatarId CONSTANT)
    Q_PROPERTY(QString lastError READ lastError CONSTANT)
    Q_PROPERTY(QVariantList ideaFields READ ideaFields CONSTANT)
    Q_PROPERTY(QString captionTitle READ captionTitle CONSTANT)
    Q_PROPERTY(QString captionLabel READ captionLabel CONSTANT)
    Q_PROPERTY(QString destinationTitle READ destinationTitle CONSTANT)
    Q_PROPERTY(QString destinationNote READ destinationNote CONSTANT)
    Q_PROPERTY(int slides READ slides NOTIFY slidesChanged)
    Q_PROPERTY(QStringList slideTexts READ slideTexts NOTIFY slidesChanged)
    Q_PROPERTY(int durationSeconds READ durationSeconds NOTIFY durationChanged)
    Q_PROPERTY(QVariantList platformChips READ platformChips NOTIFY platformsChanged)
    Q_PROPERTY(QStringList references READ references NOTIFY referencesChanged)
    Q_PROPERTY(int saveState READ saveState NOTIFY saveStateChanged)
    Q_PROPERTY(bool generating READ generating NOTIFY generatingChanged)
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)

public:
    static constexpr const char *kView = "features/approvals/sheets/reviews/ReviewIdeaSheet.qml";
    static constexpr qint64 kSaveDelayMs = 800;
    static constexpr qint64 kSavedShownMs = 2000;
    static constexpr const char *kSaveFailed =
        "Your edits could not be saved, so nothing was generated. Check your connection and try again.";

    // Writes the changed keys into the event; true when written.
    using Saver = std::function<QCoro::Task<bool>(QString eventId, QVariantMap changes)>;

    explicit ReviewIdeaSheetModel(ActionRequiredItem item, IdeaSheetCallbacks actions = {}, Saver saver = {},
                                  QObject *parent = nullptr);
    ~ReviewIdeaSheetModel() override;

    // Shows the sheet (on place, else the navigator's place); nullptr when it cannot.
    static DialogRoute *open(const ActionRequiredItem &item, const IdeaSheetCallbacks &actions = {},
                             QQuickItem *place = nullptr, Saver saver = {});
    void setRoute(DialogRoute *route);

    QString format() const { return m_format; }
    // "video", "image", "carousel", "music", "text", or "other" (laid out like image).
    QString layout() const;
    QString headerGlyph() const;
    QString subtitle() const;
    QString banner() const;
    QString actionLabel() const;
    bool showReferences() const;
    QString lastError() const;
    // The fields of "The idea", in order: {"key", "label", "hint", "bold", "minLines", "maxLines"}.
    QVariantList ideaFields() const;
    QString captionTitle() const;
    QString captionLabel() const;
    QString destinationTitle() const;
    QString destinationNote() const;

    int slides() const { return m_slideTexts.size(); }
    QStringList slideTexts() const { return m_slideTexts; }
    int durationSeconds() const { return m_durationSeconds; }
    // {"id", "label", "chosen"} per choice, in order.
    QVariantList platformChips() const;
    QStringList chosenPlatforms() const { return m_selected; }
    QStringList references() const { return m_references; }
    QString itemId() const { return m_item.eventId; }
    QString avatarId() const { return m_item.avatarId; }
    int saveState() const { return m_saveState; }
    bool generating() const { return m_generating; }
    QString saveError() const { return m_saveError; }
    bool savePending() const;

    Q_INVOKABLE QString fieldText(const QString &key) const { return m_texts.value(key); }
    Q_INVOKABLE void setField(const QString &key, const QString &text);
    Q_INVOKABLE void setSlideText(int index, const QString &text);
    Q_INVOKABLE void stepSlides(int delta) { setSlides(slides() + delta); }
    Q_INVOKABLE void setSlides(int count);
    Q_INVOKABLE void chooseDuration(int seconds);
    Q_INVOKABLE void togglePlatform(const QString &id);
    Q_INVOKABLE void setReferences(const QStringList &references);
    Q_INVOKABLE void generate();
    Q_INVOKABLE void reject();
    Q_INVOKABLE void discuss();
    Q_INVOKABLE void close();

    // The changed keys against the last save, with their values (what a save writes),
    // and the comparison forms of every key now.
    QVariantMap changes() const;
    QVariantMap comparisonForms() const;
    // Writes the changes; the indicator follows it. True when written (or nothing to).
    QCoro::Task<bool> saveNow();

    // ---- rules ----
    static QStringList parseHashtags(const QString &text);
    static QString hashtagText(const QStringList &tags);
    static QStringList defaultChoicesForFormat(const QString &format);
    static QString platformLabel(const QString &id);
    static QStringList durationChoices() { return {"15", "30", "45", "60"}; }

signals:
    void slidesChanged();
    void durationChanged();
    void platformsChanged();
    void referencesChanged();
    void saveStateChanged();
    void generatingChanged();
    void saveErrorChanged();

private:
    void queueSave(bool atOnce = false);
    void setSaveState(int state);
    void closedByRoute();
    bool shown() const;
    QStringList slideScriptValues() const;
    QCoro::Task<void> generateTask();

    ActionRequiredItem m_item;
    IdeaSheetCallbacks m_actions;
    Saver m_saver;
    QString m_format;
    QMap<QString, QString> m_texts;
    QStringList m_slideTexts;
    int m_durationSeconds = 30;
    QStringList m_platformChoices;
    QStringList m_selected;
    QStringList m_references;
    QVariantMap m_lastSaved;
    Timer *m_saveTimer = nullptr;
    Timer *m_savedTimer = nullptr;
    bool m_generating = false;
    bool m_leaving = false; // closing through an action that handles its own save
    int m_saveState = 0;
    QString m_saveError;
    QPointer<DialogRoute> m_route;
};

} // namespace qm
