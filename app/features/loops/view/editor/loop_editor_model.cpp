#include "features/loops/view/editor/loop_editor_model.h"

#include "core/failure_words.h"
#include "features/loops/controller/loops_controller.h"
#include "features/loops/model/board/assignees.h"
#include "features/loops/model/job_facts.h"
#include "features/loops/model/time/activity_clock.h"
#include "foundation/async.h"
#include "foundation/values.h"
#include "services/storage/disk_space_watch.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QLocale>
#include <QRectF>
#include <QVariantMap>

#include <algorithm>

namespace qm {

namespace {

const QString kMe = QString::fromLatin1(Assignee::kMeId);

struct EditorChoice {
    const char *key;
    const char *label;
};

const EditorChoice kRepeats[] = {
    {"none", "Once"}, {"daily", "Daily"}, {"weekdays", "Weekdays"}, {"weekly", "Weekly"}, {"monthly", "Monthly"},
};

const char *const kWeekdayLetters[] = {"M", "T", "W", "T", "F", "S", "S"};

const char *const kQuickTimeLabels[] = {"Later today", "Tonight", "Tomorrow", "Next week", "No date"};

QLocale editorLocale() { return QLocale(QLocale::English, QLocale::UnitedStates); }

QDateTime atClock(const QDate &date, int hour, int minute) { return QDateTime(date, QTime(hour, minute)); }

} // namespace

// ---- kinds --------------------------------------------------------------------------

const QList<LoopKinds::Kind> &LoopKinds::all() {
    static const QList<Kind> kinds{
        {"body", "Body", "health, sleep, food, movement"}, {"create", "Make", "making something"},
        {"ship", "Work", "work, money, finishing"},        {"connect", "People", "people, bonding"},
        {"voice", "Say", "expressing, sharing"},           {"reflect", "Think", "seeing it clearly"},
        {"rest", "Rest", "relaxing, inner work"},
    };
    return kinds;
}

QString LoopKinds::label(const QString &key) {
    for (const Kind &kind : all())
        if (key == QLatin1String(kind.key))
            return QString::fromLatin1(kind.label);
    return QStringLiteral("Think");
}

// ---- opening ------------------------------------------------------------------------

LoopEditorModel::LoopEditorModel(QObject *parent) : QObject(parent) {
    m_directoryWatch =
        connect(&AssigneeDirectory::to(), &AssigneeDirectory::changed, this, &LoopEditorModel::stateChanged);
    if (QInputMethod *input = QGuiApplication::inputMethod()) {
        connect(input, &QInputMethod::visibleChanged, this, &LoopEditorModel::keyboardChanged);
        connect(input, &QInputMethod::keyboardRectangleChanged, this, &LoopEditorModel::keyboardChanged);
    }
}

qreal LoopEditorModel::keyboardHeight() const {
    const QInputMethod *input = QGuiApplication::inputMethod();
    return input && input->isVisible() ? input->keyboardRectangle().height() : 0;
}

LoopEditorModel::~LoopEditorModel() {
    m_open = false;
    disconnect(m_directoryWatch);
}

QObject *LoopEditorModel::controller() const { return m_controller.data(); }

void LoopEditorModel::setController(QObject *controller) {
    LoopsController *typed = qobject_cast<LoopsController *>(controller);
    if (typed == m_controller)
        return;
    m_controller = typed;
    fill();
}

void LoopEditorModel::setCardId(const QString &cardId) {
    if (cardId == m_cardId)
        return;
    m_cardId = cardId;
    fill();
}

void LoopEditorModel::fill() {
    ++m_opening;
    m_card.reset();
    if (m_controller && !m_cardId.isEmpty()) {
        for (const Loop &held : m_controller->cards())
            if (held.id == m_cardId) {
                m_card = held;
                break;
            }
    }
    m_title.clear();
    m_detail.clear();
    m_kind = QStringLiteral("reflect");
    m_due.reset();
    m_hasTime = false;
    m_repeat = QStringLiteral("none");
    m_weekdays.clear();
    m_assignee.clear();
    m_avatars.clear();
    m_saving = false;
    m_dropping = false;
    m_error.clear();
    if (m_card) {
        const Loop &card = *m_card;
        m_title = card.text;
        m_detail = card.note;
        m_kind = card.kind;
        if (card.dueAt)
            m_due = card.dueAt->toLocalTime();
        m_hasTime = card.hasTime;
        m_repeat = card.repeatFreq;
        m_weekdays = card.repeatWeekdays;
        m_assignee = card.assignee.trimmed();
        const QVariantList avatars = readList(card.displayContext(), QStringLiteral("avatars"));
        for (const QVariant &entry : avatars) {
            if (!isMap(entry))
                continue;
            const QString id = scalarText(mapOf(entry).value(QStringLiteral("id"))).trimmed();
            if (id.isEmpty())
                continue;
            const QString canonical = AssigneeDirectory::to().canonicalId(id);
            if (!m_avatars.contains(canonical))
                m_avatars << canonical;
        }
    }
    Q_EMIT openedChanged();
    Q_EMIT stateChanged();
}

// ---- the fields ---------------------------------------------------------------------

void LoopEditorModel::setTitle(const QString &title) {
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT stateChanged();
}

void LoopEditorModel::setDetail(const QString &detail) {
    if (detail == m_detail)
        return;
    m_detail = detail;
    Q_EMIT stateChanged();
}

void LoopEditorModel::setError(const QString &error) {
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT stateChanged();
}

QDateTime LoopEditorModel::nowLocal() { return ActivityClock::now().toLocalTime(); }

// ---- when ---------------------------------------------------------------------------

QList<std::optional<QDateTime>> LoopEditorModel::quickTimeValues(const QDateTime &now) {
    const QDate today = now.date();
    // "Later today" stays today: two hours on from 17:00, at most 23:30, and at least a
    // quarter of an hour ahead (on five minutes) until 23:59.
    QDateTime laterToday =
        now.time().hour() >= 17 ? atClock(today, now.time().hour(), 0).addSecs(2 * 3600) : atClock(today, 18, 0);
    laterToday = std::min(laterToday, atClock(today, 23, 30));
    const QDateTime soonest = now.addSecs(15 * 60);
    if (laterToday < soonest) {
        const int minutes = soonest.time().hour() * 60 + soonest.time().minute();
        const int rounded = (minutes + 4) / 5 * 5;
        const QDateTime onFive = soonest.date() == today && rounded < 24 * 60
                                     ? atClock(today, rounded / 60, rounded % 60)
                                     : atClock(today, 23, 59);
        laterToday = std::min(onFive, atClock(today, 23, 59));
    }
    // "Tonight" once 21:00 has passed is "Later today", never a time already gone.
    const QDateTime nine = atClock(today, 21, 0);
    const QDateTime tonight = nine > now ? nine : laterToday;
    return {laterToday, tonight, atClock(today.addDays(1), 9, 0), atClock(today.addDays(7), 9, 0), std::nullopt};
}

QVariantList LoopEditorModel::quickTimes() const {
    const QList<std::optional<QDateTime>> values = quickTimeValues(nowLocal());
    QVariantList out;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const std::optional<QDateTime> &value = values.at(i);
        bool selected = false;
        if (!value)
            selected = !m_due;
        else if (m_due)
            selected = std::abs(m_due->secsTo(*value)) < 60;
        out << QVariantMap{{QStringLiteral("label"), QString::fromLatin1(kQuickTimeLabels[i])},
                           {QStringLiteral("selected"), selected}};
    }
    return out;
}

