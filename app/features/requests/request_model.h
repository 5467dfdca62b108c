#pragma once
// Everything that waits on the person (a card run's question or approval, a gate in a
// chat turn, an ask raised on this computer, an approval the backend holds, a standing
// permission, a change to ads, an action-required event) as one value: what is asked,
// where it stands, its body, the answers offered and where the answer goes. One request
// card shows it in any of its three sizes; one dispatcher delivers its answer.
//
// The value and the lines derived from it (headline, meta line, settled line, row quote,
// row buttons, command view, the fit of the body) are pure: no input or output, the same
// result for the same arguments and activity table. Words and limits come from the
// activity table (ActivityContract). Lengths a person reads are counted in code points.

#include "features/loops/model/loop.h"
#include "features/loops/model/time/loop_time.h"
#include "services/agent/contract/contract_tables.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <variant>

namespace qm {

// What is asked.
enum class RequestKind { approval, question, review, problem };

// Where a request stands. `answered`, `elsewhere`, `lapsed` and `stopped` are settled.
enum class RequestState {
    waiting,     // open; the person can answer
    sending,     // an answer is on its way
    answered,    // answered here
    elsewhere,   // answered or closed on another device or by someone else
    lapsed,      // its time to answer passed
    undelivered, // the last answer did not go through; it can be answered again
    stopped,     // the work that asked was stopped
};

// How much of the card is shown.
enum class RequestSize { full, row, line };

enum class RequestButtonRole {
    primary, // the main answer
    decline, // the answer that says no
    option,  // one answer among several
    quiet,   // a secondary choice apart from the main answers; never on a row
};

// Where the answer goes.
enum class RequestSource {
    event,  // an action-required event
    device, // an action on this computer waiting for allow or deny
    run,    // the run of an activity card
    gate,   // a gate in a chat turn
    other,  // nothing to deliver to: the card's owner handles the press
};

QString requestKindName(RequestKind kind);
QString requestStateName(RequestState state);
QString requestSizeName(RequestSize size);
QString requestButtonRoleName(RequestButtonRole role);
QString requestSourceName(RequestSource source);

// The activity table's label of the kind ("Needs your OK", "Has a question", "Ready to
// review", "Could not finish").
QString requestKindLabel(RequestKind kind);
// What a card's run waits for: a problem, an approval, something to review or a question.
RequestKind requestKindOf(const Loop &card);

struct RequestButton {
    QString value; // what is sent: "once", "no", "approve", "allow", "open", "open-work", "rating:4"...
    QString label;
    RequestButtonRole role = RequestButtonRole::option;
    std::optional<QString> link; // the address a quiet "open-work" button opens
    bool disabled = false;
    // The option says the person will type their own words: pressing it moves to the
    // typed answer instead of sending.
    bool ownWords = false;

    QVariantMap toMap() const;
    bool operator==(const RequestButton &) const = default;
};

// The typed answer the person may give besides the buttons.
struct RequestTyped {
    QString hint;      // shown in the empty box
    QString sendLabel; // its send control
    int maxLength = 0; // 0: no limit given

    QVariantMap toMap() const;
    bool operator==(const RequestTyped &) const = default;
};

// One picture or video under review, always in the application's own storage.
struct ReviewMediaItem {
    QString kind;   // "image" or "video"
    QString url;    // trimmed
    QString label;  // cleaned short label, possibly empty
    QString poster; // a video's still picture in own storage; else empty

