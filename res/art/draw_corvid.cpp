// Draws the tool's artwork: a raven on a moonlit night. Writes the application icon at every
// size the program and the desktop use (corvid_<size>.png, and all of them in one corvid.ico
// for the Windows resources) and the dialog's side picture (side_picture.png and
// side_picture.bmp, 210 × 300, 24 bits per pixel) into the folder given as the argument.
// Run by the build; the pictures are never edited by hand.
#include <QCoreApplication>
#include <QByteArray>
#include <QFile>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

// The raven in profile, facing left, in a 100 × 100 box.
QPainterPath RavenBody()
{
    QPainterPath p;
    p.moveTo(10, 39);                  // beak tip
    p.cubicTo(16, 34, 22, 31, 28, 29); // upper beak to forehead
    p.cubicTo(33, 23, 42, 22, 47, 27); // crown
    p.cubicTo(51, 31, 52, 36, 56, 40); // nape
    p.cubicTo(66, 46, 74, 55, 80, 62); // back
    p.lineTo(97, 73);                  // tail, upper edge
    p.lineTo(94, 77);
    p.lineTo(97, 80);                  // wedge-shaped tail tip
    p.lineTo(78, 74);                  // tail, lower edge
    p.cubicTo(70, 74, 62, 75, 55, 73); // belly
    p.cubicTo(44, 71, 36, 63, 33, 54); // breast
    p.cubicTo(31, 49, 30, 46, 27, 43); // shaggy throat
    p.lineTo(24, 44);
    p.cubicTo(20, 43, 15, 41, 10, 39); // lower beak
    p.closeSubpath();
    return p;
}

QPainterPath RavenWing()
{
    QPainterPath p;
    p.moveTo(45, 45);
    p.cubicTo(56, 44, 70, 52, 84, 67);
    p.cubicTo(72, 67, 58, 65, 50, 58);
    p.cubicTo(46, 54, 44, 50, 45, 45);
    p.closeSubpath();
    return p;
}

