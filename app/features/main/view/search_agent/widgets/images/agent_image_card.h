#pragma once
// The state of the chat's card for a picture the agent made (QML AgentImageCardState):
// its takes and the one shown, the aspect ratio and its menu, the prompt and the
// reference pictures, and a new take asked of the chat controller.
//
// The takes live in the attachment's context ("takes", "takeIndex", "takeCount",
// "aspectRatio", "prompt", "references", "isEdit"). A successful new take is read from
// the context it answers until the attachment's own context catches up with it.
// Every value is worked out again on each read, so a changed input shows at once.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class SearchAgentController;

// The aspect ratio of a text "w:h" with both parts numbers above 0; else 16/9.
double imageCardAspectValue(const QString &aspect);

// The title a saved picture is given: the attachment's title, or the prompt when the
// title is empty or one of the generic names ("generated image", "image edit",
// "image", "untitled", any case).
QString imageCardFileTitle(const QString &title, const QString &prompt);

// The address of the website's image editor for a picture; "" for an empty address.
QString imageEditorAddress(const QString &imageUrl);

class AgentImageCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap attachment READ attachment WRITE setAttachment NOTIFY changed)
    Q_PROPERTY(QString aspectRatio READ aspectRatio WRITE setAspectRatio NOTIFY changed)
    Q_PROPERTY(bool generating READ generating WRITE setGenerating NOTIFY changed)
    // The chat controller that makes new takes; without one there is no Regenerate.
    Q_PROPERTY(QObject *chat READ chat WRITE setChat NOTIFY changed)

    Q_PROPERTY(bool canRegenerate READ canRegenerate NOTIFY changed)
    Q_PROPERTY(QStringList takes READ takes NOTIFY changed)
    Q_PROPERTY(int takeCount READ takeCount NOTIFY changed)
    Q_PROPERTY(int shownIndex READ shownIndex NOTIFY changed)
    Q_PROPERTY(QString shownUrl READ shownUrl NOTIFY changed)
    Q_PROPERTY(QString shownSource READ shownSource NOTIFY changed)
    Q_PROPERTY(bool showArrows READ showArrows NOTIFY changed)
    Q_PROPERTY(bool canPrevious READ canPrevious NOTIFY changed)
    Q_PROPERTY(bool canNext READ canNext NOTIFY changed)
    Q_PROPERTY(QString barLabel READ barLabel NOTIFY changed)
    Q_PROPERTY(QString aspect READ aspect NOTIFY changed)
    Q_PROPERTY(double aspectValue READ aspectValue NOTIFY changed)
    Q_PROPERTY(double waitingAspect READ waitingAspect NOTIFY changed)
    Q_PROPERTY(QString prompt READ prompt NOTIFY changed)
    Q_PROPERTY(QStringList references READ references NOTIFY changed)
    Q_PROPERTY(QString referencesLabel READ referencesLabel NOTIFY changed)
    Q_PROPERTY(QString referencesNote READ referencesNote NOTIFY changed)
    Q_PROPERTY(QString referencesScope READ referencesScope NOTIFY changed)
    Q_PROPERTY(QString aspectFace READ aspectFace NOTIFY changed)
    // The aspect menu's entries: {label, value, current}.
    Q_PROPERTY(QVariantList aspectEntries READ aspectEntries NOTIFY changed)
    Q_PROPERTY(bool isEdit READ isEdit NOTIFY changed)
    Q_PROPERTY(bool regenerating READ regenerating NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString fileTitle READ fileTitle NOTIFY changed)

public:
    explicit AgentImageCardState(QObject *parent = nullptr);
    ~AgentImageCardState() override;

    QVariantMap attachment() const { return m_attachment; }
    void setAttachment(const QVariantMap &attachment);
    QString aspectRatio() const { return m_aspectInput; }
    void setAspectRatio(const QString &aspect);
    bool generating() const { return m_generating; }
    void setGenerating(bool generating);
    QObject *chat() const;
    void setChat(QObject *chat);

    bool canRegenerate() const;
    QVariantMap context() const;
    QStringList takes() const;
    int takeIndex() const;
    int takeCount() const;
    int shownIndex() const;
    QString shownUrl() const;
    QString shownSource() const;
    bool showArrows() const;
    bool canPrevious() const;
    bool canNext() const;
    QString barLabel() const;
    QString aspect() const;
    double aspectValue() const { return imageCardAspectValue(aspect()); }
    double waitingAspect() const { return aspect().isEmpty() ? 1.0 : aspectValue(); }
    QString prompt() const;
    QStringList blockReferences() const;
    QStringList references() const;
    QString referencesLabel() const;
    QString referencesNote() const;
    QString referencesScope() const;
    QString aspectChoice() const;
    QString aspectFace() const;
    QVariantList aspectEntries() const;
    bool isEdit() const;
    bool regenerating() const { return m_regenerating; }
    QString error() const { return m_error; }
    QString fileTitle() const;

    // Shows that take; an index outside the takes changes nothing.
    Q_INVOKABLE void pick(int index);
    // The aspect menu's choice ("" for the picture's own).
    Q_INVOKABLE void chooseAspect(const QString &aspect);
    // The reference list as the person edited it.
    Q_INVOKABLE void setChosenReferences(const QStringList &references);
    // Another take with the prompt editor's text (or the context's prompt when the
    // editor is empty or not made yet).
    Q_INVOKABLE void runRegenerate(const QString &editorText);

signals:
    void changed();

private:
    QCoro::Task<void> makeTake(QString prompt, QString aspect, QStringList references);

    QVariantMap m_attachment;
    QString m_aspectInput;
    bool m_generating = false;
    QPointer<SearchAgentController> m_chat;
    std::optional<QVariantMap> m_localCtx;
    std::optional<int> m_chosenIndex;
    std::optional<QString> m_chosenAspect;
    std::optional<QStringList> m_chosenReferences;
    bool m_regenerating = false;
    QString m_error;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
