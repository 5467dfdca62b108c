#pragma once
// One journal entry as the desktop journal's right pane shows it: header texts and
// chips, the entry text, the analysis, the energy readings with the person's usual
// levels and the headline, and the next moves, which the pane marks done or open
// again and puts on the person's list. A move has at most one request at a time
// ("inFlight"); its change shows at once and is put back when the backend refuses.

#include "models/journal/journal_analysis.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <optional>
#include <qcoro/qcorotask.h>

namespace qm {

class HomeController;

class EntryDetailController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString entryId READ entryId WRITE setEntryId NOTIFY entryChanged)
    Q_PROPERTY(bool exists READ exists NOTIFY entryChanged)
    Q_PROPERTY(bool processing READ processing NOTIFY entryChanged)
    Q_PROPERTY(QString title READ title NOTIFY entryChanged)
    Q_PROPERTY(QString dateLine READ dateLine NOTIFY entryChanged)
    // The date alone, "dd MMM yyyy" in the person's locale.
    Q_PROPERTY(QString dayText READ dayText NOTIFY entryChanged)
    // "Transcript" for an entry recorded on a device, else "Entry".
    Q_PROPERTY(QString heading READ heading NOTIFY entryChanged)
    Q_PROPERTY(QString avatarName READ avatarName NOTIFY entryChanged)
    Q_PROPERTY(bool edited READ edited NOTIFY entryChanged)
    Q_PROPERTY(bool published READ published NOTIFY entryChanged)
    Q_PROPERTY(QStringList chips READ chips NOTIFY entryChanged)
    Q_PROPERTY(QString picture READ picture NOTIFY entryChanged)
    // The recording of an entry made on a device (its storage address), else empty.
    Q_PROPERTY(QString audio READ audio NOTIFY entryChanged)
    Q_PROPERTY(QString entryText READ entryText NOTIFY entryChanged)
    Q_PROPERTY(QString analysisText READ analysisText NOTIFY entryChanged)
    Q_PROPERTY(QVariantList chakras READ chakras NOTIFY entryChanged)
    Q_PROPERTY(bool hasEnergy READ hasEnergy NOTIFY entryChanged)
    Q_PROPERTY(QVariantMap averages READ averages NOTIFY energyChanged)
    // The centres of up to six shown entries dated before this one, newest first.
    Q_PROPERTY(QVariantList history READ history NOTIFY entryChanged)
    Q_PROPERTY(QVariantMap counts READ counts NOTIFY energyChanged)
    Q_PROPERTY(QString headline READ headline NOTIFY energyChanged)
    // The energy centre the person tapped (its place in chakras, -1 for none) and what
    // its detail card shows ({"name", "score", "explanation", "color"}, empty for none).
    Q_PROPERTY(int selectedChakra READ selectedChakra NOTIFY selectionChanged)
    Q_PROPERTY(QVariantMap chakraDetail READ chakraDetail NOTIFY selectionChanged)
    // Each move: "id", "text", "kind", "icon", "effort", "status", "done", "offered",
    // "listed" and "inFlight".
    Q_PROPERTY(QVariantList moves READ moves NOTIFY entryChanged)
    // With two moves or more of which one is done: "1 of 3 made" (the phone's pill).
    Q_PROPERTY(QString doneCaption READ doneCaption NOTIFY entryChanged)
    // Once a move is done: "1 of 3 done" (the desktop pane's caption), else empty.
    Q_PROPERTY(QString doneSummary READ doneSummary NOTIFY entryChanged)
    // The screen that sends the moves' changes, as the backend is told it: "app" (the
    // phone layout's entry page) or "desktop" (the journal page's pane).
    Q_PROPERTY(QString source MEMBER m_source NOTIFY sourceChanged)
    // A refused change of a move's status is put back also after the screen that asked
    // has gone (the desktop pane); else only while it is still shown.
    Q_PROPERTY(bool rollsBackWhenGone MEMBER m_rollsBackWhenGone NOTIFY sourceChanged)
    // An edit is being written; the sheet's buttons and Edit are disabled meanwhile.
    Q_PROPERTY(bool saving READ saving NOTIFY busyChanged)
    // A deletion runs (the page shows "Deleting entry..." over everything).
    Q_PROPERTY(bool deleting READ deleting NOTIFY busyChanged)
    // The page's part of the first-use tour: "" (none), "analysis", "moves" or "agent".
    Q_PROPERTY(QString tourStep READ tourStep NOTIFY tourChanged)
    Q_PROPERTY(QString tourText READ tourText NOTIFY tourChanged)
    // The journal's own tour opened the page. A tour that ends on a page opened any
    // other way is recorded as found through normal navigation.
    Q_PROPERTY(bool openedFromTour MEMBER m_openedFromTour NOTIFY tourChanged)

