#pragma once
// The agent chat's thread as one flat, keyed list for a lazy list view: the person's
// messages, each assistant reply as the parts of its turn (the agent's face, the
// activity log, the answer text cut into blocks, the footer, the cards, the
// follow-up questions, the stopped line), then the tail that belongs to no stored
// message (the running turn, the remote-turn banner, the brake row, queued steers
// and held messages). With no conversation to show, the response area: the query
// and the live turn.
//
// The list follows the controller and is rebuilt once per turn of the event loop
// after a change; the new rows are compared with the old ones by key, so a streamed
// piece of text changes only the last text block of the live turn (and appends
// blocks as paragraphs close) instead of laying the whole answer out again. Replies
// that did not change are taken from a cache, not rebuilt from their events. While
// the only change is the live answer's text growing (and the live turn's other rows
// do not hang on it), only the rows of its last blocks are cut again and sent: a
// flush costs what its new text costs, however long the thread and the answer.

#include "features/main/view/search_agent/text/agent_chat_words.h"
#include "features/main/view/search_agent/thread/agent_turn_rows.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSharedData>
#include <QString>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

namespace qm {

class AgentThreadApprovals;
class SearchAgentController;
class Timer;
struct AgentChatMessage;

class AgentChatThread : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *controller READ controllerObject WRITE setControllerObject NOTIFY controllerChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The live answer's rows are still being taken in steps (an answer of megabytes that
    // arrived at once): the view holds where it is until they are whole, rather than
    // following an end that moves a screen or more a step.
    Q_PROPERTY(bool catchingUp READ catchingUp NOTIFY catchingUpChanged)

public:
    enum Role { KeyRole = Qt::UserRole + 1, KindRole, DataRole };

    // The name of a row's kind, held as its place in the table of the names met (a row
    // of a long answer's hundreds of thousands held a string handle of 24 bytes for one
    // of a few names). Told from and compared with the name itself.
    class Kind {
    public:
        Kind() = default;
        Kind(const QString &name) : m_id(idOf(name)) {}
        Kind(QLatin1String name) : m_id(idOf(QString(name))) {}
        const QString &name() const { return nameOf(m_id); }
        operator QString() const { return name(); }
        friend bool operator==(Kind a, Kind b) { return a.m_id == b.m_id; }
        friend bool operator==(Kind a, QLatin1String b) { return a.name() == b; }
        friend bool operator==(Kind a, const QString &b) { return a.name() == b; }

    private:
        static quint16 idOf(const QString &name);
        static const QString &nameOf(quint16 id);
        quint16 m_id = 0;
    };

    // A row's key, or what a text row's key begins with: one shared string behind a handle
    // of 8 bytes, which the rows of an answer share (a string handle of 24 bytes in each of a
    // long answer's hundreds of thousands of rows, in each list that held them).
    class Key {
    public:
        Key() = default;
        Key(QString text) {
            if (!text.isEmpty()) {
                m_d = new Text;
                m_d->text = std::move(text);
            }
        }
        const QString &str() const {
            static const QString none;
            return m_d ? m_d->text : none;
        }
        operator const QString &() const { return str(); }
        friend bool operator==(const Key &a, const Key &b) { return a.m_d == b.m_d || a.str() == b.str(); }

    private:
        struct Text : QSharedData {
            QString text;
        };
        QExplicitlySharedDataPointer<Text> m_d;
    };

