// Makes the user guide PDF from its Markdown source at build time:
//
//     tarn2-userguide <guide.md> <output.pdf>
//
// Pictures named in the Markdown are read relative to the source's folder and fitted to the page width.
// The PDF is written whole or not at all. Needs a QPA platform; the build runs it on "offscreen".
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextStream>
#include <QUrl>

#include <algorithm>

namespace {

constexpr qreal kMarginMm = 18.0;
constexpr int kBodyPointSize = 10;

int fail(const QString &text)
{
    QTextStream(stderr) << "tarn2-userguide: " << text << Qt::endl;
    return 1;
}

// Loads every picture the document names, at its size on a screen narrowed to the text width: a wide
// picture keeps all its pixels and is drawn finer (its device pixel ratio), not scaled down. A picture
// that cannot be read stops the build: the guide would show an empty frame.
bool loadImages(QTextDocument &doc, const QString &folder, QString *error)
{
    const qreal width = doc.pageSize().width() - 2 * doc.documentMargin();
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            const QString name = fragment.charFormat().toImageFormat().name();
            QImage image(QFileInfo(name).isAbsolute() ? name : folder + QLatin1Char('/') + name);
            if (image.isNull()) {
                *error = QStringLiteral("cannot read the picture %1").arg(name);
                return false;
            }
            image.setDevicePixelRatio(std::max(1.0, image.width() / width));
            doc.addResource(QTextDocument::ImageResource, QUrl(name), image);
        }
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return fail(QStringLiteral("usage: tarn2-userguide <guide.md> <output.pdf>"));
    QFile source(args.at(1));
    if (!source.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(source.fileName(), source.errorString()));
    const QString markdown = QString::fromUtf8(source.readAll());

    QSaveFile out(args.at(2));
    if (!out.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write %1: %2").arg(out.fileName(), out.errorString()));
    QPdfWriter writer(&out);
    writer.setTitle(QStringLiteral("Tarn II User Guide"));
    writer.setCreator(QStringLiteral("Tarn II"));
    writer.setResolution(300);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                     QPageLayout::Millimeter));

    // Laid out in screen units (96 an inch), as on a screen, and drawn scaled to the writer's dots: text
    // and pictures are placed and drawn in one unit.
    constexpr qreal kScreenDpi = 96.0;
    const qreal scale = writer.resolution() / kScreenDpi;
    QTextDocument doc;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(kBodyPointSize);
    doc.setDefaultFont(font);
    doc.setMarkdown(markdown);
    const QRectF area = writer.pageLayout().paintRect(QPageLayout::Inch);
    const qreal footer = 2.5 * QFontMetricsF(font).height();
    doc.setDocumentMargin(0);
    doc.setPageSize(QSizeF(area.width() * kScreenDpi, area.height() * kScreenDpi - footer));
    QString error;
    if (!loadImages(doc, QFileInfo(source).absolutePath(), &error))
        return fail(error);

    QPainter painter(&writer);
    painter.scale(scale, scale);
    // The footer's font in screen pixels, as the document's own text is measured.
    QFont footerFont = font;
    footerFont.setPixelSize(qRound(kBodyPointSize * kScreenDpi / 72.0));
    const QSizeF page = doc.pageSize();
    const int pages = doc.pageCount();
    for (int p = 0; p < pages; ++p) {
        if (p > 0)
            writer.newPage();
        painter.save();
        painter.translate(0, -p * page.height());
        doc.drawContents(&painter, QRectF(QPointF(0, p * page.height()), page));
        painter.restore();
        painter.setFont(footerFont);
        painter.drawText(QRectF(0, page.height(), page.width(), footer), Qt::AlignRight | Qt::AlignBottom,
                         QStringLiteral("Tarn II User Guide   %1 / %2").arg(p + 1).arg(pages));
    }
    painter.end();
    if (!out.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(out.fileName(), out.errorString()));
    return 0;
}