public:
    static constexpr qint64 kDeleteLimitMs = 30'000;
    static constexpr qint64 kCloseAfterDeleteMs = 500;

    explicit EntryDetailController(QObject *parent = nullptr);
    ~EntryDetailController() override;

    void attach(std::shared_ptr<HomeController> home);

    QString entryId() const { return m_entryId; }
    void setEntryId(const QString &id);
    bool exists() const { return m_entry.has_value(); }
    bool processing() const;
    QString title() const;
    QString dateLine() const;
    QString dayText() const;
    QString heading() const;
    QString avatarName() const;
    bool edited() const { return m_entry && m_entry->isEdited; }
    bool published() const { return m_entry && m_entry->isPublished; }
    QStringList chips() const;
    QString picture() const { return m_entry ? m_entry->picture.value_or(QString()) : QString(); }
    QString audio() const { return m_entry ? recordingOf(*m_entry) : QString(); }
    QString entryText() const;
    QString analysisText() const;
    QVariantList chakras() const;
    bool hasEnergy() const { return m_entry && m_entry->chakras && !m_entry->chakras->isEmpty(); }
    QVariantMap averages() const;
    QVariantList history() const;
    QVariantMap counts() const;
    QString headline() const;
    QVariantList moves() const;
    QString doneCaption() const;
    QString doneSummary() const;

    // The block's layout at a width, given the analysis text's laid-out height:
    // "energyWidth", "rightWidth", "energyHeight", "movesHeight", and "stacked" when the
    // block is too narrow for the energy column and a move's card side by side (the
    // analysis and the moves then go under the wave, both at the block's width).
    Q_INVOKABLE QVariantMap layoutFor(qreal width, qreal analysisHeight) const;
    // The analysis column's width in a block of that width (its "rightWidth").
    Q_INVOKABLE qreal analysisWidthFor(qreal width) const;
    // The narrowest analysis column beside the wave: one move's card with its row of
    // actions ("I did it", "Add to list" or "On your list", "Skip") and its padding.
    static constexpr qreal kNarrowestBesideTheWave = 240;
    // A tap on a centre selects it; a tap on the selected one clears the selection.
    Q_INVOKABLE void tapChakra(int index);
    Q_INVOKABLE void closeChakraDetail();
    int selectedChakra() const { return m_selectedChakra; }
    QVariantMap chakraDetail() const;
    Q_INVOKABLE void toggleMove(const QString &moveId);
    // Sets a move's status ("done", "open" or "dismissed"): shown at once, taken back
    // when the backend refuses it; a move made for the first time gets its done line.
    Q_INVOKABLE void setMoveStatus(const QString &moveId, const QString &status);
    // Puts a move on the list with a pick's body ({"due_at", "has_time"}).
    Q_INVOKABLE void addMoveToList(const QString &moveId, const QVariantMap &pickBody);

    // Sets the home controller's suggestion checkboxes for this entry: one per character
    // and scenario suggestion, the entry's selected ones ticked.
    Q_INVOKABLE void prepareSuggestions();

    // What the agent chat opens with when the person asks about this entry, as the
    // chat page's arguments: "initialUserMessage" (the entry's text),
    // "initialAssistantMessage" (the analysis, then "Next move: " and the entry's one
    // next move when it has one), "contextTitle" ("Questions about" and the title in
    // quotes) and "analysisContext" (chatContextOf). Records that the chat was asked
    // for. Empty without an entry.
    Q_INVOKABLE QVariantMap analysisChat() const;
    // The entry as the chat's questions read it: "entry", "analysis", "title" ("Journal
    // Analysis" when it has none) and, when the entry has them, "emotions", "tags" and
    // "energy_centers" (each {"name", "score", "explanation"}).
    static QVariantMap chatContextOf(const Analysis &entry, const QString &title);
    static QVariantMap analysisChatOf(const Analysis &entry);

    // ---- the first-use tour's last steps ----
    QString tourStep() const { return m_tourStep; }
    QString tourText() const { return tourTextFor(m_tourStep); }
    static QString tourTextFor(const QString &step);
    // Starts at the analysis card (at the moves, or the agent button, when the entry
    // shows no analysis card).
    Q_INVOKABLE void startTour();
    // The highlighted part was tapped: the analysis goes on to the moves when their step
    // is enabled, else to the agent button; the moves go on to the agent button. The agent
    // button's step ends the tour (the page then opens the assistant).
    Q_INVOKABLE void tourTapped();
    // The tour shows the moves only on a page opened for it, and only when the entry
    // has moves.
    bool movesStepEnabled() const;
    // The agent chat's arguments for the tour's end: the entry as context, no messages.
    // Records that the tour was completed and that the first login after the
    // onboarding is over ("firstLoginAfterOnboarding" false).
    Q_INVOKABLE QVariantMap assistantOnboarding();
    static QVariantMap assistantOnboardingOf(const Analysis &entry);
    bool showsAnalysisCard() const;

    bool saving() const { return m_saving; }
    bool deleting() const { return m_deleting; }
    // Writes the entry's text: the local copy and its day document, then the published
    // copies when the entry has been published, then the loaded entries. The analysis,
    // readings, moves and title stay as they were. Says how it went through notice();
    // editDone() when the sheet may close (saved, or nothing changed).
    QCoro::Task<void> saveEditedEntry(QString text);
    Q_INVOKABLE void saveEditText(const QString &text);
    // Deletes the entry everywhere (given up after 30 s); on success the loaded entries
    // lose it and closeRequested() follows 500 ms later.
    QCoro::Task<void> deleteEntry();
    Q_INVOKABLE void deleteThisEntry();

    // The chips: emotions, keywords and tags, blank and repeated ones left out, at most 8.
    static QStringList chipsOf(const Analysis &entry);
    static QString kindIcon(const QString &kind);
    // The desktop pane's card has its own set: a running figure, people, a speech
    // bubble, a brush, a rocket, a lotus for reflecting, a moon for resting, and a bolt
    // for any other kind.
    static QString cardIcon(const QString &kind);
    // "BODY", "CONNECT", "VOICE", "CREATE", "SHIP IT", "REST", else "REFLECT".
    static QString kindLabel(const QString &kind);
    static constexpr const char *kDefaultDoneLine = "You did the thing. That\u2019s the part that counts.";
    static constexpr const char *kAgainDoneLine = "Another one made. Quietly impressive.";
    // The audio address of an entry whose source is "DEVICE" or "VR"; empty for other
    // entries and blank addresses.
    static QString recordingOf(const Analysis &entry);

