// Renders the scalable icon to the square PNG sizes an icon theme wants:
//   quellix-render-icon <icon.svg> <out-dir> <basename> <size>...
// writes <out-dir>/<size>x<size>/apps/<basename>.png for each size; or to the
// window's own icon, embedded in the program:
//   quellix-render-icon --pixels <icon.svg> <out-file> <size>...
// writes each size as its side (4 bytes, least significant first) and its rows
// of RGBA bytes, top row first, one size after another, so that the program
// shows its icon without an image reader (platform/Icon.cpp).
// Each size is rendered from the vector artwork, not scaled down from a large bitmap,
// so small sizes stay sharp.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QPainter>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

namespace {

int Fail(const QString& message) {
    std::fprintf(stderr, "quellix-render-icon: %s\n", qPrintable(message));
    return EXIT_FAILURE;
}

// Fits the artwork into size x size, centred on transparency when it is not square.
QImage Render(const QString& svgPath, int size, QString* error) {
    QImageReader reader(svgPath, "svg");
    const QSize natural = reader.size();
    if (!reader.canRead() || !natural.isValid()) {
        *error = QStringLiteral(
                     "cannot read %1 as SVG (is the Qt SVG image plugin, libqt6svg6, "
                     "installed?): %2")
                     .arg(svgPath, reader.errorString());
        return {};
    }
    const QSize scaled = natural.scaled(size, size, Qt::KeepAspectRatio);
    reader.setScaledSize(scaled);
    const QImage art = reader.read();
    if (art.isNull()) {
        *error = QStringLiteral("rendering %1 at %2 px failed: %3")
                     .arg(svgPath)
                     .arg(size)
                     .arg(reader.errorString());
        return {};
    }
    QImage icon(size, size, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.drawImage((size - art.width()) / 2, (size - art.height()) / 2, art);
    painter.end();

    // An artwork the renderer silently dropped would come out fully transparent.
    bool anyPixel = false;
    for (int y = 0; y < icon.height() && !anyPixel; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(icon.constScanLine(y));
        for (int x = 0; x < icon.width(); ++x) {
            if (qAlpha(line[x]) != 0) {
                anyPixel = true;
                break;
            }
        }
    }
    if (!anyPixel) {
        *error = QStringLiteral("%1 rendered at %2 px is fully transparent").arg(svgPath).arg(size);
        return {};
    }
    return icon;
}

// The sizes after the first `first` arguments, each checked.
bool Sizes(const QStringList& args, qsizetype first, QList<int>* sizes) {
    for (qsizetype i = first; i < args.size(); ++i) {
        bool ok = false;
        const int size = args.at(i).toInt(&ok);
        if (!ok || size < 1 || size > 4096) {
            Fail(QStringLiteral("bad icon size \"%1\"").arg(args.at(i)));
            return false;
        }
        sizes->append(size);
    }
    return true;
}

int WritePixels(const QString& svgPath, const QString& outPath, const QList<int>& sizes) {
    QByteArray bytes;
    for (const int size : sizes) {
        QString error;
        const QImage icon = Render(svgPath, size, &error);
        if (icon.isNull()) return Fail(error);
        const QImage rgba = icon.convertToFormat(QImage::Format_RGBA8888);
        const auto side = static_cast<quint32>(size);
        for (int shift = 0; shift < 32; shift += 8) bytes.append(static_cast<char>(side >> shift));
        for (int y = 0; y < size; ++y) {
            bytes.append(reinterpret_cast<const char*>(rgba.constScanLine(y)), size * 4);
        }
    }
    QFile file(outPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        return Fail(QStringLiteral("cannot write %1").arg(outPath));
    }
    return EXIT_SUCCESS;
}

int WriteThemePngs(const QString& svgPath, const QDir& outDir, const QString& basename,
                   const QList<int>& sizes) {
    for (const int size : sizes) {
        QString error;
        const QImage icon = Render(svgPath, size, &error);
        if (icon.isNull()) return Fail(error);

        const QString subdir = QStringLiteral("%1x%1/apps").arg(size);
        if (!outDir.mkpath(subdir)) {
            return Fail(QStringLiteral("cannot create %1").arg(outDir.filePath(subdir)));
        }
        const QString outPath =
            outDir.filePath(subdir + QLatin1Char('/') + basename + QStringLiteral(".png"));
        if (!icon.save(outPath, "PNG")) {
            return Fail(QStringLiteral("cannot write %1").arg(outPath));
        }
    }
    return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char* argv[]) {
    // A build host has no display; rendering needs fonts and painting, not a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QStringList args = QCoreApplication::arguments();
    QList<int> sizes;
    if (args.size() >= 5 && args.at(1) == QStringLiteral("--pixels")) {
        if (!Sizes(args, 4, &sizes)) return EXIT_FAILURE;
        return WritePixels(args.at(2), args.at(3), sizes);
    }
    if (args.size() < 5) {
        return Fail(
            QStringLiteral("usage: quellix-render-icon <icon.svg> <out-dir> <basename> "
                           "<size>...\n       quellix-render-icon --pixels <icon.svg> "
                           "<out-file> <size>..."));
    }
    if (!Sizes(args, 4, &sizes)) return EXIT_FAILURE;
    return WriteThemePngs(args.at(1), QDir(args.at(2)), args.at(3), sizes);
}
