#include "features/approvals/sheets/reviews/review_idea_sheet.h"

#include "features/approvals/sheets/sheet_route.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "services/publishing/reviews/action_required_service.h"
#include "widgets/dialogs/dialog_host.h"

#include <QRegularExpression>

#include <algorithm>

namespace qm {

namespace {

const QStringList kIdeaTextKeys{QStringLiteral("contentTitle"), QStringLiteral("hook"),
                                QStringLiteral("angle"),        QStringLiteral("script"),
                                QStringLiteral("caption"),      QStringLiteral("userNotes"),
                                QStringLiteral("lyricsSample"), QStringLiteral("musicStyle")};
const QString kIdeaHashtags = QStringLiteral("hashtags");
const QChar kIdeaSlideSeparator(0x0001);

QVariantMap ideaField(const char *key, const char *label, const char *hint = "", bool bold = false, int minLines = 1,
                      int maxLines = 2) {
    return {{QStringLiteral("key"), QString::fromLatin1(key)},
            {QStringLiteral("label"), QString::fromUtf8(label)},
            {QStringLiteral("hint"), QString::fromUtf8(hint)},
            {QStringLiteral("bold"), bold},
            {QStringLiteral("minLines"), minLines},
            {QStringLiteral("maxLines"), maxLines}};
}

QStringList ideaTexts(const QVariant &value) {
    QStringList out;
    for (const QVariant &v : listOf(value))
        if (v.typeId() == QMetaType::QString)
            out << v.toString();
    return out;
}

} // namespace

ReviewIdeaSheetModel::ReviewIdeaSheetModel(ActionRequiredItem item, IdeaSheetCallbacks actions, Saver saver,
                                           QObject *parent)
    : QObject(parent), m_item(std::move(item)), m_actions(std::move(actions)), m_saver(std::move(saver)) {
    if (!m_saver)
        m_saver = [](QString eventId, QVariantMap changes) {
            return ActionRequiredService::autosaveIdeaEdits(std::move(eventId), std::move(changes));
        };
    const QVariantMap &config = m_item.widgetConfig;
    const QString format = stringText(config.value(QStringLiteral("format"))).toLower();
    m_format = format.isEmpty() ? QStringLiteral("text") : format;

    // A: the fields from the configuration.
    for (const QString &key : kIdeaTextKeys)
        m_texts.insert(key, stringText(config.value(key)));
    m_texts.insert(kIdeaHashtags, hashtagText(ideaTexts(config.value(kIdeaHashtags))));
    const int slides = int(std::clamp<qint64>(readInt(config, "slides", 4), 2, 5));
    const QStringList scripts = ideaTexts(config.value(QStringLiteral("slideScripts")));
    for (int i = 0; i < slides; ++i)
        m_slideTexts << (i < scripts.size() ? scripts.at(i) : QString());
    m_durationSeconds = int(readInt(config, "durationSeconds", 30));
    const QStringList platforms = ideaTexts(config.value(QStringLiteral("platforms")));
    if (!platforms.isEmpty()) {
        m_platformChoices = platforms;
        for (const QString &p : platforms)
            if (!m_selected.contains(p))
                m_selected << p;
    } else {
        m_platformChoices = defaultChoicesForFormat(m_format);
        m_selected = {m_platformChoices.first()};
    }
    m_references = ideaTexts(config.value(QStringLiteral("referenceImages")));

    // B: what is stored now; the duration only as the configuration has it.
    m_lastSaved = comparisonForms();
    m_lastSaved.remove(QStringLiteral("durationSeconds"));
    if (config.contains(QStringLiteral("durationSeconds")))
        m_lastSaved.insert(QStringLiteral("durationSeconds"),
                           scalarText(config.value(QStringLiteral("durationSeconds"))));

    m_saveTimer = new Timer(this);
    connect(m_saveTimer, &Timer::timeout, this, [this] {
        spawn([](QPointer<ReviewIdeaSheetModel> self) -> QCoro::Task<void> {
            if (!self)
                co_return;
            auto saving = self->saveNow();
            co_await std::move(saving);
        }(this));
    });
    m_savedTimer = new Timer(this);
    connect(m_savedTimer, &Timer::timeout, this, [this] {
        if (shown() && m_saveState == 2)
            setSaveState(0);
    });
}

ReviewIdeaSheetModel::~ReviewIdeaSheetModel() = default;

DialogRoute *ReviewIdeaSheetModel::open(const ActionRequiredItem &item, const IdeaSheetCallbacks &actions,
                                        QQuickItem *place, Saver saver) {
    return SheetRoute::openFor(place, QString::fromLatin1(kView),
                               new ReviewIdeaSheetModel(item, actions, std::move(saver)));
}

void ReviewIdeaSheetModel::setRoute(DialogRoute *route) {
    m_route = route;
    if (route)
        connect(route, &DialogRoute::closed, this, [this] { closedByRoute(); });
}

bool ReviewIdeaSheetModel::shown() const { return m_route && m_route->isOpen(); }

QString ReviewIdeaSheetModel::layout() const {
    static const QStringList own{QStringLiteral("video"), QStringLiteral("image"), QStringLiteral("carousel"),
                                 QStringLiteral("music"), QStringLiteral("text")};
    return own.contains(m_format) ? m_format : QStringLiteral("other");
}

QString ReviewIdeaSheetModel::headerGlyph() const {
    const QString l = layout();
    if (l == QLatin1String("video"))
        return QStringLiteral("\uf03d");
    if (l == QLatin1String("carousel"))
        return QStringLiteral("\uf302");
    if (l == QLatin1String("image"))
        return QStringLiteral("\uf03e");
    if (l == QLatin1String("music"))
        return QStringLiteral("\uf001");
    return QStringLiteral("\uf044");
}

QString ReviewIdeaSheetModel::subtitle() const {
    const QString title = m_texts.value(QStringLiteral("contentTitle"));
    return title.isEmpty() ? QStringLiteral("Edit anything \u2014 it saves as you type") : title;
}

QString ReviewIdeaSheetModel::actionLabel() const {
    const QString l = layout();
    if (l == QLatin1String("video"))
        return QStringLiteral("Start storyboard");
    if (l == QLatin1String("image"))
        return QStringLiteral("Generate image");
    if (l == QLatin1String("carousel"))
        return QStringLiteral("Generate carousel");
    if (l == QLatin1String("music"))
        return QStringLiteral("Create music");
    if (l == QLatin1String("text"))
        return QStringLiteral("Draft post");
    return QStringLiteral("Generate");
}

QString ReviewIdeaSheetModel::banner() const {
    if (layout() == QLatin1String("video"))
        return QStringLiteral("This is the brief your storyboard starts from. Nothing is shot until you have laid out "
                              "the shots and said go.");
    return QStringLiteral("This is the full plan the generator follows. Nothing is made until you tap ") +
           actionLabel().toLower() + QLatin1Char('.');
}

bool ReviewIdeaSheetModel::showReferences() const {
    const QString l = layout();
    return l == QLatin1String("image") || l == QLatin1String("carousel") || l == QLatin1String("video");
}

QString ReviewIdeaSheetModel::lastError() const {
    return stringText(m_item.widgetConfig.value(QStringLiteral("lastError")));
}

QVariantList ReviewIdeaSheetModel::ideaFields() const {
    const QString l = layout();
    if (l == QLatin1String("video"))
        return {ideaField("contentTitle", "Video title", "The title viewers will see", true),
                ideaField("hook", "Hook \u2014 the first 2 seconds"),
                ideaField("angle", "What it should be about", "", false, 2, 5)};
    if (l == QLatin1String("music"))
        return {ideaField("contentTitle", "Track title", "", true),
                ideaField("angle", "What the song is about", "", false, 2, 5)};
    if (l == QLatin1String("carousel"))
        return {ideaField("hook", "Hook / cover headline", "", true),
                ideaField("angle", "What the carousel should say", "", false, 2, 5)};
    if (l == QLatin1String("text"))
        return {ideaField("hook", "Hook \u2014 the opening line", "", true),
                ideaField("angle", "The gist", "", false, 2, 5),
                ideaField("caption", "The post \u2014 ready to publish", "The actual post text, in your voice", false,
                          4, 12)};
    return {ideaField("hook", "Hook / on-image title", "", true),
            ideaField("angle", "The scene \u2014 subject, setting, mood", "", false, 3, 6)};
}

QString ReviewIdeaSheetModel::captionTitle() const {
    const QString l = layout();
    if (l == QLatin1String("music") || l == QLatin1String("text"))
        return {};
    return QStringLiteral("Caption & tags");
}

QString ReviewIdeaSheetModel::captionLabel() const {
    return layout() == QLatin1String("video") ? QStringLiteral("Description / caption")
                                              : QStringLiteral("Caption direction");
}

QString ReviewIdeaSheetModel::destinationTitle() const {
    return layout() == QLatin1String("music") ? QStringLiteral("Destination") : QStringLiteral("Post to");
}

QString ReviewIdeaSheetModel::destinationNote() const {
    if (layout() != QLatin1String("music"))
        return {};
    return QStringLiteral(
        "Saves to your Music library \u2014 you choose whether to publish it on Quillmere after you hear it.");
}

QVariantList ReviewIdeaSheetModel::platformChips() const {
    QVariantList chips;
    for (const QString &id : m_platformChoices)
        chips << QVariantMap{{QStringLiteral("id"), id},
                             {QStringLiteral("label"), platformLabel(id)},
                             {QStringLiteral("chosen"), m_selected.contains(id)}};
    return chips;
}

bool ReviewIdeaSheetModel::savePending() const { return m_saveTimer && m_saveTimer->isActive(); }

// ---- edits ----

void ReviewIdeaSheetModel::setField(const QString &key, const QString &text) {
    if ((!kIdeaTextKeys.contains(key) && key != kIdeaHashtags) || m_texts.value(key) == text)
        return;
    m_texts.insert(key, text);
    queueSave();
}

void ReviewIdeaSheetModel::setSlideText(int index, const QString &text) {
    if (index < 0 || index >= m_slideTexts.size() || m_slideTexts.at(index) == text)
        return;
    m_slideTexts[index] = text;
    queueSave();
}

void ReviewIdeaSheetModel::setSlides(int count) {
    const int n = std::clamp(count, 2, 5);
    if (n == slides())
        return;
    while (m_slideTexts.size() < n)
        m_slideTexts << QString();
    while (m_slideTexts.size() > n)
        m_slideTexts.removeLast();
    emit slidesChanged();
    queueSave();
}

void ReviewIdeaSheetModel::chooseDuration(int seconds) {
    if (seconds != m_durationSeconds) {
        m_durationSeconds = seconds;
        emit durationChanged();
    }
    queueSave();
}

void ReviewIdeaSheetModel::togglePlatform(const QString &id) {
    if (m_selected.contains(id)) {
        if (m_selected.size() > 1)
            m_selected.removeAll(id);
    } else if (m_platformChoices.contains(id)) {
        m_selected << id;
    }
    emit platformsChanged();
    queueSave();
}

void ReviewIdeaSheetModel::setReferences(const QStringList &references) {
    m_references = references;
    emit referencesChanged();
    queueSave(true);
}

// ---- saving ----

QStringList ReviewIdeaSheetModel::slideScriptValues() const {
    QStringList values;
    for (const QString &t : m_slideTexts)
        if (!t.trimmed().isEmpty())
            values << t.trimmed();
    return values;
}

QVariantMap ReviewIdeaSheetModel::comparisonForms() const {
    QVariantMap forms;
    for (const QString &key : kIdeaTextKeys)
        forms.insert(key, m_texts.value(key).trimmed());
    forms.insert(kIdeaHashtags, parseHashtags(m_texts.value(kIdeaHashtags)).join(QLatin1Char(',')));
    forms.insert(QStringLiteral("slides"), QString::number(slides()));
    forms.insert(QStringLiteral("durationSeconds"), QString::number(m_durationSeconds));
    forms.insert(QStringLiteral("slideScripts"), slideScriptValues().join(kIdeaSlideSeparator));
    QStringList sorted = m_selected;
    sorted.sort();
    forms.insert(QStringLiteral("platforms"), sorted.join(QLatin1Char(',')));
    forms.insert(QStringLiteral("referenceImages"), m_references.join(QLatin1Char(',')));
    return forms;
}

QVariantMap ReviewIdeaSheetModel::changes() const {
    const QVariantMap now = comparisonForms();
    auto differs = [&](const QString &key) { return now.value(key).toString() != m_lastSaved.value(key).toString(); };
    QVariantMap out;
    QStringList texts{QStringLiteral("contentTitle"), QStringLiteral("hook"), QStringLiteral("angle"),
                      QStringLiteral("caption"), QStringLiteral("userNotes")};
    if (m_format == QLatin1String("video"))
        texts << QStringLiteral("script");
    if (m_format == QLatin1String("music"))
        texts << QStringLiteral("lyricsSample") << QStringLiteral("musicStyle");
    for (const QString &key : texts)
        if (differs(key))
            out.insert(key, now.value(key));
    if (m_format == QLatin1String("video") && differs(QStringLiteral("durationSeconds")))
        out.insert(QStringLiteral("durationSeconds"), m_durationSeconds);
    if (m_format == QLatin1String("carousel")) {
        if (differs(QStringLiteral("slides")))
            out.insert(QStringLiteral("slides"), slides());
        if (differs(QStringLiteral("slideScripts")))
            out.insert(QStringLiteral("slideScripts"), slideScriptValues());
    }
    if (differs(kIdeaHashtags))
        out.insert(kIdeaHashtags, parseHashtags(m_texts.value(kIdeaHashtags)));
    if (!m_selected.isEmpty() && differs(QStringLiteral("platforms"))) {
        QStringList ordered;
        for (const QString &id : m_platformChoices)
            if (m_selected.contains(id))
                ordered << id;
        out.insert(QStringLiteral("platforms"), ordered);
    }
    if (differs(QStringLiteral("referenceImages")))
        out.insert(QStringLiteral("referenceImages"), m_references);
    return out;
}

void ReviewIdeaSheetModel::setSaveState(int state) {
    if (state == m_saveState)
        return;
    m_saveState = state;
    emit saveStateChanged();
}

void ReviewIdeaSheetModel::queueSave(bool atOnce) {
    m_saveTimer->stop();
    if (m_saveState != 1 && shown())
        setSaveState(1);
    if (!atOnce) {
        m_saveTimer->start(kSaveDelayMs);
        return;
    }
    spawn([](QPointer<ReviewIdeaSheetModel> self) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto saving = self->saveNow();
        co_await std::move(saving);
    }(this));
}