Q_SIGNALS:
    void entryChanged();
    void energyChanged();
    void selectionChanged();
    // An add-to-list refusal, for the snack bar.
    void listFailed(const QString &message);
    void busyChanged();
    // A line for the snack bar: good ones green, others red, shown for ms.
    void notice(const QString &message, bool good, int ms);
    void editDone();
    void tourChanged();
    void closeRequested();
    void sourceChanged();

private:
    void reload();
    // The moves the page shows: the entry's moves menu as it was the first time the
    // page had one, each with its state as the entry holds it now.
    QList<NextMoveOption> movesMenu() const;

    std::shared_ptr<HomeController> m_home;
    QString m_entryId;
    std::optional<Analysis> m_entry;
    int m_selectedChakra = -1;
    QSet<QString> m_inFlight;
    QSet<QString> m_listing;
    // The line under a move the backend counted as newly made, while the page lives.
    QHash<QString, QString> m_doneLines;
    // The moves menu, taken once on first use and kept for the page's life.
    std::optional<QList<NextMoveOption>> m_movesMenu;
    QList<QMetaObject::Connection> m_connections;
    void setSaving(bool saving);
    void setDeleting(bool deleting);
    QCoro::Task<void> syncEditedPublishedEntry(Analysis entry, QDateTime editedAt);

    bool m_saving = false;
    bool m_deleting = false;
    bool m_openedFromTour = false;
    QString m_source = QStringLiteral("app");
    bool m_rollsBackWhenGone = false;
    QString m_tourStep;
    void setTourStep(const QString &step);
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