void LoopEditorModel::chooseQuickTime(int index) {
    const QList<std::optional<QDateTime>> values = quickTimeValues(nowLocal());
    if (index < 0 || index >= values.size())
        return;
    m_due = values.at(index);
    m_hasTime = m_due.has_value();
    Q_EMIT stateChanged();
}

QString LoopEditorModel::dateLabel() const {
    if (!m_due)
        return QStringLiteral("Pick a date");
    return editorLocale().toString(m_due->date(), QStringLiteral("ddd d MMM yyyy"));
}

QString LoopEditorModel::timeLabel() const {
    if (!m_due || !m_hasTime)
        return QStringLiteral("Add a time");
    return editorLocale().toString(m_due->time(), QStringLiteral("h:mm AP"));
}

QDate LoopEditorModel::pickerStart() const { return m_due ? m_due->date() : nowLocal().date(); }

int LoopEditorModel::firstPickerMonth() const { return (nowLocal().date().year() - 1) * 12; }

int LoopEditorModel::lastPickerMonth() const { return (nowLocal().date().year() + 5) * 12; }

bool LoopEditorModel::datePickable(int year, int month, int day) const {
    const QDate date(year, month, day);
    const int thisYear = nowLocal().date().year();
    return date.isValid() && date >= QDate(thisYear - 1, 1, 1) && date <= QDate(thisYear + 5, 1, 1);
}

