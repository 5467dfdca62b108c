// Fuzz target: JSON decoding and the readers every caller uses on decoded values.
// Whatever the text, decoding and every reader must be defined behaviour (numbers out
// of any integer's range included), and what decodes must encode and decode again.

#include "foundation/values.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

void readEverything(const QVariant &value, int depth) {
    qm::toInt(value);
    qm::toDouble(value);
    qm::toBool(value);
    qm::toDateTime(value);
    qm::truncatedNumber(value);
    qm::textForm(value);
    qm::textForm(value, qm::DecimalForm::PointOnWhole);
    qm::textForm(value, qm::DecimalForm::Digits17);
    qm::textOrJson(value);
    qm::stringText(value);
    qm::scalarText(value);
    qm::textOrNumber(value);
    if (depth > 4)
        return;
    if (qm::isMap(value)) {
        const QVariantMap map = qm::mapOf(value);
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const QString &key = it.key();
            qm::readString(map, key);
            qm::readOptString(map, {key});
            qm::readInt(map, key);
            qm::readOptInt(map, {key});
            qm::readDouble(map, key);
            qm::readBool(map, key);
            qm::readMap(map, key);
            qm::readList(map, key);
            qm::readStringList(map, key);
            qm::readDateTime(map, key);
            readEverything(it.value(), depth + 1);
        }
    } else if (qm::isList(value)) {
        for (const QVariant &item : qm::listOf(value))
            readEverything(item, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    qm::json::DecodeError error;
    const std::optional<QVariant> decoded = qm::json::decode(text, &error);
    qm::json::decodeMap(text);
    if (!decoded)
        return 0;
    readEverything(*decoded, 0);
    const QByteArray encoded = qm::json::encode(*decoded);
    const std::optional<QVariant> again = qm::json::decode(encoded);
    check(again.has_value());
    check(qm::json::encode(*again) == encoded);
    return 0;
}
