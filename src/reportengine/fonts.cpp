#include "reportengine/fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>

#include <memory>
#include <mutex>

#ifndef TABEL_REPORT_FONTS
#define TABEL_REPORT_FONTS "/usr/share/fonts/truetype/liberation"
#endif

namespace tabel::report {

namespace {
// The report fonts' own family names once they are loaded; else the system's Liberation.
QString g_prefix = QStringLiteral("Liberation");

quint16 u16(const QByteArray &b, qsizetype at)
{
    return quint16((quint8(b.at(at)) << 8) | quint8(b.at(at + 1)));
}

quint32 u32(const QByteArray &b, qsizetype at)
{
    return (quint32(u16(b, at)) << 16) | u16(b, at + 2);
}

// The font with "Liberation" in its family names (the name table's records 1, 4, 16 and 21) read
// "TabelPrint", as long, so that nothing else in the file moves: a family of the program's own, which
// no font installed beside it can take. Empty when the file is not laid out as expected.
QByteArray ownFamily(QByteArray font)
{
    const QByteArray from = QByteArrayLiteral("Liberation"), to = QByteArrayLiteral("TabelPrint");
    if (font.size() < 12)
        return {};
    const int tables = u16(font, 4);
    for (int t = 0; t < tables; ++t) {
        const qsizetype record = 12 + 16 * t;
        if (record + 16 > font.size())
            return {};
        if (font.mid(record, 4) != "name")
            continue;
        const qsizetype table = u32(font, record + 8), length = u32(font, record + 12);
        if (table + 6 > font.size() || table + length > font.size())
            return {};
        const int count = u16(font, table + 2);
        const qsizetype strings = table + u16(font, table + 4);
        bool renamed = false;
        for (int n = 0; n < count; ++n) {
            const qsizetype r = table + 6 + 12 * n;
            if (r + 12 > table + length)
                return {};
            const int platform = u16(font, r), nameId = u16(font, r + 6);
            const qsizetype size = u16(font, r + 8), at = strings + u16(font, r + 10);
            if ((nameId != 1 && nameId != 4 && nameId != 16 && nameId != 21) || at + size > table + length)
                continue;
            // Windows and Unicode records are UTF-16 (big-endian), Macintosh ones single bytes.
            const bool wide = platform != 1;
            for (qsizetype i = at; i + from.size() * (wide ? 2 : 1) <= at + size; ++i) {
                bool match = true;
                for (qsizetype c = 0; c < from.size() && match; ++c)
                    match = wide ? font.at(i + 2 * c) == 0 && font.at(i + 2 * c + 1) == from.at(c)
                                 : font.at(i + c) == from.at(c);
                if (!match)
                    continue;
                for (qsizetype c = 0; c < to.size(); ++c)
                    font[wide ? i + 2 * c + 1 : i + c] = to.at(c);
                renamed = true;
            }
        }
        return renamed ? font : QByteArray();
    }
    return {};
}
} // namespace

void loadReportFonts()
{
    // The exact files of the package the program depends on (fonts-liberation before 2), under a family of
    // the program's own: a later Liberation installed beside them (fonts-liberation2, which LibreOffice
    // brings) has other metrics, and the system would give it for the same name, so that texts were
    // cut and wrapped differently from one computer to the next.
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        int added = 0, wanted = 0;
        for (const char *family : {"Sans", "Serif", "Mono"})
            for (const char *style : {"Regular", "Bold", "Italic", "BoldItalic"}) {
                ++wanted;
                QFile file(QStringLiteral(TABEL_REPORT_FONTS "/Liberation%1-%2.ttf")
                               .arg(QLatin1String(family), QLatin1String(style)));
                const QByteArray font =
                    file.open(QIODevice::ReadOnly) ? ownFamily(file.readAll()) : QByteArray();
                if (!font.isEmpty() && QFontDatabase::addApplicationFontFromData(font) >= 0)
                    ++added;
            }
        if (added == wanted)
            g_prefix = QStringLiteral("TabelPrint");
        else // printed all the same, with what the system gives for Liberation: said where it is seen
            qCritical("Шрифты отчётов не загружены из %s (пакет fonts-liberation): отчёты могут "
                      "печататься иначе, чем на других компьютерах.",
                      TABEL_REPORT_FONTS);
    });
}

QString printFamily(const QString &family)
{
    loadReportFonts();
    const QString f = family.trimmed();
    if (f.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0 ||
        f.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) == 0 ||
        f.compare(QLatin1String("Microsoft Sans Serif"), Qt::CaseInsensitive) == 0 ||
        f.compare(QLatin1String("Helvetica"), Qt::CaseInsensitive) == 0)
        return g_prefix + QStringLiteral(" Sans");
    if (f.compare(QLatin1String("Times New Roman"), Qt::CaseInsensitive) == 0)
        return g_prefix + QStringLiteral(" Serif");
    if (f.compare(QLatin1String("Courier New"), Qt::CaseInsensitive) == 0)
        return g_prefix + QStringLiteral(" Mono");
    return f;
}

QFont makeFont(const FontSpec &spec)
{
    loadReportFonts();
    QFont font(printFamily(spec.family));
    font.setPointSizeF(spec.size > 0 ? spec.size : 10);
    font.setBold(spec.bold);
    font.setItalic(spec.italic);
    // The same advance widths on screen, paper and PDF.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    return font;
}

double textWidth(const FontSpec &spec, const QString &text)
{
    // Measured on a 720 dpi reference, so that a point is exactly 10 pixels. Each thread keeps its own:
    // a report is prepared beside the window showing its first page.
    thread_local const std::unique_ptr<QImage> reference = [] {
        auto image = std::make_unique<QImage>(1, 1, QImage::Format_ARGB32);
        image->setDotsPerMeterX(qRound(720 / 0.0254));
        image->setDotsPerMeterY(qRound(720 / 0.0254));
        return image;
    }();
    thread_local QHash<QString, std::shared_ptr<QFontMetricsF>> cache;
    const QString key = spec.family + QLatin1Char('|') + QString::number(spec.size) + QLatin1Char('|') +
                        QLatin1Char(spec.bold ? 'b' : 'n') + QLatin1Char(spec.italic ? 'i' : 'n');
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, std::make_shared<QFontMetricsF>(makeFont(spec), reference.get()));
    return (*it)->horizontalAdvance(text) * 25.4 / 720.0;
}

} // namespace tabel::report
