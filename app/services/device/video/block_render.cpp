#include "services/device/video/block_render.h"

#include "foundation/values.h"
#include "services/shell/child_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace qm {

namespace {

QString secondsText(double seconds) {
    if (seconds == std::floor(seconds) && std::abs(seconds) < 1e15)
        return QString::number(static_cast<qint64>(seconds));
    return QString::number(seconds, 'g', 15);
}

const QRegularExpression &bodyEnd() {
    static const QRegularExpression end(QStringLiteral("</body>"), QRegularExpression::CaseInsensitiveOption);
    return end;
}

QString kindOf(const QVariantMap &declarations, const QString &name) {
    const QVariant declaration = declarations.value(name);
    if (!isMap(declaration))
        return {};
    const QVariantMap map = declaration.toMap();
    if (!map.contains(QStringLiteral("kind")))
        return {};
    return textForm(map.value(QStringLiteral("kind")));
}

bool isMediaKind(const QString &kind) { return kind == QLatin1String("image") || kind == QLatin1String("video"); }

// Runs in the page: fills media slots through their source elements, sets colour
// properties and plain text, hides the unfilled slots. Any error is swallowed.
const char *const kSlotScript =
    "function q(s){try{return document.querySelector(s);}catch(e){return null;}}"
    "function decl(n){var d=Object.prototype.hasOwnProperty.call(S,n)?S[n]:null;"
    "return d&&typeof d==='object'?d:null;}"
    "var srcs=document.querySelectorAll('source[data-qm-slot]');"
    "MK.forEach(function(n){var d=decl(n);if(!d||d.sel==null)return;var v='';"
    "for(var i=0;i<srcs.length;i++){if(srcs[i].getAttribute('data-qm-slot')===n){"
    "v=srcs[i].getAttribute('src')||'';break;}}"
    "if(!v)return;var el=q(String(d.sel));if(!el)return;"
    "var t=/^(IMG|VIDEO|AUDIO)$/.test(el.tagName)?el:el.querySelector('img,video,audio');"
    "if(t){t.removeAttribute('srcset');t.setAttribute('src',v);"
    "if(t.tagName!=='IMG'){if(!t.id)t.id='qm-slot-'+n.replace(/[^A-Za-z0-9_-]/g,'-');"
    "if(!t.hasAttribute('data-start'))t.setAttribute('data-start','0');"
    "t.muted=true;t.setAttribute('playsinline','');}}"
    "else{el.style.backgroundImage='url('+JSON.stringify(v)+')';"
    "el.style.backgroundSize='cover';el.style.backgroundPosition='center';}});"
    "Object.keys(V).forEach(function(n){var d=decl(n);if(!d)return;var v=String(V[n]);"
    "if(d.kind==='color'){document.documentElement.style.setProperty(d['var']?String(d['var']):'--'+n,v);}"
    "else if(d.sel!=null){var el=q(String(d.sel));if(el)el.textContent=v;}});"
    "HIDE.forEach(function(s){var el=q(s);if(el)el.style.display='none';});";

} // namespace

std::optional<double> BlockRender::durationArg(const QVariant &value) {
    double seconds = 0;
    if (isNumber(value)) {
        seconds = value.toDouble();
    } else {
        bool ok = false;
        seconds = textForm(value).trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (!std::isfinite(seconds) || seconds <= 0)
        return std::nullopt;
    return seconds;
}

QString BlockRender::withDuration(const QString &html, std::optional<double> seconds) {
    if (!seconds || *seconds <= 0)
        return html;
    const QString n = secondsText(*seconds);
    static const QRegularExpression declared(QStringLiteral(R"re(data-duration\s*=\s*["'][0-9.]+["'])re"));
    const QRegularExpressionMatch match = declared.match(html);
    if (match.hasMatch()) {
        QString out = html;
        out.replace(match.capturedStart(), match.capturedLength(), QStringLiteral("data-duration=\"") + n + '"');
        return out;
    }
    static const QRegularExpression hold(QStringLiteral(R"re(qmhold\d+)re"));
    if (hold.match(html).hasMatch())
        return html;
    const QRegularExpressionMatch end = bodyEnd().match(html);
    if (!end.hasMatch())
        return html;
    const QString name = QStringLiteral("qmhold") + QString::number(std::llround(*seconds * 1000));
    const QString element = QStringLiteral("<div style=\"position:absolute;left:0;top:0;width:1px;height:1px;opacity:0;"
                                           "pointer-events:none;animation:") +
                            name + ' ' + n + QStringLiteral("s linear both\"></div><style>@keyframes ") + name +
                            QStringLiteral("{from{opacity:0}to{opacity:0}}</style>");
    QString out = html;
    out.replace(end.capturedStart(), end.capturedLength(), element + end.captured(0));
    return out;
}

SlotValues BlockRender::cleanValues(const QVariant &value) {
    SlotValues values;
    if (!isMap(value))
        return values;
    const QVariantMap map = value.toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (it.key().isEmpty())
            continue;
        const QVariant &v = it.value();
        const bool usable = v.typeId() == QMetaType::QString || v.typeId() == QMetaType::Bool ||
                            (isNumber(v) && std::isfinite(v.toDouble()));
        if (usable)
            values.append({it.key(), v});
    }
    return values;
}

