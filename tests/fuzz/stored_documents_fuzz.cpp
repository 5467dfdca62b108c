// Fuzz target: the stored form of documents and the file of writes kept beside a
// damaged store: bytes read back from the disk, which a failing disk may have changed.
// Whatever the bytes, decoding is defined behaviour and fails only with the store's own
// error, and checking the form fails exactly when decoding does; what decodes encodes
// and decodes to the same data, and reading one field from the stored form agrees with
// the decoded document.

#include "platform/documents/document_store.h"
#include "platform/documents/document_values.h"
#include "platform/documents/unsaved_writes.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

using qm::platform::DocumentStoreError;
namespace docstore = qm::platform::docstore;

void storedForm(const QByteArray &bytes) {
    // The check a listener of stored forms makes fails exactly where decoding fails.
    bool checked = true;
    try {
        docstore::checkForm(bytes);
    } catch (const DocumentStoreError &) {
        checked = false;
    }
    QVariantMap data;
    try {
        data = docstore::decodeData(bytes);
    } catch (const DocumentStoreError &) {
        check(!checked);
        return;
    }
    check(checked);
    const QByteArray again = docstore::encodeData(data);
    QVariantMap twice;
    try {
        twice = docstore::decodeData(again);
    } catch (const DocumentStoreError &) {
        check(false); // what the store wrote itself must read
    }
    check(docstore::encodeData(twice) == again);
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        if (it.key().isEmpty() || it.key().contains(QLatin1Char('.')))
            continue;
        std::optional<QVariant> field;
        try {
            field = docstore::readField(again, {it.key()});
        } catch (const DocumentStoreError &) {
            check(false);
        }
        check(field.has_value() && docstore::valuesEqual(*field, it.value()));
    }
}

void keptWrites(const QByteArray &bytes) {
    const QByteArray key(32, '\x5a');
    QString failure;
    const auto kept = qm::platform::unsaved::parse(QByteArrayLiteral("QMUNSAVED1\n") + bytes, key, &failure);
    if (!kept) {
        check(!failure.isEmpty());
        return;
    }
    for (const auto &one : *kept)
        for (const auto &write : one.writes)
            check(write.document.isValid());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    storedForm(bytes);
    keptWrites(bytes);
    return 0;
}
