#include "core/translations.h"

namespace qm {

namespace {
std::function<QString(const QString &)> &lookup() {
    static std::function<QString(const QString &)> installed;
    return installed;
}
} // namespace

void installTranslator(std::function<QString(const QString &key)> lookupFn) { lookup() = std::move(lookupFn); }

QString translate(const QString &key) {
    if (const auto &fn = lookup())
        return fn(key);
    return key;
}

} // namespace qm