QString BlockRender::attr(const QString &text) {
    QString out = text;
    out.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    out.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    out.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    return out;
}

QString BlockRender::inlineJson(const QVariant &value) {
    QString text = QString::fromUtf8(json::encode(value));
    text.replace(QLatin1Char('<'), QStringLiteral("\\u003c"));
    // Line and paragraph separators end a statement in older script engines.
    text.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    text.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return text;
}

QString BlockRender::applySlots(const QString &html, const QVariantMap &declarations, const SlotValues &values) {
    SlotValues filled;
    QSet<QString> filledNames;
    for (const auto &entry : values) {
        if (!textForm(entry.second).trimmed().isEmpty()) {
            filled.append(entry);
            filledNames.insert(entry.first);
        }
    }
    if (filled.isEmpty())
        return html;
    const QRegularExpressionMatch end = bodyEnd().match(html);
    if (!end.hasMatch())
        return html;

    QStringList media;
    QVariantMap plain;
    QString sources;
    for (const auto &[name, value] : filled) {
        if (isMediaKind(kindOf(declarations, name))) {
            media << name;
            sources += QStringLiteral("<source data-qm-slot=\"") + attr(name) + QStringLiteral("\" src=\"") +
                       attr(textForm(value)) + QStringLiteral("\">");
        } else {
            plain.insert(name, value);
        }
    }
    QStringList hide;
    for (auto it = declarations.constBegin(); it != declarations.constEnd(); ++it) {
        if (filledNames.contains(it.key()) || !isMap(it.value()))
            continue;
        const QVariantMap declaration = it.value().toMap();
        const QVariant selector = declaration.value(QStringLiteral("sel"));
        if (!declaration.contains(QStringLiteral("sel")) || isNull(selector))
            continue;
        if (kindOf(declarations, it.key()) == QLatin1String("color"))
            continue;
        hide << textForm(selector);
    }
    const QString script = QStringLiteral("<script data-qm-slots>(function(){try{var V=") + inlineJson(plain) +
                           QStringLiteral(";var S=") + inlineJson(declarations) + QStringLiteral(";var MK=") +
                           inlineJson(media) + QStringLiteral(";var HIDE=") + inlineJson(hide) + QLatin1Char(';') +
                           QString::fromLatin1(kSlotScript) + QStringLiteral("}catch(e){}})();</script>");
    QString out = html;
    out.replace(end.capturedStart(), end.capturedLength(), sources + script + end.captured(0));
    return out;
}

QString BlockRender::withLocalGsap(const QString &html) {
    QString out = html;
    out.replace(gsapCdnAddress(), QStringLiteral("assets/gsap-3.14.2.min.js"));
    return out;
}

QVariantList BlockRender::rankBlocks(const QVariantList &entries) {
    QVariantList own;
    QVariantList defaults;
    QVariantList others;
    for (const QVariant &entry : entries) {
        const QVariantMap map = entry.toMap();
        if (map.value(QStringLiteral("tier")).toString() == QLatin1String("user")) {
            own << entry;
            continue;
        }
        const QVariant tags = map.value(QStringLiteral("tags"));
        bool isDefault = false;
        if (isList(tags)) {
            for (const QVariant &tag : tags.toList())
                isDefault = isDefault || (tag.typeId() == QMetaType::QString && tag.toString() == "quillmere-default");
        }
        (isDefault ? defaults : others) << entry;
    }
    return own + defaults + others;
}

