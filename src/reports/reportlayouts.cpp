#include "reports/reportlayouts.h"

// Outside any namespace, as the resource's registration requires.
static void initReportLayouts()
{
    Q_INIT_RESOURCE(reports);
}

namespace tabel {

report::Layout reportLayout(const QString &file)
{
    [[maybe_unused]] static const bool registered = [] {
        initReportLayouts();
        return true;
    }();
    return report::Layout::fromFile(QStringLiteral(":/reports/layouts/") + file);
}

} // namespace tabel