void DrawRaven(QPainter& painter, const QRectF& box, bool detailed)
{
    painter.save();
    painter.translate(box.topLeft());
    painter.scale(box.width() / 100.0, box.height() / 100.0);
    painter.setPen(Qt::NoPen);

    if (detailed) { // legs first, under the body
        QPen leg(QColor(20, 20, 28), 2.2, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(leg);
        painter.drawLine(QPointF(52, 72), QPointF(51, 84));
        painter.drawLine(QPointF(58, 73), QPointF(58, 84));
        painter.drawLine(QPointF(51, 84), QPointF(46, 86));
        painter.drawLine(QPointF(58, 84), QPointF(53, 86));
        painter.setPen(Qt::NoPen);
    }

    QLinearGradient sheen(20, 25, 80, 80);
    sheen.setColorAt(0.0, QColor(38, 40, 62));
    sheen.setColorAt(0.5, QColor(14, 14, 22));
    sheen.setColorAt(1.0, QColor(30, 24, 48));
    painter.setBrush(sheen);
    painter.drawPath(RavenBody());

    QLinearGradient wing(45, 45, 84, 67);
    wing.setColorAt(0.0, QColor(56, 60, 96));
    wing.setColorAt(1.0, QColor(24, 22, 40));
    painter.setBrush(wing);
    painter.drawPath(RavenWing());

    // The beak: a grey horn sheen over the black.
    QPainterPath beak;
    beak.moveTo(10, 39);
    beak.cubicTo(16, 35, 22, 32, 27, 31);
    beak.lineTo(26, 36);
    beak.cubicTo(20, 37, 15, 38, 10, 39);
    painter.setBrush(QColor(70, 72, 88));
    painter.drawPath(beak);

    // The eye.
    painter.setBrush(QColor(235, 235, 245));
    painter.drawEllipse(QPointF(35, 33), 2.6, 2.6);
    painter.setBrush(QColor(10, 10, 14));
    painter.drawEllipse(QPointF(34.6, 33), 1.5, 1.5);
    painter.restore();
}

void DrawMoon(QPainter& painter, const QPointF& centre, double radius)
{
    QRadialGradient glow(centre, radius * 1.8);
    glow.setColorAt(0.0, QColor(255, 246, 210, 120));
    glow.setColorAt(1.0, QColor(255, 246, 210, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(centre, radius * 1.8, radius * 1.8);
    QRadialGradient face(centre - QPointF(radius * 0.3, radius * 0.3), radius * 1.2);
    face.setColorAt(0.0, QColor(255, 250, 226));
    face.setColorAt(1.0, QColor(232, 214, 160));
    painter.setBrush(face);
    painter.drawEllipse(centre, radius, radius);
}

QImage DrawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    const double margin = size >= 32 ? s * 0.04 : 0.0;
    const QRectF tile(margin, margin, s - 2 * margin, s - 2 * margin);

    QLinearGradient sky(tile.topLeft(), tile.bottomLeft());
    sky.setColorAt(0.0, QColor(46, 58, 120));
    sky.setColorAt(1.0, QColor(22, 20, 52));
    painter.setPen(Qt::NoPen);
    painter.setBrush(sky);
    painter.drawRoundedRect(tile, s * 0.18, s * 0.18);

    painter.setClipPath([&] {
        QPainterPath clip;
        clip.addRoundedRect(tile, s * 0.18, s * 0.18);
        return clip;
    }());
    // Small icons show the bird larger, without legs and against a larger moon, so that its
    // dark outline stays readable.
    const bool small = size < 32;
    if (small) {
        DrawMoon(painter, QPointF(s * 0.5, s * 0.48), s * 0.36);
    } else {
        DrawMoon(painter, QPointF(s * 0.66, s * 0.36), s * 0.25);
    }
    const QRectF bird =
        small ? QRectF(-s * 0.06, -s * 0.04, s * 1.1, s * 1.1) : QRectF(s * 0.04, s * 0.08, s * 0.92, s * 0.92);
    DrawRaven(painter, bird, !small);
    return image;
}

QImage DrawSidePicture()
{
    const int w = 210, h = 300;
    QImage image(w, h, QImage::Format_RGB888);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0.0, QColor(18, 22, 56));
    sky.setColorAt(0.55, QColor(52, 58, 120));
    sky.setColorAt(1.0, QColor(120, 96, 140));
    painter.fillRect(image.rect(), sky);

    // Stars from a fixed seed, so that every build draws the same sky.
    QRandomGenerator stars(129);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 46; ++i) {
        const QPointF at(stars.bounded(w), stars.bounded(h * 55 / 100));
        const double r = 0.4 + stars.bounded(0.9);
        painter.setBrush(QColor(255, 255, 240, 120 + stars.bounded(120)));
        painter.drawEllipse(at, r, r);
    }
    DrawMoon(painter, QPointF(140, 78), 42);

    // Distant hills.
    QPainterPath hills;
    hills.moveTo(0, 250);
    hills.cubicTo(50, 228, 90, 240, 130, 232);
    hills.cubicTo(170, 224, 190, 236, 210, 230);
    hills.lineTo(210, 300);
    hills.lineTo(0, 300);
    hills.closeSubpath();
    painter.setBrush(QColor(30, 28, 58));
    painter.drawPath(hills);

    // The branch the raven sits on.
    QPainterPath branch;
    branch.moveTo(-5, 214);
    branch.cubicTo(60, 200, 120, 206, 215, 186);
    branch.lineTo(215, 194);
    branch.cubicTo(120, 214, 60, 210, -5, 224);
    branch.closeSubpath();
    painter.setBrush(QColor(40, 30, 34));
    painter.drawPath(branch);
    QPen twig(QColor(40, 30, 34), 3, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(twig);
    painter.drawLine(QPointF(150, 197), QPointF(176, 168));
    painter.drawLine(QPointF(40, 210), QPointF(22, 186));
    painter.setPen(Qt::NoPen);

    DrawRaven(painter, QRectF(30, 82, 150, 150), true);
    painter.end();
    return image;
}

bool Save(const QImage& image, const QString& path, const char* format = "PNG")
{
    if (image.save(path, format)) return true;
    std::fprintf(stderr, "corvid_art: cannot write %s\n", qPrintable(path));
    return false;
}

// Little-endian fields of the icon file, as the Windows structures lay them out.
void PutU16(QByteArray& out, unsigned value)
{
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}
void PutU32(QByteArray& out, std::uint32_t value)
{
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

// One image of an icon file: a BITMAPINFOHEADER of twice the height (colour rows, then the
// mask's), 32-bit BGRA rows bottom up with straight alpha, and an AND mask of 1-bit rows padded
// to 32 bits. The mask is all zero: the alpha channel says what shows.
QByteArray IconImage(const QImage& picture)
{
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    const int size = argb.width();
    const int maskStride = ((size + 31) / 32) * 4;
    QByteArray out;
    PutU32(out, 40);                       // biSize
    PutU32(out, static_cast<std::uint32_t>(size));
    PutU32(out, static_cast<std::uint32_t>(size * 2));
    PutU16(out, 1);                        // biPlanes
    PutU16(out, 32);                       // biBitCount
    PutU32(out, 0);                        // BI_RGB
    PutU32(out, static_cast<std::uint32_t>(size * size * 4 + maskStride * size));
    for (int i = 0; i < 4; ++i) PutU32(out, 0); // resolution and palette: none
    for (int y = size - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            out.append(static_cast<char>(qBlue(row[x])));
            out.append(static_cast<char>(qGreen(row[x])));
            out.append(static_cast<char>(qRed(row[x])));
            out.append(static_cast<char>(qAlpha(row[x])));
        }
    }
    out.append(QByteArray(maskStride * size, '\0'));
    return out;
}

// An icon file (ICONDIR, one ICONDIRENTRY per image, the images) holding every size drawn.
bool SaveIcon(const std::vector<std::pair<int, QImage>>& images, const QString& path)
{
    QByteArray out;
    PutU16(out, 0); // reserved
    PutU16(out, 1); // an icon, not a cursor
    PutU16(out, static_cast<unsigned>(images.size()));
    std::vector<QByteArray> bodies;
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (const auto& [size, image] : images) {
        bodies.push_back(IconImage(image));
        out.append(static_cast<char>(size >= 256 ? 0 : size)); // 0 stands for 256
        out.append(static_cast<char>(size >= 256 ? 0 : size));
        out.append('\0'); // no palette
        out.append('\0');
        PutU16(out, 1);  // planes
        PutU16(out, 32); // bits per pixel
        PutU32(out, static_cast<std::uint32_t>(bodies.back().size()));
        PutU32(out, offset);
        offset += static_cast<std::uint32_t>(bodies.back().size());
    }
    for (const QByteArray& body : bodies) out.append(body);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(out) == out.size() && file.flush()) return true;
    std::fprintf(stderr, "corvid_art: cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvid_art OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "corvid_art: cannot create %s\n", argv[1]);
        return 1;
    }
    bool ok = true;
    std::vector<std::pair<int, QImage>> icons;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        icons.emplace_back(size, DrawIcon(size));
        ok = Save(icons.back().second, out.filePath(QStringLiteral("corvid_%1.png").arg(size))) && ok;
    }
    ok = SaveIcon(icons, out.filePath(QStringLiteral("corvid.ico"))) && ok;
    const QImage side = DrawSidePicture();
    ok = Save(side, out.filePath(QStringLiteral("side_picture.png"))) && ok;
    ok = Save(side, out.filePath(QStringLiteral("side_picture.bmp")), "BMP") && ok;
    return ok ? 0 : 1;
}