QStringList BlockRender::slotNames(const QVariant &declared) {
    if (!isMap(declared))
        return {};
    return declared.toMap().keys();
}

int BlockRender::blackStripWidth(const QByteArray &bytes) {
    if (bytes.size() < 16)
        return 0;
    const qsizetype rows = bytes.size() / 16;
    int width = 0;
    for (int column = 15; column >= 0; --column) {
        bool dark = true;
        for (qsizetype row = 0; row < rows && dark; ++row)
            dark = static_cast<unsigned char>(bytes.at(row * 16 + column)) <= 8;
        if (!dark)
            break;
        ++width;
    }
    return width;
}

QString BlockRender::findOnPath(const QProcessEnvironment &env) {
    QString path = env.value(QStringLiteral("PATH"));
    if (path.isEmpty())
        path = env.value(QStringLiteral("Path"));
    if (path.isEmpty())
        path = qEnvironmentVariable("PATH");
    for (const QString &entry : path.split(QDir::listSeparator())) {
        const QString folder = entry.trimmed();
        if (folder.isEmpty())
            continue;
        const QFileInfo program(QDir(folder).filePath(QStringLiteral("ffmpeg")));
        if (program.isFile() && program.isExecutable())
            return program.absoluteFilePath();
    }
    return {};
}

QCoro::Task<int> BlockRender::fillRightStrip(QString file, QProcessEnvironment env, double seconds) {
    const QString ffmpeg = findOnPath(env);
    if (ffmpeg.isEmpty())
        co_return 0;
    const QString output = file + QStringLiteral(".edge.mp4");
    try {
        ChildRequest probe;
        probe.program = ffmpeg;
        probe.arguments = {QStringLiteral("-v"),        QStringLiteral("error"),
                           QStringLiteral("-ss"),       QString::number(seconds, 'f', 2),
                           QStringLiteral("-i"),        file,
                           QStringLiteral("-frames:v"), QStringLiteral("1"),
                           QStringLiteral("-vf"),       QStringLiteral("crop=16:ih:iw-16:0,format=gray"),
                           QStringLiteral("-f"),        QStringLiteral("rawvideo"),
                           QStringLiteral("-")};
        probe.env = env;
        probe.timeoutMs = 30'000;
        probe.keepBytes = 16 << 20;
        auto probing = runChild(std::move(probe));
        const ChildOutcome probed = co_await std::move(probing);
        if (!probed.succeeded())
            co_return 0;
        const int width = blackStripWidth(probed.out);
        if (width <= 0 || width >= 16)
            co_return 0;

        ChildRequest fill;
        fill.program = ffmpeg;
        fill.arguments = {QStringLiteral("-v"),
                          QStringLiteral("error"),
                          QStringLiteral("-y"),
                          QStringLiteral("-i"),
                          file,
                          QStringLiteral("-vf"),
                          QStringLiteral("fillborders=right=") + QString::number(width) + QStringLiteral(":mode=smear"),
                          QStringLiteral("-map"),
                          QStringLiteral("0:v:0"),
                          QStringLiteral("-map"),
                          QStringLiteral("0:a?"),
                          QStringLiteral("-c:v"),
                          QStringLiteral("libx264"),
                          QStringLiteral("-preset"),
                          QStringLiteral("fast"),
                          QStringLiteral("-crf"),
                          QStringLiteral("16"),
                          QStringLiteral("-pix_fmt"),
                          QStringLiteral("yuv420p"),
                          QStringLiteral("-c:a"),
                          QStringLiteral("copy"),
                          QStringLiteral("-movflags"),
                          QStringLiteral("+faststart"),
                          output};
        fill.env = env;
        fill.timeoutMs = 300'000;
        fill.keepBytes = 64 << 10;
        auto filling = runChild(std::move(fill));
        const ChildOutcome filled = co_await std::move(filling);
        if (filled.succeeded() && QFileInfo::exists(output)) {
            // The render is set aside until the filled copy has taken its name.
            const QString aside = file + QStringLiteral(".orig");
            QFile::remove(aside);
            if (QFile::rename(file, aside)) {
                if (QFile::rename(output, file)) {
                    QFile::remove(aside);
                    co_return width;
                }
                QFile::rename(aside, file);
            }
            QFile::remove(output);
            co_return 0;
        }
        QFile::remove(output);
        co_return 0;
    } catch (const std::exception &) {
        QFile::remove(output);
        co_return 0;
    }
}

} // namespace qm