QCoro::Task<bool> ReviewIdeaSheetModel::saveNow() {
    QPointer<ReviewIdeaSheetModel> self(this);
    const QVariantMap forms = comparisonForms();
    const QVariantMap changed = changes();
    bool ok = true;
    if (!changed.isEmpty()) {
        auto writing = m_saver(m_item.eventId, changed);
        ok = co_await std::move(writing);
        if (!self)
            co_return ok;
        if (ok)
            m_lastSaved = forms;
    }
    if (shown()) {
        setSaveState(ok ? 2 : 0);
        m_savedTimer->start(kSavedShownMs);
    }
    co_return ok;
}

// ---- actions ----

QCoro::Task<void> ReviewIdeaSheetModel::generateTask() {
    QPointer<ReviewIdeaSheetModel> self(this);
    m_saveTimer->stop();
    auto saving = saveNow();
    const bool saved = co_await std::move(saving);
    if (!self)
        co_return;
    if (!saved) {
        // The plan the generator would follow is not the one on screen: stay and say so.
        m_generating = false;
        emit generatingChanged();
        m_saveError = QString::fromUtf8(kSaveFailed);
        emit saveErrorChanged();
        co_return;
    }
    if (!shown())
        co_return;
    const std::function<void()> onGenerate = m_actions.onGenerate;
    m_leaving = true;
    DialogHost::maybeClose(m_route);
    if (onGenerate)
        onGenerate();
}

