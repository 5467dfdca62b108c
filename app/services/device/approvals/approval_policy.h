#pragma once
// The approval model: how an action the agent (or another of the person's devices)
// wants to take on this computer is described (ApprovalFacts), what travels with it
// about the turn (ApprovalRun), and the fixed policy table that turns facts into
// run, refuse or ask-first under the approval mode in force.
//
// Also here: the record of paths the agent created during the conversation, the
// probe the command and file rules look at this computer through, and the wipe
// watch that spots many single deletes adding up to emptying a personal folder.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// The class of an action, in policy-table order.
enum class ApprovalClass {
    ordinary,
    read,
    secretRead,
    createNew,
    changeInside,
    editOutside,
    removeOutside,
    install,
    installFound,
    system,
    wipe,
    purchase,
    appAction,
    forbidden,
};

// The index is the value: above `ask` refuses, below it runs.
enum class ApprovalVerdict { run = 0, ask = 1, refuse = 2 };

// What an "always" answer remembers.
enum class RememberKind { folder = 0, installs = 1 };

// The approval mode in force: ask the person first (the account calls it "careful"),
// or run automatically. Stored as "ask" / "auto".
enum class ApprovalMode { ask, automatic };

QString approvalModeName(ApprovalMode mode); // "ask", "auto"
// "auto" (trimmed, any case) gives automatic; anything else ask.
ApprovalMode approvalModeFromName(const QString &name);

// Every class, in table order.
const QList<ApprovalClass> &allApprovalClasses();
// "ordinary", "secretRead", ... (the names used in stored cards and logs).
QString approvalClassName(ApprovalClass cls);
std::optional<ApprovalClass> approvalClassFromName(const QString &name);
QString approvalVerdictName(ApprovalVerdict verdict); // "run", "ask", "refuse"
QString rememberKindName(RememberKind kind);          // "folder", "installs"
std::optional<RememberKind> rememberKindFromName(const QString &name);

// The description of one action.
struct ApprovalFacts {
    ApprovalClass approvalClass = ApprovalClass::ordinary;
    // A short capitalised sentence without a full stop ("Delete a file").
    QString what;
    // What it acts on (command text, path, tool call description); may be empty.
    QString target;
    // A lower-case fragment beginning "it …", or a finished sentence for `forbidden`.
    QString reason;
    // The folder "Always allow in this folder" would cover.
    std::optional<QString> rememberNote;
    QStringList creates;
    QStringList removes;
    // One allowed answer covers this class and folder for the rest of the turn.
    bool askOncePerRun = false;

    ApprovalFacts withTarget(const QString &newTarget) const;

    bool operator==(const ApprovalFacts &) const = default;
};

// What the gate needs to know about the turn the action comes in.
struct ApprovalRun {
    bool attended = true;
    bool tainted = false;
    QStringList personsMessages; // oldest first, latest last
    std::optional<QString> conversationId;
    std::optional<QVariantMap> requester; // the requesting device's description
    std::optional<QString> agentId;
    std::optional<QString> confirmed;     // the person's words copied into "confirmed"
    std::optional<QString> lastAgentText; // the agent's question before the latest message
    // Keys of ask-once-per-run approvals already given in this turn. Shared by every
    // tool call of the turn (the dispatcher hands the same set to each run).
    std::shared_ptr<QSet<QString>> approvedKeys;
};

// One row of the policy table.
struct ApprovalRow {
    QString number;
    QString label;
    ApprovalVerdict careful = ApprovalVerdict::ask;
    ApprovalVerdict autoMode = ApprovalVerdict::ask;    // the automatic mode
    ApprovalVerdict autoTainted = ApprovalVerdict::ask; // automatic, after outside words
    std::optional<RememberKind> remember;
};

// The "always" answers in force (from the device policy file).
struct RememberedAnswers {
    QStringList folders;
    bool installs = false;

    // True when `folder` lies within (or is) one of the remembered folders.
    bool coversFolder(const std::optional<QString> &folder) const;
};

// The policy's result.
struct ApprovalDecision {
    enum class Kind { runIt, refuseIt, askFirst };

    Kind kind = Kind::askFirst;
    QString reason;                       // refusal text, or the card's sentence
    std::optional<RememberKind> remember; // askFirst: which "always" choice the card offers
    bool outsideTextOnly = false;         // askFirst: only the outside words make it ask

    static ApprovalDecision runIt() { return {Kind::runIt, {}, std::nullopt, false}; }
    static ApprovalDecision refuseIt(const QString &reason) { return {Kind::refuseIt, reason, std::nullopt, false}; }
    static ApprovalDecision askFirst(const QString &reason, std::optional<RememberKind> remember,
                                     bool outsideTextOnly) {
        return {Kind::askFirst, reason, remember, outsideTextOnly};
    }

    bool isRun() const { return kind == Kind::runIt; }
    bool isRefuse() const { return kind == Kind::refuseIt; }
    bool isAsk() const { return kind == Kind::askFirst; }
};