    // "ReviewMediaItem(video, Clip)".
    QString toString() const;
    QVariantMap toMap() const;
    bool operator==(const ReviewMediaItem &) const = default;
};

// The parts of a request's body. Every part has a text (a media part's is empty).
struct RequestText {
    QString text;
    bool mono = false; // a boxed block in a fixed-width face
    bool operator==(const RequestText &) const = default;
};

struct RequestNote {
    QString text; // a small secondary line
    bool operator==(const RequestNote &) const = default;
};

struct RequestPlace {
    QString text; // a web site, or a place on this computer
    bool onThisComputer = false;
    bool operator==(const RequestPlace &) const = default;
};

struct RequestCommand {
    QString text; // shown through RequestModel::commandView
    bool operator==(const RequestCommand &) const = default;
};

struct RequestMedia {
    QList<ReviewMediaItem> items;
    QString text; // always empty
    bool operator==(const RequestMedia &) const = default;
};

// Words the person may edit before answering (or only read).
struct RequestWords {
    QString text;
    QString label; // names the field
    QString lead;  // a line above it
    QString note;  // a line under it
    int maxLength = 0;
    bool mono = false;
    int minLines = 0;
    bool readOnly = false;
    bool operator==(const RequestWords &) const = default;
};

using RequestThing = std::variant<RequestText, RequestNote, RequestPlace, RequestCommand, RequestMedia, RequestWords>;

// The text of any part.
QString requestThingText(const RequestThing &thing);
// The part as a map for the card's view: "type" ("text", "note", "place", "command",
// "media", "words") and the part's fields; a media part's "items" as maps.
QVariantMap requestThingMap(const RequestThing &thing);

// The room the body may take in a card of a given height.
struct RequestFit {
    double available = 0; // the height the card may use
    double bodyMax = 0;   // the most the body may take
    bool tight = false;   // too little room for the usual layout
    bool operator==(const RequestFit &) const = default;
};

// A command as the card shows it.
struct CommandView {
    QStringList lines;   // the lines shown
    bool isLong = false; // more lines than the preview limit
    QString toggleLabel; // "Show all (7 lines)" / "Show less"; empty when not long
    bool operator==(const CommandView &) const = default;
};

// An answer as a settled request shows it: whole up to 32 characters, else its first
// 32, end trimmed, and "…".
QString requestAnswerWords(const QString &answer);

// The fields RequestModel::copyWith may replace; a field left out keeps its value.
struct RequestChange {
    std::optional<RequestState> state;
    std::optional<QString> title;
    std::optional<LoopTime> askedAt;
    std::optional<QList<RequestThing>> things;
    std::optional<QList<RequestButton>> buttons;
    std::optional<RequestTyped> typed;
    std::optional<QString> answer;
    std::optional<LoopTime> answeredAt;
    std::optional<QString> sending;
};

struct RequestModel {
    // The key among its siblings: a card id, an event id, "<card id>:<question id>" of
    // a gate in a run, a computer ask's id, or a fixed word such as "sign_in_again".
    QString id;
    RequestKind kind = RequestKind::question;
    RequestState state = RequestState::waiting;
    QString title;                    // the question, as the person reads it
    QString asker;                    // an agent's or avatar's name; may be empty
    std::optional<LoopTime> askedAt;  //
    std::optional<LoopTime> lapsesAt; // none: it does not lapse
    QString reason;                   // one line on why or about what it is asked
    QList<RequestThing> things;       // the body, in order
    QList<RequestButton> buttons;     // the answers offered, in order
    std::optional<RequestTyped> typed;
    QString answer; // a button's label or the words typed
    std::optional<LoopTime> answeredAt;
    QString answerQuote; // the typed answer in curly quotes, under a settled request
    QString error;       // why the last answer was not delivered
    QString notice;      // stands in place of the controls when it cannot be answered here
    QString sending;     // the value of the answer on its way
    // The line under the controls: none lets the card choose, empty shows no line.
    std::optional<QString> holdNote;
    RequestSource source = RequestSource::other;
    QString targetId; // a run's card id, a computer ask's approval id, a gate's approval/activity/event id
    QString eventId;  // the action-required event the answer goes through
    QString conversationId;
    QString questionId; // the run's question

    RequestModel copyWith(const RequestChange &change) const;
    bool settled() const;

    // The card's title line: the first text of the body when the title is only the
    // kind's label.
    QString headline() const;
    bool headlineFromBody() const;
    // The body without the part lifted into the headline.
    QList<RequestThing> bodyThings() const;
    // A title over 140 characters or with a line break moves into the body.
    RequestModel fitTitle() const;

    // "Ava · 5m ago · Lapses in 2 h", without the empty parts.
    QString metaLine(const LoopTime &now) const;
    // The one line of a settled request: "Run this command: You said Run it".
    QString settledLine() const;
    // The label of the button carrying the value; else the value, cut at 32 characters.
    QString answeredLabel(const QString &value) const;
    // The buttons of a row: never a quiet one, and at most the table's row limit.
    QList<RequestButton> rowButtons() const;
    // The first non-empty line of the body, else the reason.
    QString rowQuote() const;

    static RequestFit fitBody(double availableHeight);
    static double bodyMaxPaneShare();
    // "just now", "5m ago", "3h ago", "2d ago", "1w ago".
    static QString requestAgo(const LoopTime &askedAt, const LoopTime &now);
    // "Lapses in 5 min", "Lapses in 2 h", "Lapses in 3 days"; empty when it does not
    // lapse or has lapsed.
    static QString lapsesIn(const std::optional<LoopTime> &lapsesAt, const LoopTime &now);
    static bool hasLapsed(const std::optional<LoopTime> &lapsesAt, const LoopTime &now);
    static QString stoppedWord();
    // A yes button (primary) and a no button (decline), in this order.
    static QList<RequestButton> yesNo(const CardWords &words, const QString &noValue, const QString &yesValue);
    static CommandView commandView(const QString &command, bool showAll);
    static int commandPreviewLines();

    // The request for the card's view: every field by name (enums by name, times in the
    // card time form or empty, parts by requestThingMap, buttons by toMap) and
    // "settled", "headline", "headlineFromBody", "bodyThings", "rowButtons", "rowQuote",
    // "settledLine" and "metaLine" at `now`.
    QVariantMap toMap(const LoopTime &now) const;

    bool operator==(const RequestModel &) const = default;
};

} // namespace qm