    // One row of the list. A text row (an answer's block) holds its words (a part of its
    // answer's text that shares its storage, once the text no longer grows) and whether it
    // is its answer's first block beside its data (which holds only what else it names,
    // a notification's focus): the view reads them as its data (dataOf), made for the
    // rows it shows. A map of its own for each of a long answer's hundreds of thousands
    // of blocks held more than the words. A text row's key is made when it is read: the
    // row holds what all its answer's keys begin with (one string for the answer) and its
    // block's number, so a row is 64 bytes and holds no characters of its own.
    struct Item {
        Item() = default;
        Item(QString key, Kind kind, QVariantMap data = {}, QString text = {}, bool first = false)
            : keyBase(std::move(key)), data(std::move(data)), text(std::move(text)), kind(kind), first(first) {}
        // A text row: its key is keyBase followed by the number of its block.
        static Item textRow(const Key &keyBase, qint32 block, QString words, bool first) {
            Item item(QString(), QStringLiteral("text"), {}, std::move(words), first);
            item.keyBase = keyBase;
            item.block = block;
            return item;
        }
        QString key() const { return block < 0 ? keyBase.str() : keyBase.str() + QString::number(block); }
        // Whether key is this row's key (told without making the row's key).
        bool hasKey(QStringView key) const;
        // Whether two rows have the same key (told without making either).
        bool sameKey(const Item &other) const;
        // The row's key, or what a text row's key begins with.
        Key keyBase;
        QVariantMap data;
        QString text;
        Kind kind;
        bool first = false;
        // A text row's block (-1 for the other rows).
        qint32 block = -1;
        bool operator==(const Item &) const = default;
        // The same data as other's, told without reading a map or words that are shared.
        bool sameDataAs(const Item &other) const {
            return first == other.first && (sameWords(text, other.text) || text == other.text) &&
                   (data.isSharedWith(other.data) || data == other.data);
        }
        bool sharesDataWith(const Item &other) const {
            return first == other.first && sameWords(text, other.text) && data.isSharedWith(other.data);
        }
        // The same characters in memory. (A text row's words may be a part of its answer's
        // text, sharing its storage with the answer's other blocks: sharing storage does
        // not make two blocks the same.)
        static bool sameWords(const QString &a, const QString &b) {
            return a.size() == b.size() && (a.isEmpty() || a.constData() == b.constData());
        }
    };

    explicit AgentChatThread(QObject *parent = nullptr);

    QObject *controllerObject() const;
    void setControllerObject(QObject *controller);
    void setController(SearchAgentController *controller);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(m_items.size()); }
    bool catchingUp() const { return m_catchingUp; }
    const QList<Item> &items() const { return m_items; }
    // A row's data as the view reads it (rowData): a text row's words and whether it is its
    // answer's first block, a live text row's with the turn's entrance key.
    QVariantMap dataOf(const Item &item) const;
    Q_INVOKABLE QVariantMap get(int row) const;
    Q_INVOKABLE int indexOfKey(const QString &key) const;
    // The first row of the reply that the notification delivered; -1 when none shows.
    Q_INVOKABLE int indexOfFocus(const QString &notificationId) const;

    // Rebuilds now, the whole text of every answer cut (the list otherwise rebuilds on the
    // next turn of the event loop, the live answer's text taken in steps of kStepChars).
    Q_INVOKABLE void refresh();
    // How many characters of the live answer's new text one rebuild on the event loop
    // searches and cuts into blocks, past its last block: the rest follows on the next
    // turns, so that an answer of megabytes that arrives at once keeps the window answering.
    static constexpr qsizetype kStepChars = 256 * 1024;

    // The rows of the controller's present state.
    QList<Item> buildItems();
    // An answer text cut into blocks at blank lines outside code fences, so that a
    // growing answer changes only its last block.
    // starts, when given, receives where each block begins in the text.
    static QStringList textBlocks(const QString &text, QList<qsizetype> *starts = nullptr);
    static QStringList textBlocks(QStringView text, QList<qsizetype> *starts = nullptr);
    // Where a cut into blocks stands at the start of the last line it read, so that a
    // text that grew goes on from there (a block of megabytes is not read again from its
    // start at each step).
    struct BlockScan {
        qsizetype lineStart = 0;
        qsizetype blockStart = -1;
        qsizetype blockEnd = 0;
        bool inFence = false;
        bool blankPending = false;
        // The blocks closed before lineStart.
        qsizetype blocksBefore = 0;
    };
    // The blocks of text from where scan stands (blocks closed before it not given again),
    // scan left at the start of the last line.
    static QStringList textBlocks(QStringView text, BlockScan &scan, QList<qsizetype> *starts = nullptr);
    // A part of source that shares its storage instead of copying its characters (a copy
    // when source has no storage of its own to share).
    static QString partOf(const QString &source, qsizetype from, qsizetype size);
    // The remote-turn banner's headline: the stopping word, else where the turn runs,
    // else how many sessions work on the chat.
    static QString remoteTurnHeadline(const QString &device, const QString &surface, int count, bool stopping);
    // How many rows the last rebuild inserted, removed and changed (for tests and the
    // streaming measurement).
    struct Changes {
        int inserted = 0;
        int removed = 0;
        int changed = 0;
        // The rows the rebuild built or compared.
        int visited = 0;
        // The rows the rebuild made or copied into the list it built (a long kept run is
        // referred to where it is kept, not copied).
        int built = 0;
        // The characters of answers it searched for questions to take out.
        qsizetype searched = 0;
        // The characters of answers it cut into blocks.
        qsizetype cut = 0;
    };
    Changes lastChanges() const { return m_lastChanges; }
    // The chat's approval cards as the thread places them.
    AgentThreadApprovals *approvals() const;