void ReviewIdeaSheetModel::generate() {
    if (m_generating)
        return;
    m_generating = true;
    emit generatingChanged();
    if (!m_saveError.isEmpty()) {
        m_saveError.clear();
        emit saveErrorChanged();
    }
    spawn(generateTask());
}

void ReviewIdeaSheetModel::reject() {
    const std::function<void()> onReject = m_actions.onReject;
    DialogHost::maybeClose(m_route);
    if (onReject)
        onReject();
}

void ReviewIdeaSheetModel::discuss() {
    const std::function<void()> onDiscuss = m_actions.onDiscuss;
    DialogHost::maybeClose(m_route);
    if (onDiscuss)
        onDiscuss();
}

void ReviewIdeaSheetModel::close() { DialogHost::maybeClose(m_route); }

void ReviewIdeaSheetModel::closedByRoute() {
    // An edit still waiting for its moment is written now, whichever way the sheet
    // closed; the write outlives the sheet.
    if (m_leaving || !savePending())
        return;
    m_saveTimer->stop();
    const QVariantMap changed = changes();
    if (changed.isEmpty())
        return;
    spawn([](Saver saver, QString eventId, QVariantMap pending) -> QCoro::Task<void> {
        auto writing = saver(eventId, pending);
        co_await std::move(writing);
    }(m_saver, m_item.eventId, changed));
}