// How many entries a watched folder held when the turn began, and how many would be gone.
struct WipeTally {
    int total = 0;
    int gone = 0;
    bool operator==(const WipeTally &) const = default;
};

using PathTest = std::function<bool(const QString &path)>;
using WipeTest = std::function<bool(const QStringList &deletes)>;
using WipeTallyFn = std::function<std::optional<WipeTally>(const QStringList &deletes)>;

// The view of this computer the command and file rules use.
struct PathProbe {
    QString home;
    QStringList personalFolders;
    PathTest exists;
    PathTest madeHere;
    WipeTest addsUpToWipe; // may be empty
    WipeTallyFn wipeTally; // may be empty
    QString downloads;

    // This computer's folders: home, documents, desktop, downloads and, when home is
    // known, its Pictures, Music, Videos and Movies folders (empty entries dropped).
    static PathProbe machine(WipeTest addsUpToWipe = {}, WipeTallyFn wipeTally = {});
};

class ApprovalPolicy {
public:
    // The fixed row of a class.
    static const ApprovalRow &row(ApprovalClass cls);

    // Run, refuse or ask, from the class's row under the mode and taint, letting the
    // remembered answers stand for a question where the row allows it.
    static ApprovalDecision decide(const ApprovalFacts &facts, bool attended, bool autoMode,
                                   const RememberedAnswers &remembered, bool tainted);

    // The careful-mode verdict for a device tool another device asked to use; none for
    // a tool key that is not in the table.
    static std::optional<ApprovalVerdict> askedDeviceVerdict(const QString &toolKey);

    // The paths the agent created during the current conversation (and everything in them).
    static bool madeHere(const QString &path);
    static void noteCreated(const QString &path);
    static void forgetCreated();

    // Trim; upper-case the first character; end with ".", unless it ends in ".", "!" or "?".
    static QString sentence(const QString &text);
    // Backslashes to "/", trailing "/" dropped (not below one character); lower case only for drive
    // and network-share paths (POSIX file names are case-sensitive).
    static QString normalisePath(const QString &path);
};

// Counts, over one agent turn, what is deleted directly inside each personal folder,
// together with what the current tool call and the other calls of the same model reply
// are about to delete, and says when the total would remove at least half a folder.
//
// The folders are listed on a worker thread, never on the UI thread (a folder can hold
// many thousands of entries, or sit on a slow disk): listFolders() lists them, and
// wouldWipe and tally answer from the latest listing, so that the rules can ask through
// the probe without waiting; wouldWipeNow and tallyNow list first and then answer. A
// folder without a listing since the last reset, or since a delete in it was noted,
// counts as holding no entries, like a folder that cannot be listed (which errs towards
// asking).
class WipeWatch {
public:
    using FoldersFn = std::function<QStringList()>;
    // Runs on a worker thread: it may read the disk, never the UI thread's state.
    using CountFn = std::function<int(const QString &folder)>;

    WipeWatch(FoldersFn folders, CountFn countIn);

    // Lists, on a worker thread, the watched folder the deletes touch (the one the
    // tally takes), or every watched folder when no deletes are given (for a command
    // whose targets are not known before the rules read it).
    QCoro::Task<void> listFolders(QStringList deletes = {});
    // listFolders(deletes), then wouldWipe or tally.
    QCoro::Task<bool> wouldWipeNow(QStringList deletes);
    QCoro::Task<std::optional<WipeTally>> tallyNow(QStringList deletes);

    bool wouldWipe(const QStringList &deletes) const;
    std::optional<WipeTally> tally(const QStringList &deletes) const;
    void noteDeleted(const QString &path);
    void planRound(const QStringList &deletes);
    void allowBatch(const QString &path);
    bool batchAllowed(const QString &path) const;
    void reset();

    // The key of a path and the folder of a key (empty when none).
    static QString key(const QString &path);
    static QString parentOf(const QString &key);

    // Entries directly inside `folder` (no recursion); 0 when it cannot be listed.
    static int countEntries(const QString &folder);

private:
    struct Count {
        WipeTally tally;
        int listedNow = 0; // entries the folder lists now
    };
    std::optional<Count> count(const QStringList &deletes) const;
    // The first watched folder (as the folders give it) with one of the deletes
    // directly inside.
    std::optional<QString> touchedFolder(const QStringList &deletes) const;
    std::optional<QString> watchedFolderKeyOf(const QString &key) const;

    FoldersFn m_folders;
    CountFn m_countIn;
    QHash<QString, QSet<QString>> m_deleted;
    QHash<QString, QSet<QString>> m_planned;
    QSet<QString> m_allowedBatch;
    // Entries each watched folder listed (by folder key), and the generation of what
    // was noted: a listing that began before a delete was noted is not kept.
    QHash<QString, int> m_listed;
    quint64 m_generation = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace qm
