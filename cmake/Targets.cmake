# Helpers shared by every target of the project.

# Our warnings and the common precompiled header (the heavy Qt and QCoro headers).
function(qm_target_defaults target)
  target_compile_options(${target} PRIVATE ${QM_WARNING_FLAGS})
  target_precompile_headers(${target} PRIVATE
    <QtCore/QObject> <QtCore/QString> <QtCore/QVariant> <QtCore/QVariantMap> <QtCore/QDateTime>
    <QtCore/QJsonDocument> <QtCore/QJsonObject> <QtCore/QJsonArray> <QtCore/QHash>
    <functional> <memory> <optional> <vector>
    <qcoro/qcorotask.h>)
endfunction()