void LoopEditorModel::pickDate(int year, int month, int day) {
    const QDate date(year, month, day);
    if (!date.isValid())
        return;
    const QTime clock = m_due && m_hasTime ? QTime(m_due->time().hour(), m_due->time().minute()) : QTime(9, 0);
    m_due = QDateTime(date, clock);
    Q_EMIT stateChanged();
}

int LoopEditorModel::pickerHour12() const {
    const int hour = m_due && m_hasTime ? m_due->time().hour() : 9;
    return hour % 12 == 0 ? 12 : hour % 12;
}

int LoopEditorModel::pickerMinute() const { return m_due && m_hasTime ? m_due->time().minute() : 0; }

bool LoopEditorModel::pickerPm() const { return m_due && m_hasTime && m_due->time().hour() >= 12; }

void LoopEditorModel::pickTime(int hour12, int minute, bool pm) {
    if (hour12 < 1 || hour12 > 12 || minute < 0 || minute > 59)
        return;
    const int hour = hour12 % 12 + (pm ? 12 : 0);
    const QDate date = m_due ? m_due->date() : nowLocal().date();
    m_due = atClock(date, hour, minute);
    m_hasTime = true;
    Q_EMIT stateChanged();
}

// ---- repeat -------------------------------------------------------------------------

QVariantList LoopEditorModel::repeatChips() const {
    QVariantList out;
    for (const EditorChoice &choice : kRepeats)
        out << QVariantMap{{QStringLiteral("key"), QString::fromLatin1(choice.key)},
                           {QStringLiteral("label"), QString::fromLatin1(choice.label)},
                           {QStringLiteral("selected"), m_repeat == QLatin1String(choice.key)}};
    return out;
}

QVariantList LoopEditorModel::weekdayCells() const {
    QVariantList out;
    for (int day = 0; day < 7; ++day)
        out << QVariantMap{{QStringLiteral("day"), day},
                           {QStringLiteral("letter"), QString::fromLatin1(kWeekdayLetters[day])},
                           {QStringLiteral("selected"), m_weekdays.contains(day)}};
    return out;
}

void LoopEditorModel::chooseRepeat(const QString &repeat) {
    m_repeat = repeat;
    if (repeat != QLatin1String("none") && !m_due) {
        m_due = atClock(nowLocal().date(), 9, 0);
        m_hasTime = true;
    }
    if (repeat == QLatin1String("weekly") && m_weekdays.isEmpty() && m_due)
        m_weekdays = {m_due->date().dayOfWeek() - 1};
    Q_EMIT stateChanged();
}

void LoopEditorModel::toggleWeekday(int day) {
    if (day < 0 || day > 6)
        return;
    if (m_weekdays.contains(day))
        m_weekdays.removeAll(day);
    else
        m_weekdays << day;
    std::sort(m_weekdays.begin(), m_weekdays.end());
    Q_EMIT stateChanged();
}

// ---- kind ---------------------------------------------------------------------------

QVariantList LoopEditorModel::kindChips() const {
    QVariantList out;
    for (const LoopKinds::Kind &kind : LoopKinds::all())
        out << QVariantMap{{QStringLiteral("key"), QString::fromLatin1(kind.key)},
                           {QStringLiteral("label"), QString::fromLatin1(kind.label)},
                           {QStringLiteral("tooltip"), QString::fromLatin1(kind.tooltip)},
                           {QStringLiteral("selected"), m_kind == QLatin1String(kind.key)}};
    return out;
}

void LoopEditorModel::chooseKind(const QString &kind) {
    if (kind == m_kind)
        return;
    m_kind = kind;
    Q_EMIT stateChanged();
}

// ---- assignee and avatars -----------------------------------------------------------

QString LoopEditorModel::assignee() const { return m_assignee.isEmpty() ? kMe : m_assignee; }

QVariantList LoopEditorModel::assigneeEntries() const {
    const QList<Assignee> everyone = AssigneeDirectory::to().everyone();
    QVariantList out;
    const bool known =
        std::any_of(everyone.cbegin(), everyone.cend(), [&](const Assignee &who) { return who.id == m_assignee; });
    if (!m_assignee.isEmpty() && !known)
        out << QVariantMap{{QStringLiteral("value"), m_assignee},
                           {QStringLiteral("label"), QStringLiteral("Current assignee")}};
    for (const Assignee &who : everyone) {
        if (who.kind == AssigneeKind::avatar && who.id != m_assignee)
            continue;
        out << QVariantMap{{QStringLiteral("value"), who.id}, {QStringLiteral("label"), who.name}};
    }
    return out;
}

