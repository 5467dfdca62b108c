#pragma once
// What one request card keeps and shows (RequestCard.qml is its view): the request its
// owner gave it, the answer on its way or given here (RequestAnswering), the form it
// is drawn in, the words of each part at the current time, and what a press does.
//
// The owner feeds it from C++: setRequest with each new state of the request (a new
// request id forgets the answer in flight, the answer given and the edited words) and
// the handlers that deliver an answer, open the request in full and open a link. The
// card itself reaches nothing: without an answer handler a press goes to
// RequestAnswers::send, which picks the request's own source.
//
// A settled request (answered here or elsewhere, lapsed, stopped) is always drawn as
// one line. While a waiting request has a lapse time the card redraws every 20 s on
// the process clock, so its "Lapses in" words and its lapse follow the time.

#include "features/requests/request_answers.h"
#include "features/requests/request_model.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

class Timer;

class RequestCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Whether the owner has given a request yet.
    Q_PROPERTY(bool hasRequest READ hasRequest NOTIFY changed)
    // The effective request at the current time (RequestModel::toMap).
    Q_PROPERTY(QVariantMap request READ requestMap NOTIFY changed)
    // The form asked for while the request is open: "full", "row" or "line".
    Q_PROPERTY(QString size READ sizeName WRITE setSizeName NOTIFY changed)
    // The form drawn: "line" for a settled request, else the size.
    Q_PROPERTY(QString form READ form NOTIFY changed)
    // The effective state by name ("waiting", "sending", "answered", ...).
    Q_PROPERTY(QString state READ stateName NOTIFY changed)
    Q_PROPERTY(bool settled READ settled NOTIFY changed)
    // An answer is on its way: every control is disabled.
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // The last delivery failed (the request shows as undelivered).
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    // Bumped on every change, for bindings that call the invokables below.
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    // Bumped only when the footer's buttons change, for bindings of footerLayout: the
    // lists below are announced only when they change, so the views made from them
    // (and the keyboard focus in them) stay while other words redraw.
    Q_PROPERTY(int buttonsRevision READ buttonsRevision NOTIFY buttonsChanged)

    // The header of the full form.
    Q_PROPERTY(QString kindLabel READ kindLabel NOTIFY changed)
    // "shield", "question", "eye" or "alert".
    Q_PROPERTY(QString kindIcon READ kindIcon NOTIFY changed)
    Q_PROPERTY(bool kindIsProblem READ kindIsProblem NOTIFY changed)
    // "Ava · 5m ago · Lapses in 2 h" at the current time.
    Q_PROPERTY(QString metaLine READ metaLine NOTIFY changed)
    // "Lapses in 5 min" at the current time; empty without a lapse time.
    Q_PROPERTY(QString lapseWords READ lapseWords NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(bool headlineFromBody READ headlineFromBody NOTIFY changed)
    Q_PROPERTY(QString reason READ reason NOTIFY changed)
    // The parts of the full form's body (live), as maps (see thingMaps in the source).
    Q_PROPERTY(QVariantList bodyThings READ bodyThings NOTIFY thingsChanged)

    // The row form: the quote under the title (empty when none is shown) and every
    // media item of the request, for the strip.
    Q_PROPERTY(QString rowQuote READ rowQuote NOTIFY changed)
    Q_PROPERTY(QVariantList mediaItems READ mediaItems NOTIFY mediaChanged)

    // The line form.
    Q_PROPERTY(QString lineText READ lineText NOTIFY changed)
    // "check" when answered, "clock" for the other settled states, else the kind icon.
    Q_PROPERTY(QString lineIcon READ lineIcon NOTIFY changed)
    // The contract word "View" of a line that still waits.
    Q_PROPERTY(QString viewWord READ viewWord CONSTANT)
    Q_PROPERTY(bool hasDetail READ hasDetail NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    Q_PROPERTY(QString answerQuote READ answerQuote NOTIFY changed)
    // The parts under an expanded settled line (not live: no media).
    Q_PROPERTY(QVariantList detailThings READ detailThings NOTIFY thingsChanged)
    // The buttons of a settled line that carry a link.
    Q_PROPERTY(QVariantList linkButtons READ linkButtons NOTIFY buttonsChanged)

    // The command's "Show all" switch.
    Q_PROPERTY(bool showAll READ showAll NOTIFY changed)

    // The footer.
    // The buttons of the form in the request's order (the row's buttons for the row
    // form), as maps with the button's fields and "kind" (its ActivityButton look),
    // "sending" and "enabled".
    Q_PROPERTY(QVariantList buttons READ buttonMaps NOTIFY buttonsChanged)
    // The undelivered answer's error; empty otherwise.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // Why it cannot be answered here; stands instead of the controls.
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    // The note under the full form's controls; empty for none.
    Q_PROPERTY(QString footerNote READ footerNote NOTIFY changed)
    // The typed answer box (full form, a typed answer, no notice).
    Q_PROPERTY(bool showTyped READ showTyped NOTIFY changed)
    Q_PROPERTY(QString typedHint READ typedHint NOTIFY changed)
    Q_PROPERTY(QString typedSendLabel READ typedSendLabel NOTIFY changed)
    Q_PROPERTY(int typedMaxLength READ typedMaxLength NOTIFY changed)
    Q_PROPERTY(QString typedText READ typedText WRITE setTypedText NOTIFY changed)
    Q_PROPERTY(bool canSendTyped READ canSendTyped NOTIFY changed)
    Q_PROPERTY(bool sendingTyped READ sendingTyped NOTIFY changed)
    // The send button's look: "secondary" beside a primary button, else "primary".
    Q_PROPERTY(QString sendKind READ sendKind NOTIFY changed)
    // The time against which ages and lapses are measured; an invalid time (the
    // default) means the current time.
    Q_PROPERTY(QDateTime now READ now WRITE setNow NOTIFY changed)

public:
    using OpenHandler = std::function<void()>;
    using LinkHandler = std::function<void(QString)>;
    using WordsHandler = std::function<void(QString)>;

    static constexpr qint64 kTickMs = 20'000;
    static constexpr qreal kRowButtonHeight = 36;
    static constexpr qreal kWideButtonHeight = 36;
    static constexpr qreal kNarrowButtonHeight = 44;
    static constexpr qreal kNarrowScreen = 600;
    static constexpr qreal kNarrowFooter = 440;

    explicit RequestCardModel(QObject *parent = nullptr);
    ~RequestCardModel() override;

    // The owner's time (invalid: none given).
    QDateTime now() const { return m_now; }
    void setNow(const QDateTime &now);
    // The owner's time, else the clock's.
    LoopTime measuredAt() const;

    // The owner's request; a new id forgets the answer state, the edited and the typed
    // words.
    void setRequest(const RequestModel &request);
    const std::optional<RequestModel> &request() const { return m_request; }
    // The request as drawn now: the answer in flight or given here, a passed lapse.
    RequestModel effective() const;

    void setSize(RequestSize size);
    RequestSize size() const { return m_size; }

    // The owner's delivery; none answers through RequestAnswers::send.
    void setAnswerHandler(RequestAnswering::AnswerHandler handler) { m_onAnswer = std::move(handler); }
    // The owner's delivery of typed text; none shows no typed box.
    void setTypedHandler(RequestAnswering::TypedHandler handler);
    void setOpenHandler(OpenHandler handler) { m_onOpen = std::move(handler); }
    void setLinkHandler(LinkHandler handler) { m_onLink = std::move(handler); }
    // Told each change of the editable words.
    void setWordsHandler(WordsHandler handler) { m_onWords = std::move(handler); }

    // Whether the lapse tick runs.
    bool ticking() const;

    bool hasRequest() const { return m_request.has_value(); }
    QVariantMap requestMap() const;
    QString sizeName() const { return requestSizeName(m_size); }
    void setSizeName(const QString &name);
    QString form() const;
    QString stateName() const;
    bool settled() const;
    bool busy() const { return m_answering.busy(); }
    bool failed() const { return m_answering.failed(); }
    int revision() const { return m_revision; }
    int buttonsRevision() const { return m_buttonsRevision; }

    QString kindLabel() const;
    QString kindIcon() const;
    bool kindIsProblem() const;
    QString metaLine() const;
    QString lapseWords() const;
    QString headline() const;
    bool headlineFromBody() const;
    QString reason() const;
    QVariantList bodyThings() const;
    QString rowQuote() const;
    QVariantList mediaItems() const;
    QString lineText() const;
    QString lineIcon() const;
    QString viewWord() const;
    bool hasDetail() const;
    bool expanded() const { return m_expanded; }
    QString answerQuote() const;
    QVariantList detailThings() const;
    QVariantList linkButtons() const;
    bool showAll() const { return m_showAll; }
    QVariantList buttonMaps() const;
    // The buttons of the form drawn, in the request's order.
    QList<RequestButton> formButtons() const;
    QString errorText() const;
    QString notice() const;
    QString footerNote() const;
    bool showTyped() const;
    QString typedHint() const;
    QString typedSendLabel() const;
    int typedMaxLength() const;
    QString typedText() const { return m_typedText; }
    void setTypedText(const QString &text);
    bool canSendTyped() const;
    bool sendingTyped() const;
    QString sendKind() const;
    // The text of the editable words at a position of the request's things (the edit
    // buffer, else the thing's own text).
    Q_INVOKABLE QString wordsAt(int index) const;

    // Presses the button at an index of `buttons`, or the button with a value.
    Q_INVOKABLE void press(int buttonIndex);
    Q_INVOKABLE void pressValue(const QString &value);
    void press(const RequestButton &button);
    // Sends the typed text (or the given text); nothing for blank text, without a typed
    // handler or while an answer travels.
    Q_INVOKABLE void sendTyped(const QString &text);
    Q_INVOKABLE void sendTypedText() { sendTyped(m_typedText); }
    // The first editable words, and the editable words at a position of the things.
    Q_INVOKABLE void setEditedWords(const QString &words);
    Q_INVOKABLE void setWordsAt(int index, const QString &words);
    // Opens the request where it can be answered in full (the row's title, a waiting
    // line); nothing without an open handler.
    Q_INVOKABLE void open();
    Q_INVOKABLE void openLink(const QString &link);
    Q_INVOKABLE void toggleShowAll();
    // A settled line opens and closes its detail (the view offers it only with detail);
    // a waiting line does nothing.
    Q_INVOKABLE void toggleExpanded();

    // The room of the card for an available height (not a number, zero or less: 800):
    // "available", "bodyMax", "tight", "mediaHeight" (the full form's grid) and
    // "detailMax" (the expanded line's box).
    Q_INVOKABLE static QVariantMap fit(qreal availableHeight);
    // How the footer's buttons stand in a width: "mode" ("none", "halves", "stack",
    // "one", "two", "row"), "buttonHeight", "main" (main buttons in the order drawn:
    // left to right, or top to bottom in a stack), "quiet", "showSend", "faceInset",
    // "controlsMax" (the widest the controls of "one" may be). `windowWidth` is the
    // window's; `metaText` and `hasFace` are the row form's.
    Q_INVOKABLE QVariantMap footerLayout(qreal width, const QString &metaText = {}, bool hasFace = false,
                                         qreal windowWidth = 1000) const;

Q_SIGNALS:
    void changed();
    void thingsChanged();
    void buttonsChanged();
    void mediaChanged();
    // An own-words button asks the typed box for the keyboard focus.
    void focusTypedRequested();

private:
    void touch();
    void restartTick();
    void onTick();
    QVariantList thingMaps(const QList<RequestThing> &things, int offset, bool live) const;
    QVariantMap buttonMap(const RequestButton &button, const RequestModel &shown) const;
    static QCoro::Task<void> deliver(QPointer<RequestCardModel> self, QCoro::Task<bool> answering);
    void delivered(bool ok);

    std::optional<RequestModel> m_request;
    QDateTime m_now;
    RequestSize m_size = RequestSize::full;
    RequestAnswering m_answering;
    RequestAnswering::AnswerHandler m_onAnswer;
    RequestAnswering::TypedHandler m_onTyped;
    OpenHandler m_onOpen;
    LinkHandler m_onLink;
    WordsHandler m_onWords;
    QHash<int, QString> m_words; // edit buffers by position in the request's things
    QString m_typedText;
    bool m_showAll = false;
    bool m_expanded = false;
    int m_revision = 0;
    int m_buttonsRevision = 0;
    QVariantList m_shownThings; // the body and detail parts last announced
    QVariantList m_shownButtons;
    QVariantList m_shownMedia;
    Timer *m_tick = nullptr;
};

} // namespace qm