// ---- rules ----

QStringList ReviewIdeaSheetModel::parseHashtags(const QString &text) {
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    static const QRegularExpression leading(QStringLiteral("^#+"));
    QStringList tags;
    for (QString piece : text.split(separators)) {
        piece = piece.remove(leading).trimmed();
        if (!piece.isEmpty())
            tags << piece;
    }
    return tags;
}

QString ReviewIdeaSheetModel::hashtagText(const QStringList &tags) {
    QStringList shown;
    for (const QString &tag : tags)
        shown << (tag.startsWith(QLatin1Char('#')) ? tag : QStringLiteral("#") + tag);
    return shown.join(QLatin1Char(' '));
}

QStringList ReviewIdeaSheetModel::defaultChoicesForFormat(const QString &format) {
    if (format.toLower() == QLatin1String("music"))
        return {QStringLiteral("quillmere")};
    return {QStringLiteral("instagram"), QStringLiteral("x"), QStringLiteral("youtube"), QStringLiteral("linkedin"),
            QStringLiteral("quillmere")};
}

QString ReviewIdeaSheetModel::platformLabel(const QString &id) {
    static const QHash<QString, QString> labels{
        {QStringLiteral("instagram"), QStringLiteral("Instagram")},
        {QStringLiteral("x"), QStringLiteral("X")},
        {QStringLiteral("facebook"), QStringLiteral("Facebook")},
        {QStringLiteral("linkedin"), QStringLiteral("LinkedIn")},
        {QStringLiteral("tiktok"), QStringLiteral("TikTok")},
        {QStringLiteral("youtube"), QStringLiteral("YouTube")},
        {QStringLiteral("threads"), QStringLiteral("Threads")},
        {QStringLiteral("bluesky"), QStringLiteral("Bluesky")},
        {QStringLiteral("pinterest"), QStringLiteral("Pinterest")},
        {QStringLiteral("reddit"), QStringLiteral("Reddit")},
        {QStringLiteral("quillmere"), QStringLiteral("Quillmere")},
    };
    return labels.value(id, id);
}

} // namespace qm