QStringList LoopEditorModel::assigneeLabels() const {
    QStringList out;
    for (const QVariant &entry : assigneeEntries())
        out << entry.toMap().value(QStringLiteral("label")).toString();
    return out;
}

void LoopEditorModel::chooseAssigneeAt(int index) {
    const QVariantList entries = assigneeEntries();
    if (index < 0 || index >= entries.size())
        return;
    chooseAssignee(entries.at(index).toMap().value(QStringLiteral("value")).toString());
}

int LoopEditorModel::assigneeIndex() const {
    const QVariantList entries = assigneeEntries();
    const QString value = assignee();
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entries.at(i).toMap().value(QStringLiteral("value")).toString() == value)
            return static_cast<int>(i);
    return -1;
}

void LoopEditorModel::chooseAssignee(const QString &value) {
    if (busy())
        return;
    const QString chosen = value == kMe ? QString() : value;
    if (chosen == m_assignee)
        return;
    m_assignee = chosen;
    Q_EMIT stateChanged();
}

QStringList LoopEditorModel::jobFacts() const { return m_card ? JobFacts::linesOf(*m_card) : QStringList(); }

QVariantList LoopEditorModel::avatarChips() const {
    QVariantList out;
    for (const Assignee &avatar : AssigneeDirectory::to().avatars())
        out << QVariantMap{{QStringLiteral("id"), avatar.id},
                           {QStringLiteral("name"), avatar.name},
                           {QStringLiteral("selected"), m_avatars.contains(avatar.id)}};
    return out;
}

void LoopEditorModel::toggleAvatar(const QString &avatarId) {
    if (busy() || avatarId.isEmpty())
        return;
    if (m_avatars.contains(avatarId))
        m_avatars.removeAll(avatarId);
    else
        m_avatars << avatarId;
    Q_EMIT stateChanged();
}

// ---- the status strip and the provenance line ---------------------------------------

QString LoopEditorModel::statusLine() const {
    if (!m_card)
        return {};
    const Loop &card = *m_card;
    if (card.runNeedsInput()) {
        const QString needs = card.runNeeds();
        return needs.isEmpty() ? QStringLiteral("Waiting for you") : needs;
    }
    const QString status = card.runStatus();
    if (status == QLatin1String("failed")) {
        const QString error = card.runError();
        return error.isEmpty() ? QStringLiteral("This run failed") : error;
    }
    if (status == QLatin1String("running"))
        return QStringLiteral("Working on this now");
    if (status == QLatin1String("queued"))
        return QStringLiteral("Queued — it runs on your desktop");
    return {};
}

QString LoopEditorModel::statusIcon() const {
    if (!m_card)
        return {};
    if (m_card->runStatus() == QLatin1String("failed"))
        return QStringLiteral("\uf06a"); // circle-exclamation
    if (m_card->runNeedsInput())
        return QStringLiteral("\uf256"); // hand
    if (m_card->runStatus() == QLatin1String("running"))
        return QStringLiteral("\uf021"); // arrows-rotate
    return QStringLiteral("\uf017");     // clock
}

QString LoopEditorModel::statusTone() const {
    if (!m_card)
        return {};
    if (m_card->runStatus() == QLatin1String("failed"))
        return QStringLiteral("failed");
    if (m_card->runNeedsInput())
        return QStringLiteral("needs");
    return QStringLiteral("accent");
}

QString LoopEditorModel::provenance() const {
    if (!m_card)
        return {};
    QString phrase;
    if (m_card->origin == QLatin1String("chat"))
        phrase = QStringLiteral("from a conversation");
    else if (m_card->origin == QLatin1String("journal"))
        phrase = QStringLiteral("from your journal");
    else if (m_card->origin == QLatin1String("nightly"))
        phrase = QStringLiteral("from last night's review");
    else
        return {};
    return (m_card->isProposed() ? QStringLiteral("Suggested") : QStringLiteral("Added")) +
           QStringLiteral(" by your companion, ") + phrase;
}

// ---- saving and dropping ------------------------------------------------------------

QString LoopEditorModel::primaryLabel() const {
    if (m_saving)
        return QStringLiteral("Saving…");
    return editMode() ? QStringLiteral("Save") : QStringLiteral("Add");
}

