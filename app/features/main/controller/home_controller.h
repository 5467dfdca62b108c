#pragma once
// The home screens' controller, registered lazily by the start-up bindings and
// deleted at sign-out. It holds the signed-in person's current avatar for the whole
// program: memory first (filled from the settings box's cold-start copy before
// anything waits), then the per-user stored copy, then the "currentAvatar" pointer of
// users/{uid} merged with the avatar's own document; the pointer is followed live, so
// that per-avatar data (the agent chat's openers, conversations seeded by other
// screens) is scoped by "<uid>_<avatar id>" without waiting. It also holds the journal
// composer (its text survives the controller through GlobalData, and its dictation),
// the person's profile text, the launch counter, the paged journal entries with their
// analysis pipeline and statistics, and the rows of the energy wave.
//
// It also holds the two rules the agent chat reads of a board question waiting in the
// last reply: which gate waits for a typed answer, and a message with its gates
// settled.

#include "foundation/async.h"
#include "models/agent/agent_chat_models.h"
#include "models/agent/search_agent_stream_models.h"
#include "models/journal/journal_analysis.h"
#include "models/journal/stored_journal.h"
#include "services/local/dictation/dictation_session.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

namespace qm {

class UserDocWatch;
class CollectionChanges;
namespace platform {
struct DocumentChange;
struct QuerySnapshot;
} // namespace platform

class HomeController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int avatarVersion READ avatarVersion NOTIFY avatarChanged)
    // The loaded pages of the current avatar's journal, newest first: each entry's stored
    // map plus "displayTitle", "isPending" (analysis under way) and "isWrong" (its
    // analysis failed: the view offers a retry).
    Q_PROPERTY(QVariantList entries READ entryMaps NOTIFY entriesChanged)
    // The same without the entries the person hid (all while hidden ones are revealed).
    Q_PROPERTY(QVariantList filteredEntries READ filteredEntryMaps NOTIFY entriesChanged)
    Q_PROPERTY(bool hasMoreEntries READ hasMoreEntries NOTIFY entriesChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY entriesChanged)
    Q_PROPERTY(bool isLoadingEntries READ isLoadingEntries NOTIFY entriesChanged)
    Q_PROPERTY(QStringList wrongIds READ wrongIds NOTIFY entriesChanged)
    // The person's usual level per energy dimension and the readings each rests on.
    Q_PROPERTY(QVariantMap usualEnergy READ usualEnergy NOTIFY usualEnergyChanged)
    Q_PROPERTY(QVariantMap usualEnergySamples READ usualEnergySamples NOTIFY usualEnergyChanged)
    // The journal composer's text; every change is kept in GlobalData::composerText.
    Q_PROPERTY(QString composerText READ composerText WRITE setComposerText NOTIFY composerTextChanged)
    Q_PROPERTY(qm::TextEditingController *journalTextController READ journalTextController CONSTANT)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY recordingChanged)
    Q_PROPERTY(QVariantMap profile READ profile NOTIFY profileChanged)
    Q_PROPERTY(QString fullName READ fullName NOTIFY profileChanged)
    Q_PROPERTY(QString profileDescription READ profileDescription NOTIFY profileChanged)
    Q_PROPERTY(QVariantList checkboxes READ checkboxes NOTIFY checkboxesChanged)
    Q_PROPERTY(int sessionCount READ sessionCount NOTIFY sessionChanged)
    Q_PROPERTY(bool journalShowcaseSeen READ journalShowcaseSeen NOTIFY sessionChanged)
    Q_PROPERTY(QVariantMap currentAvatarMap READ currentAvatarMap NOTIFY avatarChanged)
    Q_PROPERTY(bool isSwitchingAvatar READ isSwitchingAvatar NOTIFY avatarChanged)