Q_SIGNALS:
    void controllerChanged();
    void countChanged();
    void catchingUpChanged();
    // The rows were brought up to date (after any change of the list).
    void updated();

private:
    // A run of rows that is one kept list (a turn's text rows, as the turn's text was
    // last cut): a rebuild that finds the same list at the same place compares none of
    // its rows. The list is known by its first row's key and its count of changes (no
    // two lists share one), not held: a list held elsewhere is copied whole by its next
    // change.
    struct Span {
        qsizetype begin = 0;
        qsizetype size = 0;
        QString key;
        quint64 edits = 0;
        // A long run referred to, not copied into the rows built: its rows stand here (a
        // handle on the kept list), between the built rows before begin and from it on.
        // Held only from the build to its apply, so the kept list grows in place again.
        QList<Item> held;
        // A long run whose kept list let go of its rows (the rows shown hold them alone):
        // they are read, when they must be, where the run with the same rows stands now.
        bool shownOnly = false;
        bool isHeld() const { return shownOnly || !held.isEmpty(); }
        bool sameRowsAs(const Span &other) const {
            return size > 0 && size == other.size && edits == other.edits && key == other.key;
        }
    };

    void scheduleRefresh();
    // One rebuild, each answer's text cut at most stepChars further (-1: all of it).
    void rebuild(qsizetype stepChars);
    void setCatchingUp(bool value);
    // Whether a row is one of the live answer's text rows (whose entrance is the turn's).
    bool isLiveTextRow(const Item &item) const;
    // After the live answer's text changed (and nothing else).
    void scheduleTextRefresh();
    void apply(QList<Item> next);
    // Brings the live answer's text rows up to date alone; false when the list must be
    // built again instead. ended: also once the turn has ended (the rows of an answer
    // still being cut in steps).
    bool growLiveText(bool ended = false);
    // The parts of one turn.
    // textKey names the answer's text rows (by default the turn key).
    void appendTurn(QList<Item> &out, const TurnRowsInput &input, const QString &agentId, bool stopped,
                    bool canContinue, const QString &textKey = {}) const;
    void appendTurnRows(QList<Item> &out, const TurnRowsInput &input, const QString &agentId, bool stopped,
                        bool canContinue, const QString &textKey) const;
    // The rows of a turn's text blocks. A text that is the chat's live answer and only
    // grew since its rows were last made (grewFrom, its length then; -1 when unknown)
    // is searched for questions and cut into blocks only from its last block on; any
    // other text is cut whole, and a block that is the same as before keeps its row.
    // firstChanged receives the first row made again; shownEmpty whether nothing of the
    // text is shown; shown, when given, the text as shown.
    const QList<Item> &answerRows(const QString &blockKey, const QString &text, qsizetype grewFrom,
                                  const QString &entranceKey, qsizetype *firstChanged = nullptr,
                                  bool *shownEmpty = nullptr, QString *shown = nullptr) const;
    // Where a turn's text grew from since its rows were last made: their length then,
    // when the text is the controller's live answer and it was only added to since;
    // else -1.
    qsizetype grewFrom(const QString &blockKey, const QString &text) const;
    // Where the words of a growing answer's closed blocks are kept, one after another in
    // strings of kWordChunk characters that the rows' words are parts of: a string of its
    // own for each block (and each freed once the answer is whole) left the heap with a
    // block of free memory the size of the answer.
    struct WordStore {
        QString chunk;
        qsizetype used = 0;
        QString keep(QStringView words);
    };
    static constexpr qsizetype kWordChunk = 1024 * 1024;
    // The blocks of text from where scan stands; with source, each block is a part of
    // source (text being source from offset on) rather than a copy of its words; else,
    // with store, the blocks closed for good are kept there (the open last one, which
    // the next piece may make longer, is a copy).
    static QStringList cutBlocks(QStringView text, BlockScan &scan, QList<qsizetype> *starts, const QString *source,
                                 qsizetype offset, WordStore *store = nullptr);
    // A part of source's storage from from, for size characters (within its capacity).
    static QString sharedPart(const QString &source, qsizetype from, qsizetype size);
    // Makes the rows of blockKey whose words are their own (copies, or kept in the word
    // store while the text grew) parts of source instead (the text as shown, from offset
    // on, of the text cut), the rows shown with them: kShareSlice rows a turn of the event
    // loop (all of a 50 MiB answer's rows at once held the window 60 ms at its end).
    void shareRows(const QString &blockKey, const QString &cut, const QString &source, qsizetype offset) const;
    void shareSlice();
    static constexpr qsizetype kShareSlice = 32768;
    // Rows made parts of their text in one share from which the allocator is asked to give
    // back its free pages.
    static constexpr qsizetype kGiveBackRows = 65536;
    // The rows of the blocks cut last for blockKey: cut holds the blocks from from on, the
    // ones before from are those the text's growth left as they were.
    const QList<Item> &blockRows(const QString &blockKey, const QString &entranceKey, qsizetype from, QStringList &cut,
                                 qsizetype *firstChanged) const;
    // spans receives the reply's kept runs, placed within its rows.
    // The rows are added to out (spans placed within the reply's rows).
    void replyItems(const AgentChatMessage &message, qsizetype index, qsizetype count, QList<Span> *spans,
                    QList<Item> &out);
    // The hash of a stored message's words, worked out once for each text.
    size_t contentHash(const AgentChatMessage &message);
    // Puts the approval cards and server-held requests in the places the turns keep for
    // them (each card once), dropping the places that hold none; spans follow their rows.
    void placeApprovals(QList<Item> &rows, QList<Span> &spans);
    // Marks which post draft and script cards are drawn in full (the others as stubs).
    void markFullCards(QList<Item> &rows) const;

    // How old the person's last message must be before it counts as never answered.
    static constexpr qint64 kUnansweredAfterMs = 90'000;

    QPointer<SearchAgentController> m_controller;
    Timer *m_wake = nullptr;
    AgentThreadApprovals *m_approvals = nullptr;
    QList<Item> m_items;
    bool m_refreshPending = false;
    // A change other than the live text waits for the next rebuild.
    bool m_fullRefreshPending = false;
    // The live turn's answer as the rows were last built for it: where its text rows
    // stand in the list and whether they may grow alone.
    struct LiveText {
        QString blockKey;
        QString entranceKey;
        qsizetype first = -1;
        bool growable = false;
    };
    mutable LiveText m_live;
    Changes m_lastChanges;
    // The kept runs of the rows shown, and of the rows the last build made (ordered).
    QList<Span> m_spans;
    QList<Span> m_nextSpans;
    // Where appendTurnRows records the kept runs it appends (none when null).
    mutable QList<Span> *m_collect = nullptr;
    // Whether the build refers to its long kept runs instead of copying their rows (only
    // the rebuild's own build, which apply reads).
    mutable bool m_holdRuns = false;
    // The rows of a kept run from which it is referred to.
    static constexpr qsizetype kHeldRunRows = 256;
    // Rows of stored replies, by the reply's identity and the state they were built in,
    // with their kept runs.
    struct Reply {
        QList<Item> items;
        QList<Span> spans;
    };
    QHash<QString, Reply> m_replyCache;
    // The hash of each stored message's words, by message id, with the text it is of.
    struct ContentHash {
        QString text;
        size_t hash = 0;
    };
    QHash<QString, ContentHash> m_contentHashes;
    // The blocks of a turn's text as last cut. No text is kept: the controller's live
    // answer grows in place only while nothing else holds it.
    struct BlockCache {
        // How many blocks the text was cut into (the rows hold their words).
        qsizetype blockCount = 0;
        // Where the last block begins in the text cut.
        qsizetype tailStart = 0;
        // Where the text cut began in the answer, when it was the answer itself trimmed
        // (so that a longer answer goes on from it); -1 for a text of its own.
        qsizetype lead = -1;
        // A text that is not a growing answer, as last cut, with what it showed: the same
        // text again is not cut again. (The live answer is held here only once its stream
        // has ended, so that it keeps growing in place while it streams.)
        QString source;
        QString shown;
        bool shownKept = false;
        bool shownEmpty = false;
        // How much of the text as shown the blocks were cut from, and where the cut stood
        // at the start of its last line.
        qsizetype cutTo = 0;
        // Where each block begins in the text as shown (so that rows made as copies while
        // the text grew become parts of it once it is whole).
        QList<qsizetype> starts;
        BlockScan scan;
        // A text that is not a growing answer, cut so far only in part (the next steps
        // go on with it).
        QString pending;
    };
    mutable QHash<QString, BlockCache> m_blockCache;
    // The text rows of each turn as last built, with the block each row shows and the
    // entrance they were built for: an unchanged block is found by its text alone.
    struct TextRows {
        // (Each row holds its block's words, by which an unchanged block is found.)
        QList<Item> items;
        QString entranceKey;
        GrowingQuestionStrip strip;
        // The answer's length and the controller's count of rewrites when the rows were
        // last made from its live answer; liveSize is -1 when they were not.
        qsizetype liveSize = -1;
        quint64 liveRewrites = 0;
        // The list's count of changes when its items last changed (counted across all
        // the lists, so that the same count is the same rows).
        quint64 edits = 0;
        // What the keys of the rows begin with ("turn_text_<blockKey>_"), one string the
        // rows share (textKeyBase).
        Key keyBase;
        // The words of the closed blocks of the growing answer the rows were made for.
        WordStore words;
        // How many rows the list let go of because the rows shown hold them (0: the list
        // holds its rows): a long run of a text that no longer grows is held once, in the
        // rows shown, not twice (a 50 MiB answer's 339,000 rows took 22 MB in each list).
        qsizetype shownOnly = 0;
        qsizetype rowCount() const { return shownOnly > 0 ? shownOnly : items.size(); }
        // The key of the first row (the one a kept run is known by).
        QString firstKey() const { return shownOnly > 0 ? keyBase.str() + QLatin1Char('0') : items.first().key(); }
    };
    // What the keys of a turn's text rows begin with ("turn_text_<blockKey>_"; a row's key
    // goes on with its block's number).
    static const Key &textKeyBase(TextRows &kept, const QString &blockKey);
    mutable QHash<QString, TextRows> m_textRows;
    // Where the rows shown hold a kept run of blockKey's rows (-1: nowhere).
    qsizetype shownRunOf(const TextRows &kept) const;
    // Gives blockKey's kept list its rows again from the rows shown; where they no longer
    // stand there, forgets the rows and blocks of blockKey (its text is cut again).
    void takeBackRows(const QString &blockKey) const;
    // Lets the kept lists of the long runs shown of texts that no longer grow go of their
    // rows (the rows shown hold them).
    void letKeptRowsGo() const;
    // The characters searched for questions and cut into blocks since the rebuild began.
    mutable qsizetype m_searched = 0;
    mutable qsizetype m_cut = 0;
    // The characters of the live answer one rebuild on the event loop searches and cuts
    // beyond what it had (-1: all of it, for a rebuild asked for now); whether one left
    // some for the next.
    mutable qsizetype m_stepChars = -1;
    mutable bool m_more = false;
    // The live answer's rows were cut in part: the next steps go on with them alone.
    bool m_liveInPart = false;
    // The live answer's rows were cut in part, by either road (catchingUp).
    bool m_catchingUp = false;
    // The count of changes of all text rows' lists.
    mutable quint64 m_rowEdits = 0;
    // The rows whose words are still to be made parts of their text (shareRows).
    struct ShareJob {
        QString blockKey;
        QString cut;
        QString source;
        qsizetype offset = 0;
        qsizetype next = 0;
        // The rows it made parts of the text so far.
        qsizetype made = 0;
    };
    mutable QList<ShareJob> m_shareJobs;
    mutable bool m_sharePending = false;
    // Long lists of rows and block texts the list let go (the last hold on their strings),
    // freed a slice a turn of the event loop: freeing the rows of a 50 MiB answer at once,
    // here or on a worker (whose frees lock the window thread's allocations), held the
    // window for a quarter of a second.
    void dropLater(QList<Item> rows) const;
    void dropLater(QStringList texts) const;
    void dropSlice() const;
    static constexpr qsizetype kDropSlice = 8192;
    mutable QList<QList<Item>> m_dropRows;
    mutable QList<QStringList> m_dropTexts;
    mutable bool m_dropPending = false;
};

} // namespace qm

// A row moves as its bytes (its strings and map are shared handles): a list of hundreds of
// thousands of rows grows by reallocating, not by moving each row to a new block.
Q_DECLARE_TYPEINFO(qm::AgentChatThread::Item, Q_RELOCATABLE_TYPE);
// A long answer has hundreds of thousands of rows: a row stays within 48 bytes.
static_assert(sizeof(qm::AgentChatThread::Item) <= 48);