namespace {

QCoro::Task<void> editorSave(QPointer<LoopEditorModel> model, int opening, QPointer<LoopsController> controller,
                             std::optional<Loop> opened, QString assignee, std::optional<LoopTime> due, bool hasTime,
                             QString title, QString detail, QString kind, QString repeat, QList<qint64> weekdays,
                             QVariantMap context) {
    QString failure;
    try {
        if (!controller)
            throw std::runtime_error("The activity page is gone. Close this and try again.");
        if (opened) {
            auto editing =
                controller->edit(*opened, assignee, context, due, hasTime, kind, detail, repeat, weekdays, title);
            co_await std::move(editing);
        } else {
            LoopsController::CreateOptions options;
            options.kind = kind;
            options.note = detail;
            options.repeatFreq = repeat;
            options.repeatWeekdays = weekdays;
            options.cardContext = context;
            auto creating = controller->create(assignee, due, hasTime, title, options);
            co_await std::move(creating);
        }
    } catch (const LoopStateError &refusal) {
        failure = refusal.text();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what()).trimmed().isEmpty() ? QString() : FailureWords::reasonOf(error);
        if (failure.isEmpty())
            failure = QStringLiteral("Could not save this card. Try again.");
    }
    if (!model || !model->isOpen() || model->opening() != opening)
        co_return;
    model->finishSave(failure);
}

} // namespace

void LoopEditorModel::save() {
    const QString title = m_title.trimmed();
    if (title.isEmpty() || busy())
        return;
    if (title.size() > kTitleLimit) {
        setError(QStringLiteral("Titles hold up to 280 characters (") + QString::number(title.size()) +
                 QStringLiteral(" now) — keep a short title and put the rest in the detail."));
        return;
    }
    if (m_detail.size() > kDetailLimit) {
        setError(QStringLiteral("The detail holds up to 2,000 characters (") + QString::number(m_detail.size()) +
                 QStringLiteral(" now)."));
        return;
    }
    m_saving = true;
    m_error.clear();
    Q_EMIT stateChanged();
    QVariantMap context = m_card ? m_card->context : QVariantMap();
    QVariantList avatars;
    for (const QString &id : m_avatars)
        avatars << QVariantMap{{QStringLiteral("id"), id}};
    context.insert(QStringLiteral("avatars"), avatars);
    std::optional<LoopTime> due;
    if (m_due)
        due = LoopTime::fromDateTime(*m_due);
    spawn(editorSave(this, m_opening, m_controller, m_card, m_assignee, due, m_hasTime, title, m_detail, m_kind,
                     m_repeat, m_weekdays, context));
}

void LoopEditorModel::finishSave(const QString &failure) {
    m_saving = false;
    // A save the disk refused went through: the window looks at the disk again, so that
    // the rest of what it kept is written too.
    if (failure.isEmpty() && DiskSpaceWatch::saysDiskFull(m_error))
        DiskSpaceWatch::instance().noteSavedAgain();
    // A full disk in the person's words, not the store's.
    m_error = DiskSpaceWatch::saysDiskFull(failure)
                  ? DiskSpaceWatch::notSavedText(failure) + QStringLiteral(". Make room and save again.")
                  : failure;
    if (DiskSpaceWatch::saysDiskFull(failure))
        DiskSpaceWatch::instance().noteRefusedWrite();
    Q_EMIT stateChanged();
    if (failure.isEmpty())
        Q_EMIT closeRequested();
}

namespace {

QCoro::Task<void> editorDrop(QPointer<LoopEditorModel> model, int opening, QPointer<LoopsController> controller,
                             Loop card) {
    QString failure;
    try {
        if (!controller)
            throw std::runtime_error("The activity page is gone. Close this and try again.");
        auto dropping = controller->drop(card);
        co_await std::move(dropping);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what()).trimmed().isEmpty() ? QString() : FailureWords::reasonOf(error);
        if (failure.isEmpty())
            failure = QStringLiteral("Could not drop this card. Try again.");
    }
    if (!model || !model->isOpen() || model->opening() != opening)
        co_return;
    model->finishDrop(failure);
}

} // namespace

void LoopEditorModel::dropCard() {
    if (!m_card || busy())
        return;
    m_dropping = true;
    m_error.clear();
    Q_EMIT stateChanged();
    spawn(editorDrop(this, m_opening, m_controller, *m_card));
}

void LoopEditorModel::finishDrop(const QString &failure) {
    m_dropping = false;
    m_error = failure;
    Q_EMIT stateChanged();
    if (failure.isEmpty())
        Q_EMIT closeRequested();
}

void LoopEditorModel::reopen() {
    m_open = true;
    fill();
}

void LoopEditorModel::dismiss() { m_open = false; }

} // namespace qm