public:
    // Settings-box keys.
    static constexpr const char *kSessionKey = "session";
    static constexpr const char *kLastInitUidKey = "home_controller_last_init_uid";
    static constexpr const char *kColdStartAvatarKey = "home_cached_current_avatar";
    static constexpr const char *kShowcaseKey = "journal";
    static constexpr const char *kRecordingErrorTitle = "Recording Error";
    static constexpr const char *kRecordingErrorText = "Failed to start recording. Please try again.";
    static constexpr const char *kRecordingStoppedTitle = "Recording Stopped";

    // Starts following the current avatar of the account signed in now (the latest
    // copy of its user document, when one was already read, answers at once), and
    // takes the composer's unsent text.
    explicit HomeController(QObject *parent = nullptr);
    ~HomeController() override;

    // ---- start-up and lifecycle ----
    // The controller's initialisation (the bindings run it once after making it): the
    // cold-start avatar copy, then, without waiting, the session-start bootstrap, the
    // first entries, the avatar and its usual energy, the block-list refresh, the
    // launch counter and the live pointer.
    void onInit();
    QCoro::Task<void> initializeController();
    // Another account than at the last initialisation: the decoded images, the avatar
    // in memory and the cold-start copy go; then the stored avatar of this account is
    // adopted when memory has none.
    QCoro::Task<void> bootstrapHomeSessionStart();
    bool isInitialised() const { return m_initialised; }
    // The window came to the front: the block list is read again.
    void didChangeAppLifecycleState(const QString &state);

    // ---- the composer and its dictation ----
    QString composerText() const { return m_journalText.text(); }
    void setComposerText(const QString &text);
    TextEditingController *journalTextController() { return &m_journalText; }
    bool isRecording() const { return m_isRecording; }
    // Starts or stops dictation into the composer.
    QCoro::Task<void> toggleRecording();
    Q_INVOKABLE void toggleDictation();
    // Ends a stop in flight (at once when nothing listens); the composer reads its
    // text after it before sending.
    QCoro::Task<void> settleDictation();
    QCoro::Task<void> requestMicrophonePermission();
    // Tests: the dictation session over the composer.
    DictationSession &dictation();

    // ---- profile, showcase, suggestions ----
    QVariantMap profile() const { return m_profile; }
    QString fullName() const { return m_fullName; }
    QString profileDescription() const { return m_profileDescription; }
    // Reads "profile" of the user document: "full_name" and "description".
    QCoro::Task<void> getProfile();
    Q_INVOKABLE void loadProfile();
    int sessionCount() const { return m_sessionCount; }
    bool journalShowcaseSeen() const { return m_journalShowcaseSeen.value_or(false); }
    Q_INVOKABLE void setShowcaseValue();
    // Tells every view bound to the controller to redraw.
    void refreshListeners() { notifyListeners(); }
    QVariantList checkboxes() const;
    // count false flags, then each selected index inside the range true.
    Q_INVOKABLE void initializeCheckboxes(int count, const QVariantList &selected);
    Q_INVOKABLE void changeIndex();

    // ---- the current avatar ----
    // The avatar in memory (a map with at least "id"), or none.
    const std::optional<QVariantMap> &currentAvatar() const { return m_currentAvatar; }
    QVariantMap currentAvatarMap() const { return m_currentAvatar.value_or(QVariantMap()); }
    bool isSwitchingAvatar() const { return m_isSwitchingAvatar; }
    int avatarRequestGeneration() const { return m_avatarRequestGeneration; }
    bool hasCurrentAvatar() const;
    // The avatar's "id" when it is text; never waits.
    std::optional<QString> currentAvatarIdSync() const;
    // The owner key of per-avatar data: "<uid>_<avatar id>" (the id trimmed), the uid
    // alone when no avatar is known, the empty text when nobody is signed in.
    QString getCombinedUserId() const;
    // Raised by one at every change of the current avatar.
    int avatarVersion() const { return m_avatarVersion; }
    // The current avatar: from memory unless forced; else (one caller at a time) the
    // stored copy of this account, else one shared cloud load of the pointer merged
    // with avatars/{id}, else the first of the user document's "avatars", made
    // current. A forced load reads from the source. None when nobody (or someone
    // else) is signed in, nothing is found, or a read fails.
    QCoro::Task<std::optional<QVariantMap>> getCurrentAvatar(bool forceReload = false);
    // The current avatar's id (getCurrentAvatar from memory or the stored copy) through
    // the home controller of the dependency container: none when there is no home, no
    // avatar or no id. A failed read throws.
    static QCoro::Task<std::optional<QString>> currentAvatarIdOfHome();
    // The combined id of the registered home controller once it has loaded the current
    // avatar (getCurrentAvatar from memory or the stored copy): none when there is no
    // home or nobody is signed in; the uid alone when no avatar is found. A failed read
    // throws.
    static QCoro::Task<std::optional<QString>> combinedUserIdOfHome();
    // The home controller registered in the service container, made and registered
    // first when there is none (for screens that need the current avatar loaded).
    static std::shared_ptr<HomeController> findOrMakeHome();
    // Makes the avatar (a map with at least "id") current: selectOwnedAvatar, then the
    // stored copies, the version, the backend's cache and the new avatar's entries.
    // False while another switch runs, when signed out, refused or overtaken.
    QCoro::Task<bool> setCurrentAvatar(QVariantMap avatar);
    Q_INVOKABLE void switchAvatar(const QVariantMap &avatar);
    // The user document's "avatars" maps; empty on any failure.
    QCoro::Task<QVariantList> getAvatars();
    // A pointer value as an avatar map: a map is copied; a non-blank text gives
    // {"id": text, "name": text} (trimmed); anything else none.
    static std::optional<QVariantMap> coerceCurrentAvatar(const QVariant &value);
    // A version of the avatar's look: integers as they are, other numbers cut, texts
    // parsed (0 when they do not), times in milliseconds; 0 otherwise.
    static qint64 safeAvatarCacheVersion(const QVariant &value);
    // The map with "cacheVersion" set to now when its version is below 1.
    static QVariantMap withAvatarCacheVersion(QVariantMap avatar);
    // Whether "id", "name", "imageUrl", "coverImageUrl", "description",
    // "cacheVersion" or "updatedAt" differ as text (none as empty). The listener stamps
    // a pointer without a version before it compares, so such a pointer is a new look
    // at every snapshot.
    static bool avatarCoreChanged(const std::optional<QVariantMap> &before, const QVariantMap &after);
    // The pointer merged with the avatar's own document: its non-blank name, picture
    // and cover, its description, brief, inspiration profiles and "updatedAt" (whose
    // version becomes "cacheVersion"), then versioned.
    static QCoro::Task<QVariantMap> mergeAvatarWithCanonicalDoc(QVariantMap avatar);
    // The combined id of the registered home controller (made when registered lazily);
    // none when there is no controller or the id is blank. The agent chat's scope of
    // per-avatar openers.
    static std::optional<QString> registeredCombinedUserId();

    // The board question that the last reply asks and that a typed answer settles:
    // the newest "flow_gate" event of the last message when that message is the
    // agent's, its flow is "editor-review", it has no approval id, its activity id is
    // not empty and its status is "pending" or "error"; with the message's index.
    static std::optional<std::pair<FlowGateEvent, qsizetype>> pendingTypedGate(const QList<AgentChatMessage> &messages);
    // A copy of the message whose "flow_gate" events carry the status (inside their
    // "gate" map when they have one, else at the top level) and the selected option
    // when one is given.
    static AgentChatMessage withGateStatus(const AgentChatMessage &message, const QString &status,
                                           const std::optional<QString> &selectedOption = std::nullopt);

    // ---- the journal: pages ----
    static constexpr int kPageSize = 10;
    static constexpr qint64 kMoreDelayMs = 100;
    static constexpr qint64 kStatisticsDelayMs = 50;

    const QList<Analysis> &entries() const { return m_entries; }
    QList<Analysis> filteredEntries() const;
    // Forgets the entries held in memory, with their analyses (the logout).
    void clearEntries();
    // Drops the cached profile map (the account deletion).
    void forgetProfile();
    // An entry whose text was edited in place: the loaded entry with its id takes it,
    // the first stored entry with that id takes the new "entry", "isEdited" and
    // "edited_at"; then the entries and the listeners are told.
    void adoptEditedEntry(const Analysis &entry);
    // A deleted entry: every loaded item with the id goes and the listeners are told.
    void forgetEntry(const QString &id);
    // The avatar's stored entries held (every page, shown or not).
    qsizetype storedEntryCount() const { return m_storedEntries.size(); }
    QVariantList entryMaps() const { return m_entryMaps; }
    QVariantList filteredEntryMaps() const;
    bool hasMoreEntries() const { return m_hasMoreEntries; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool isLoadingEntries() const { return m_isLoadingEntries; }
    // A read of the journal's entries is under way (its result is still to come).
    bool readingEntries() const { return m_entryReads > 0; }
    // The background sync after a read (the cloud's entries merged in) is still under way.
    bool syncingEntries() const { return m_backgroundSync && !m_backgroundSync->isCompleted(); }
    int currentPage() const { return m_currentPage; }
    QStringList wrongIds() const { return m_wrongIndex; }
    // Why the last analysis of an entry failed, in this run ("" when unknown): shown
    // with the failed entry, never stored.
    QHash<QString, QString> failureReasons() const { return m_failureReasons; }
    // The entries the store refused to keep, by id, with what they say ("Not saved: the
    // disk is full"): they stay shown from memory and are written again on Retry or when
    // the disk has room again, and never read as saved.
    QHash<QString, QString> unsavedReasons() const;
    // The entries whose cloud write waits (saved here while the engine could not be
    // reached; sent when it is back).
    const QSet<QString> &unsentIds() const { return m_unsentIds; }
    bool isUnsaved(const QString &id) const { return m_unsaved.contains(id); }
    // Writes a kept entry again; true once the store took it.
    QCoro::Task<bool> saveAgain(QString id);
    Q_INVOKABLE void retrySave(const QString &id);
    bool isInFlight(const QString &id) const { return m_analysesInFlight.contains(id); }
    // Keyword statistics: occurrence rows {"title", "occurrence"} of the loaded entries.
    const QVariantList &keywordOccurrences() const { return m_keywordOccurrences; }
    const QVariantList &chakraOccurrences() const { return m_chakraOccurrences; }
    // Entries per local day (local midnight) over the span of the loaded entries.
    const QMap<QDateTime, int> &heatMapData() const { return m_heatMapData; }
    QVariantMap usualEnergy() const { return m_usualEnergy; }
    QVariantMap usualEnergySamples() const { return m_usualEnergySamples; }

    // Shows the current avatar's stored entries, then syncs with the cloud in the
    // background; returns when the stored ones are shown. A newer load, another person
    // or another avatar stops an older one.
    QCoro::Task<void> getAllEntries();
    // getAllEntries and its background sync.
    QCoro::Task<void> refreshEntries();
    // The next page after 100 ms, one at a time.
    Q_INVOKABLE void loadMoreEntries();
    Q_INVOKABLE void refresh();

    // ---- the journal: analysis ----
    static constexpr const char *kPendingAnalysis = "Please wait while we analyze your thought...";
    static constexpr const char *kErrorTitle = "Unable to analyze entry";
    static constexpr const char *kErrorAnalysis = "Analysis failed. Tap retry to try again.";
    static constexpr const char *kAlreadyAnalysing = "This thought is already being analyzed";
    static constexpr qint64 kDuplicateWindowMs = 5 * 60 * 1000;
    static constexpr int kContextEntries = 50;

    // Sends a new entry for analysis: shown at once as pending, replaced by its analysis
    // (saved) or by an error item with a retry. The same text within 5 minutes sends
    // nothing.
    QCoro::Task<void> processPromptAsync(QString text, std::optional<QString> imageUrl = std::nullopt,
                                         std::optional<QString> videoUrl = std::nullopt);
    // Re-sends a failed or pending entry under its id and date; false (with the toast
    // "This thought is already being analyzed") while its analysis runs.
    QCoro::Task<bool> retryPrompt(QString id, QString text, QDateTime date, std::optional<QString> picture);
    QCoro::Task<void> createJournalEntryFromText(QString text);
    // From the screens: the same, started without waiting. False when nothing was taken
    // (a blank text, or the same text within 5 minutes): the composer keeps its text and
    // picture, so a failed hand-over loses nothing.
    Q_INVOKABLE bool submitEntry(const QString &text, const QString &imageUrl = {}, const QString &videoUrl = {});
    // Whether a loaded entry of the last 5 minutes has this text.
    bool isRecentDuplicate(const QString &text) const;
    Q_INVOKABLE void retryEntry(const QString &id);
    // A placeholder still shown after the composer's 30 s wait: unless its analysis still
    // runs, it becomes the time-out error item in its place (memory only, never saved) and
    // is listed as failed. False when nothing changed.
    static constexpr const char *kTimeoutAnalysis = "Analysis timed out. Tap retry to try again.";
    bool timeOutStuckEntry(const QString &id, const QString &text, const std::optional<QString> &picture);
    static Analysis timeoutItemFor(const Analysis &stuck, const QString &text, const std::optional<QString> &picture);
    // Lists an id as failed (once).
    void markEntryFailed(const QString &id);
    // An error item without a picture takes the uploaded one back (memory only).
    bool restoreEntryPicture(const QString &id, const QString &url);
    static Analysis withRestoredPicture(const Analysis &entry, const QString &url);

    // ---- the journal: next moves ----
    // A move's new status ("open", "done", "dismissed") shown at once, sent to the
    // backend, put back when it refuses and stored only once accepted. The answer's
    // "move_newly_done" and "newly_completed" for a move marked done; none on a refusal.
    struct MoveAnswer {
        bool accepted = false;
        bool newlyDone = false;
        bool newlyCompleted = false;
        QString detail;
    };
    // A refusal puts back only this move's status and the entry's mirrored single
    // status, and only while `shown` (the screen that asked is still open; none: always).
    // `source` names the screen that asks ("app" on the phone layout, "desktop").
    QCoro::Task<MoveAnswer> setMoveStatus(QString entryId, QString moveId, QString status,
                                          std::function<bool()> shown = {}, QString source = QStringLiteral("app"));
    // Puts a move on the person's list: a reminder card due then; the move is marked
    // listed once the backend made the card (its timing hint stays as it was). A refusal's
    // detail is the backend's own "detail" text, else the retry line; no answer at all
    // gives the retry line too.
    QCoro::Task<MoveAnswer> addMoveToList(QString entryId, QString moveId, QDateTime due, bool hasTime);
    static constexpr const char *kListFallback = "Could not add it to your list. Try again.";
    // A backend status from 200 to 299.
    static bool isSuccess(int statusCode) { return statusCode >= 200 && statusCode <= 299; }
    // The answer's "detail" when it is a JSON map whose "detail" is a non-blank text
    // (trimmed), else the retry line.
    static QString serverReason(const QByteArray &body);
    Q_INVOKABLE void markMove(const QString &entryId, const QString &moveId, const QString &status);
    // A due time counts as passed when it would ring no later than a minute from now.
    static bool isDueTimePassed(const QDateTime &due, const QDateTime &now);

    // A new entry id: 8 of "A-Z0-9".
    static QString generateId();
    // One line of the past-entries context; none for an entry without id, date or text.
    static std::optional<QString> contextLine(const Analysis &entry);
    // The lines of the first `limit` entries that give one.
    static QStringList pastEntriesContext(const QList<Analysis> &entries, int limit = kContextEntries);
    // The error item that takes a failed entry's place.
    static Analysis errorItemFor(const Analysis &entry, const QString &text);
    // ---- first-run answers ----
    // users/{uid} "prefs": per element, {question: answers} (the non-empty values of its
    // keys beginning with "selected", joined by ", "; the question is its first key
    // beginning with "question"), or an empty map when either is missing.
    QCoro::Task<QVariantList> filterAndFormatQuestions();
    static QVariantList formatQuestions(const QVariantList &prefs);
    // The answers as one map for an analysis request (a later question overwrites).
    static QVariantMap preferencesMap(const QVariantList &answers);

    // ---- the energy wave ----
    // The chart's rows of an entry's readings (see models/journal/energy_rows.h) as maps
    // {"value", "name", "label", "dimKey", "color", "explanation", "engaged", "index"}.
    Q_INVOKABLE QVariantList energyRows(const QVariantList &chakras, bool compact = false) const;
    // The rows of a loaded entry by id; empty when there is none.
    Q_INVOKABLE QVariantList energyRowsOf(const QString &entryId, bool compact = false) const;
    // One usual level per row (a number, or null below 5 samples) from usualEnergy.
    Q_INVOKABLE QVariantList energyBaselines(const QVariantList &rows) const;
    // {"charge", "spread", "engagedCount", "total"} of the rows.
    Q_INVOKABLE QVariantMap energyReading(const QVariantList &rows) const;
    // The height the desktop page keeps for a wave of n rows: n x 52 + 84.
    Q_INVOKABLE int waveHeightFor(int rows) const;

    // ---- statistics ----
    // Whether a reading counts as engaged: its flag, else |score| >= 0.16.
    static bool isEngaged(const Chakra &reading);
    // Engaged readings per centre name, most first (ties in first-counted order).
    static QVariantList getChakraOccurrences(const QList<Analysis> &entries);
    // Keywords as they are, in first-met order.
    static QVariantList getKeywordOccurrences(const QList<Analysis> &entries);
    // The three most frequent keywords (lower-cased) as {"name", "value"}, added to counts.
    static QVariantList topThreeKeywords(const QStringList &keywords, QHash<QString, int> &counts);
    // Entries per local day over the span, in 24-hour steps from the oldest entry's time to
    // the newest's plus a day; none when an end has no date.
    static std::optional<QMap<QDateTime, int>> heatMapOf(const QList<Analysis> &entries);
    static QList<QDateTime> getDaysInBetween(const QDateTime &start, const QDateTime &end);
    static QVariantList formatDataForEcharts(const QVariantMap &data);
    // The energy-centre series for a chart: none is built, so always an empty map.
    static QVariantMap aggregateChakraData() { return {}; }
    // Fills keywordCounts from allKeywords and keeps the three most frequent in keywordOccurrences.
    void getTopThreeKeyWords();
    // Rebuilds heatMapData from entries; kept as it was when an end of the span has no date.
    void getHeatMapData();
    // The usual energy of the signed-in person and current avatar, once per pair.
    QCoro::Task<void> loadUsualEnergy();

Q_SIGNALS:
    void avatarChanged();
    void entriesChanged();
    void usualEnergyChanged();
    void composerTextChanged();
    void recordingChanged();
    void profileChanged();
    void checkboxesChanged();
    void sessionChanged();
    // Every notification of the controller's listeners (screens rebuild).
    void changed();

private:
    struct LoadRun {
        int generation = 0;
        QString uid;
        std::optional<QString> avatarId;
        int pageBefore = 0;
        bool shownBefore = false;
    };
    bool isCurrentLoad(const LoadRun &run) const;
    QCoro::Task<void> backgroundSync(LoadRun run);
    // The journal's documents are followed while the controller lives: an entry another
    // computer of the person writes is synced in (own writes, already shown, are not),
    // and one it deletes leaves the list and the local copy.
    void watchJournal();
    static constexpr int kWatchedJournalDays = 10;
    void journalChanged(const QList<platform::DocumentChange> &changes);
    void journalSnapshot(const platform::QuerySnapshot &snapshot);
    QCoro::Task<void> syncChangedJournal();
    QCoro::Task<void> dropEntriesDeletedElsewhere(QSet<QString> ids);
    void dropShownEntries(const QSet<QString> &ids);
    void loadPage(int page);
    void processEntriesInBackground();
    void adoptLegacyHiddenEntries(const StoredJournal &stored);
    void notifyEntries();
    void removeEntry(const QString &id);
    qsizetype indexOfEntry(const QString &id) const;
    QCoro::Task<void> sendForAnalysis(Analysis pending, QString text, bool retry);
    // The request of a retry: the entry keeps its id, its date and its avatar.
    QCoro::Task<void> retryAsyncProcessing(QString id, QString text, QDateTime date, std::optional<QString> avatarId,
                                           std::optional<QString> picture);
    QCoro::Task<void> handleAsyncProcessingError(QString id, QString text);
    QCoro::Task<void> sweepUnfinishedAnalyses();
    // The entry's moves as its menu shows them, with one changed; false when there is no
    // such entry or move.
    bool changeMove(const QString &entryId, const QString &moveId, const std::function<void(NextMoveOption &)> &edit);
    // The older single status follows the first move of the menu: when `moveId` is the
    // first of `moves`, the entry's next_move_status becomes that move's status.
    static void syncLegacyMirror(Analysis &entry, const QList<NextMoveOption> &moves, const QString &moveId);
    // Takes a refused status change back: the move's status and the entry's mirrored
    // single status return to what they were; the entry's other moves keep whatever
    // happened to them meanwhile.
    void revertMove(const QString &entryId, const QString &moveId, const QString &moveBefore,
                    const std::optional<QString> &statusBefore);
    // The entry as it goes to the store: every move but `except` whose shown status the
    // backend has not taken (yet) keeps the status it was last stored with, and so does
    // the mirrored single status when that move is the first.
    Analysis storedCopyOf(const Analysis &entry, const QString &except) const;
    // A move's status as last stored, while a status the backend has not taken is shown.
    struct StoredMoveStatus {
        QString status;
        std::optional<QString> mirror;
    };
    void forgetUnstored(const QString &entryId, const QString &moveId);

    // Takes the pointer of a snapshot of the user document: a removed pointer clears
    // the avatar and its copies, a changed one replaces it; the same one changes
    // nothing. A missing document read from a local cache changes nothing.
    void applyUserDoc(const QVariantMap &data, bool exists = true, bool fromCache = false);
    void adoptAvatar(std::optional<QVariantMap> avatar, bool reloadEntries);
    void notifyListeners();
    bool isOpenFor(const QString &uid) const;
    QCoro::Task<std::optional<QVariantMap>> fetchCurrentAvatarFromFirestore(int generation, bool fromServer);
    QCoro::Task<std::optional<QVariantMap>> lockedGetCurrentAvatar(QString uid);
    void persistAvatarColdStartToGetStorage(const QVariantMap &avatar);
    void primeAvatarColdStartFromGetStorage();
    void listenToAvatarChanges();
    // Starts the short-video feed's first load in the registered ReelsRepository;
    // a missing repository or a failure is only logged.
    void prefetchVideos();
    void cacheAvatar(const QVariantMap &avatar, const QString &uid);
    void trackDictationEnd();
    void onDictationChanged();
    void onDictationFatal(const QString &message);
    void refreshBlockList();
    QCoro::Task<void> avatarThenUsualEnergy();
    QCoro::Task<void> entriesThenUsualEnergy(QString uid);

    QString m_uid;
    std::optional<QVariantMap> m_currentAvatar;
    int m_avatarVersion = 0;
    int m_avatarRequestGeneration = 0;
    std::shared_ptr<Completer<std::optional<QVariantMap>>> m_avatarFetch;
    std::shared_ptr<Completer<void>> m_avatarLock;
    bool m_isSwitchingAvatar = false;
    bool m_initialised = false;
    int m_lifecycleToken = 0;
    std::unique_ptr<UserDocWatch> m_avatarSubscription;

    TextEditingController m_journalText;
    std::unique_ptr<VoiceStt> m_voiceStt;
    DictationSession *m_dictation = nullptr;
    bool m_isRecording = false;
    std::optional<QDateTime> m_recordingStartedAt;
    QVariantMap m_profile;
    QString m_fullName;
    QString m_profileDescription;
    QList<bool> m_checkboxes;
    int m_sessionCount = 0;
    std::optional<bool> m_journalShowcaseSeen;
    QMetaObject::Connection m_privacyWorker;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QList<Analysis> m_entries;
    QVariantList m_entryMaps;
    StoredJournal m_storedEntries;
    int m_currentPage = 0;
    bool m_hasMoreEntries = true;
    bool m_isLoadingMore = false;
    bool m_isLoadingEntries = true;
    int m_entryReads = 0;
    std::optional<QString> m_lastLoadedAvatarId;
    int m_loadGeneration = 0;
    std::optional<Completer<void>> m_backgroundSync;
    CollectionChanges *m_journalChanges = nullptr;
    bool m_journalSyncing = false;
    bool m_journalSyncAgain = false;
    QSet<QString> m_unsentIds;
    // The entry ids of each day document as the store last confirmed it.
    QHash<QString, QSet<QString>> m_confirmedDays;
    QHash<QString, QDateTime> m_analysesInFlight;
    // Entry id to move id: the moves whose shown status is not the stored one.
    QHash<QString, QHash<QString, StoredMoveStatus>> m_unstoredMoves;
    QStringList m_wrongIndex;
    QHash<QString, QString> m_failureReasons;
    // Entries the store refused, by id: the shown entry and the words of the refusal.
    struct Unsaved {
        Analysis entry;
        QString reason;
    };
    QHash<QString, Unsaved> m_unsaved;
    // Notes a refused write of entry (the store's error) or, with no error, that it landed.
    void noteEntryWrite(const Analysis &entry, const std::optional<QString> &error);
    void saveAllAgain();
    bool m_watchingRoom = false;
    bool m_sweepDone = false;
    QVariantList m_keywordOccurrences;
    QVariantList m_chakraOccurrences;
    QStringList m_allKeywords;
    QHash<QString, int> m_keywordCounts;
    QMap<QDateTime, int> m_heatMapData;
    QVariantMap m_chakraData;
    QVariantMap m_usualEnergy;
    QVariantMap m_usualEnergySamples;
    std::optional<QString> m_usualEnergyKey;
};

} // namespace qm
