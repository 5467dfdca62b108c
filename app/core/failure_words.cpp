#include "core/failure_words.h"

#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace qm {

namespace {

constexpr const char *kNotServedHere = "is not served by Quillmere on this computer";

QString detailOf(const QByteArray &body) {
    if (body.isEmpty() || body.size() > 64 * 1024)
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject()) {
        // A plain text answer counts as its own detail (shownDetail still judges it).
        const QString text = QString::fromUtf8(body).trimmed();
        return text.startsWith(QLatin1Char('{')) || text.startsWith(QLatin1Char('<')) ? QString() : text;
    }
    const QJsonObject object = doc.object();
    for (const char *key : {"detail", "error", "message"}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString() && !value.toString().trimmed().isEmpty())
            return value.toString().trimmed();
        if (value.isObject()) {
            const QJsonValue inner = value.toObject().value(QStringLiteral("message"));
            if (inner.isString() && !inner.toString().trimmed().isEmpty())
                return inner.toString().trimmed();
        }
    }
    return {};
}

} // namespace

bool FailureWords::notServedHere(int status, const QByteArray &body) {
    return status == 404 && detailOf(body).contains(QLatin1String(kNotServedHere));
}

QString FailureWords::shownDetail(const QByteArray &body) {
    const QString detail = detailOf(body);
    if (detail.isEmpty() || detail.size() > kMaxShownDetail || detail.contains(QLatin1Char('\n')))
        return {};
    // Addresses, paths and codes are for the log, not for the person.
    static const QRegularExpression technical(
        QStringLiteral(R"((://|\b\d{3}\b|^/|\s/[A-Za-z_]|[{}<>\[\]]|Traceback|Exception|\w+_\w+))"));
    if (technical.match(detail).hasMatch())
        return {};
    // A sentence: starts with a capital letter, ends with its stop.
    if (!detail.at(0).isUpper() || !(detail.endsWith(QLatin1Char('.')) || detail.endsWith(QLatin1Char('!'))))
        return {};
    return detail;
}

QString FailureWords::of(int status, const QByteArray &body) {
    if (status <= 0)
        return QStringLiteral("Quillmere could not be reached. Check your connection and try again.");
    if (notServedHere(status, body))
        return QStringLiteral("Quillmere on this computer does not offer this: it needs the online service.");
    if (status >= 400) {
        if (const QString detail = shownDetail(body); !detail.isEmpty())
            return detail;
    }
    switch (status) {
    case 401:
    case 403:
        return QStringLiteral("Sign in again, then try once more.");
    case 404:
        return QStringLiteral("The server does not offer this.");
    case 410:
        return QStringLiteral("It is no longer there.");
    case 408:
    case 504:
        return QStringLiteral("The server took too long to answer. Try again in a moment.");
    case 429:
        return QStringLiteral("Too many requests just now. Try again in a minute.");
    default:
        break;
    }
    if (status >= 500)
        return QStringLiteral("The server had a problem. Try again in a moment.");
    if (status < 400)
        return QStringLiteral("The server's answer could not be read.");
    return QStringLiteral("The server did not accept the request.");
}

QString FailureWords::of(const ApiError &error) {
    switch (error.kind()) {
    case ApiError::Kind::Timeout:
        return of(408);
    case ApiError::Kind::Format:
        return QStringLiteral("The request could not be made.");
    case ApiError::Kind::Network:
        break;
    }
    return of(0);
}

QString FailureWords::ofException(std::exception_ptr error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ApiError &e) {
        return of(e);
    } catch (...) {
    }
    return of(0);
}

QString FailureWords::reasonOf(std::exception_ptr error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return reasonOf(e);
    } catch (...) {
    }
    return QStringLiteral("Something went wrong. Try again.");
}

QString FailureWords::reasonOf(const std::exception &error) {
    if (const auto *api = dynamic_cast<const ApiError *>(&error))
        return of(*api);
    // A store's and a sign-in's error read "<code>: <message>"; the message is what there is to tell.
    const auto *stored = dynamic_cast<const platform::DocumentStoreError *>(&error);
    const auto *signIn = dynamic_cast<const platform::AuthError *>(&error);
    const QString text = (stored   ? stored->message()
                          : signIn ? signIn->message()
                                   : QString::fromUtf8(error.what()))
                             .trimmed();
    // A status as failures name it: "answered 503", "status 404", "(401)", ": 500".
    static const QRegularExpression status(
        QStringLiteral(R"((?:\b(?:answered|status|HTTP|code)\s+|:\s*|\(|^)([45]\d\d)(?!\w|\.\d))"),
        QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch found = status.match(text); found.hasMatch())
        return of(found.captured(1).toInt(), text.mid(found.capturedEnd(1)).toUtf8());
    static const QRegularExpression technical(
        QStringLiteral(R"((://|^/|\s/[A-Za-z_]|[{}<>\[\]]|Traceback|Exception|\w+_\w+))"));
    if (text.isEmpty() || text.size() > kMaxShownDetail || text.contains(QLatin1Char('\n')) ||
        technical.match(text).hasMatch())
        return QStringLiteral("Something went wrong. Try again.");
    return text;
}

QString FailureWords::after(const QString &fixed, const QString &reason) {
    const QString head = fixed.trimmed();
    if (reason.trimmed().isEmpty())
        return head;
    if (head.isEmpty())
        return reason.trimmed();
    return head + QLatin1Char(' ') + reason.trimmed();
}

QString FailureWords::ofImageService(int status) {
    if (status == 404 || status == 501)
        return QStringLiteral("Pictures cannot be made with AI on this computer: no image service answers here. Pick a "
                              "picture of your own instead.");
    return QStringLiteral("The picture could not be started: the image service had a problem. Try again in a moment.");
}

} // namespace qm
