// PrinterJob's drawing commands and the drawing attributes every command, text too, draws with.
#include "devices/printer_job.h"

#include "devices/print_image.h"
#include "devices/printer_job_colour.h"

#include <QApplication>
#include <QPainter>
#include <QPrintEngine>
#include <QPrinter>
#include <QtMath>
#include <algorithm>
#include <array>
#include <cmath>

namespace vantrel::devices {

namespace {

// Points to unit for the job font's height (unit 0 uses the printer's resolution ÷ 72).
constexpr std::array<double, 6> kFontFactor = {
    0, 3.5250987027636778, 35.25098702763677, 1.3888888888888888, 13.888888888888888, 20};
// The screen resolution a LOGFONT height is measured in.
constexpr double kScreenDpi = 96;

// Style 5 is also tested in applyDrawingAttributes; 0, 6 and any value outside 1 … 5 draw solid.
Qt::PenStyle penStyleOf(int style) {
    switch (style) {
    case 1:
        return Qt::DashLine;
    case 2:
        return Qt::DotLine;
    case 3:
        return Qt::DashDotLine;
    case 4:
        return Qt::DashDotDotLine;
    case 5:
        return Qt::NoPen;
    default: // 0 solid, 6 inside frame
        return Qt::SolidLine;
    }
}

// Type 0 gives no brush, 1 solid, 2 … 14 hatch and dense patterns; negative values and values from
// 15 up fall back to solid.
Qt::BrushStyle brushStyleOf(int type) {
    static constexpr std::array<Qt::BrushStyle, 15> styles = {
        Qt::NoBrush,       Qt::SolidPattern,  Qt::HorPattern,    Qt::VerPattern,
        Qt::FDiagPattern,  Qt::BDiagPattern,  Qt::CrossPattern,  Qt::DiagCrossPattern,
        Qt::Dense1Pattern, Qt::Dense2Pattern, Qt::Dense3Pattern, Qt::Dense4Pattern,
        Qt::Dense5Pattern, Qt::Dense6Pattern, Qt::Dense7Pattern};
    return type >= 0 && std::size_t(type) < styles.size() ? styles[std::size_t(type)]
                                                          : Qt::SolidPattern;
}

// A binary raster operation (1 … 16) applied to `colour` over white paper; nothing for R2_NOP,
// which leaves the page as it is.
std::optional<QColor> mixOverPaper(int rop2, std::uint32_t colour) {
    // Paper is white, so only the rows of the four-bit truth table with a 1 underneath matter, and
    // each channel bit of the pen picks its row. Example: the default drawMode_ 12 gives rop2 13
    // and table 12 (binary 1100), bit 3 set and bit 1 clear, so the colour comes out as given.
    // Table 6 (0110) gives the inverse: red 0x0000FF becomes 0xFFFF00.
    const int table = rop2 - 1; // bit 3: pen 1 over 1, bit 1: pen 0 over 1
    if (table == 10) {
        return std::nullopt;
    }
    const std::uint32_t onOne = (table & 8) ? 0xFFFFFFu : 0;
    const std::uint32_t onZero = (table & 2) ? 0xFFFFFFu : 0;
    return toQColor((colour & onOne) | (~colour & onZero & 0xFFFFFFu));
}

} // namespace

// --- Drawing -------------------------------------------------------------------------------------

bool PrinterJob::beginDrawing() {
    // ensurePage starts a page when none is open; a failed start makes the command do nothing.
    if (!printing() || !ensurePage()) {
        return false;
    }
    // Paired with endDrawing's restore, so a command's transform, pen, brush and render hints do
    // not carry over to the next one.
    painter_->save();
    applyDrawingAttributes();
    return true;
}

void PrinterJob::endDrawing() {
    painter_->restore();
}

void PrinterJob::applyDrawingAttributes() {
    QPainter& p = *painter_;
    const double scale = deviceUnitsPerUnit();
    // Commands give coordinates in the unit, and this scale turns them into device pixels.
    p.setTransform(QTransform::fromScale(scale, scale));
    // drawMode_ is one below the raster-operation code: the default 12 is code 13.
    const int rop2 = drawMode_ + 1;

    const std::optional<QColor> penColour = mixOverPaper(rop2, penColour_);
    // A no-op draw mode or style 5 leaves the outline undrawn.
    if (penColour && penStyle_ != 5) {
        QPen pen(*penColour);
        pen.setStyle(penStyleOf(penStyle_));
        // Width 0 keeps one device pixel at any scale; other widths are in the unit and grow with
        // the transform.
        if (penWidth_ == 0) {
            pen.setCosmetic(true); // one device pixel, as a zero-width pen draws
            pen.setWidth(1);
        } else {
            pen.setWidth(penWidth_);
        }
        p.setPen(pen);
    } else {
        p.setPen(Qt::NoPen);
    }
    const std::optional<QColor> brushColour = mixOverPaper(rop2, fillColour_);
    // A no-op draw mode gives QBrush(), which fills nothing.
    p.setBrush(brushColour ? QBrush(*brushColour, brushStyleOf(brushType_)) : QBrush());
    // The transparent marker must be tested here, because toQColor ignores the top byte.
    if (backColour_ == 0xFF000000u) {
        p.setBackgroundMode(Qt::TransparentMode);
    } else {
        p.setBackgroundMode(Qt::OpaqueMode);
        p.setBackground(toQColor(backColour_));
    }

    // The job font: its size in points, then in the unit.
    QFont font = QApplication::font();
    double screenHeight = 0;
    if (font_) {
        font.setFamily(QString::fromStdString(font_->family));
        font.setWeight(QFont::Weight(std::clamp(font_->weight, 1, 1000)));
        font.setItalic(font_->italic);
        font.setUnderline(font_->underline);
        font.setStrikeOut(font_->strikeOut);
        // The sign, which tells cell height from character height, is dropped, so both are treated
        // as character height.
        screenHeight = std::abs(font_->height);
    } else {
        // With no job font, the application font's size is turned into 96-per-inch pixels so both
        // branches share the conversion below.
        screenHeight =
            font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * kScreenDpi / 72;
    }
    const double points = screenHeight * 72 / kScreenDpi;
    const double factor =
        unit_ == 0 ? printer_->resolution() / 72.0 : kFontFactor[std::size_t(unit_)];
    // The size is set in the unit, because the painter's transform scales it. Example: height −12
    // gives 12 × 72 ÷ 96 = 9 points; unit 3 gives int(9 × 1.3889) = 12; unit 0 on a 600 dpi
    // printer gives int(9 × 8.333) = 75.
    font.setPixelSize(std::max(1, int(points * factor)));
    p.setFont(font);
}

// The box is in the unit with the margins added; right and bottom are exclusive. Example: 10, 10,
// 20, 30 with no margins gives a 10 × 20 rectangle.
QRect PrinterJob::deviceBox(int left, int top, int right, int bottom) const {
    return QRect(QPoint(margins_[0] + left, margins_[1] + top),
                 QPoint(margins_[0] + right - 1, margins_[1] + bottom - 1));
}

void PrinterJob::DrawPicture(imaging::PictureHandle picture, int x, int y, std::optional<int> width,
                             std::optional<int> height, std::optional<std::int32_t> copyMode) {
    if (!beginDrawing()) {
        return;
    }
    // The panel's rule: no size or -1 is the picture's own, any other size below 1 draws nothing.
    const bool ownWidth = !width || *width == -1;
    const bool ownHeight = !height || *height == -1;
    // Example: width omitted and height 0 draws nothing; width −1 and height 50 draws the
    // picture's own width.
    const bool drawable = (ownWidth || *width > 0) && (ownHeight || *height > 0);
    const imaging::PictureObject* object = imaging::pictureRegistry().find(picture);
    if (object && drawable) {
        // Positions and given sizes are converted to device pixels. An own size is the picture's
        // pixel count, so such a picture prints one pixel per device pixel.
        const QRect target(toDevice(margins_[0] + x), toDevice(margins_[1] + y),
                           ownWidth ? object->width : toDevice(*width),
                           ownHeight ? object->height : toDevice(*height));
        const PrintImage print = makePrintImage(*object, imaging::DrawMode::fromCopyMode(copyMode));
        if (!print.image.isNull() && !target.isEmpty()) {
            QPainter& p = *painter_;
            // The target is already in device pixels.
            p.resetTransform(); // device pixels
            p.setRenderHint(QPainter::LosslessImageRendering);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // A 1-bit picture is drawn as a stencil in the pen's colour.
            p.setPen(Qt::black);
            QPrintEngine* engine = printer_->printEngine();
            const QVariant colourMode = engine->property(QPrintEngine::PPK_ColorMode);
            // Grey and 1-bit pictures are sent with the engine switched to greyscale so they are
            // stored as such. The old mode is put back after the draw, because painter restore
            // does not cover engine properties.
            if (print.tone != PageTone::Colour) {
                engine->setProperty(QPrintEngine::PPK_ColorMode, QPrinter::GrayScale);
            }
            p.drawImage(target, print.image);
            engine->setProperty(QPrintEngine::PPK_ColorMode, colourMode);
        }
    }
    endDrawing();
}

void PrinterJob::SetPixel(int x, int y, std::uint32_t colour) {
    if (!beginDrawing()) {
        return;
    }
    // One device pixel at the point.
    const QPointF at = painter_->transform().map(QPointF(margins_[0] + x, margins_[1] + y));
    painter_->resetTransform();
    painter_->fillRect(QRectF(std::floor(at.x()), std::floor(at.y()), 1, 1), toQColor(colour));
    endDrawing();
}

void PrinterJob::DrawLine(int x1, int y1, int x2, int y2) {
    if (!beginDrawing()) {
        return;
    }
    painter_->drawLine(margins_[0] + x1, margins_[1] + y1, margins_[0] + x2, margins_[1] + y2);
    endDrawing();
}

void PrinterJob::DrawEllipse(int left, int top, int right, int bottom) {
    if (!beginDrawing()) {
        return;
    }
    painter_->drawEllipse(deviceBox(left, top, right, bottom));
    endDrawing();
}

void PrinterJob::DrawRectangle(int left, int top, int right, int bottom) {
    if (!beginDrawing()) {
        return;
    }
    painter_->drawRect(deviceBox(left, top, right, bottom));
    endDrawing();
}

void PrinterJob::FillRectangle(int left, int top, int right, int bottom, std::uint32_t colour) {
    if (!beginDrawing()) {
        return;
    }
    // Filled in the given colour alone: the brush, pen and draw mode play no part. Right and
    // bottom are exclusive, as in deviceBox.
    painter_->fillRect(QRect(QPoint(margins_[0] + left, margins_[1] + top),
                             QPoint(margins_[0] + right - 1, margins_[1] + bottom - 1)),
                       toQColor(colour));
    endDrawing();
}

void PrinterJob::DrawRoundRect(int left, int top, int right, int bottom, int cornerWidth,
                               int cornerHeight) {
    if (!beginDrawing()) {
        return;
    }
    // The corner sizes are full ellipse sizes; Qt takes radii, so they are halved.
    painter_->drawRoundedRect(deviceBox(left, top, right, bottom), cornerWidth / 2.0,
                              cornerHeight / 2.0);
    endDrawing();
}

namespace {

// The angle of the ray from the box's centre through (x, y), in Qt's sixteenths of a degree
// (counter-clockwise, y growing downwards on the page).
int rayAngle(const QRect& box, int x, int y) {
    const QPointF centre = QRectF(box).center();
    // The y difference is reversed because page y grows downwards while Qt angles turn
    // counter-clockwise. A point straight above the centre gives 90°, that is 1440.
    const double degrees = qRadiansToDegrees(std::atan2(centre.y() - y, x - centre.x()));
    return int(std::lround(degrees * 16));
}

int spanAngle(int start, int end) {
    int span = end - start;
    // The span falls in (0, 5760], so equal start and end rays draw the whole ellipse. Example:
    // start 1440 and end 0 give 4320 (270°).
    while (span <= 0) {
        span += 360 * 16;
    }
    return span;
}

} // namespace

void PrinterJob::DrawArc(int left, int top, int right, int bottom, int startX, int startY, int endX,
                         int endY) {
    if (!beginDrawing()) {
        return;
    }
    const QRect box = deviceBox(left, top, right, bottom);
    // The ray points get the margins too, so they share the box's frame.
    const int start = rayAngle(box, margins_[0] + startX, margins_[1] + startY);
    painter_->drawArc(box, start,
                      spanAngle(start, rayAngle(box, margins_[0] + endX, margins_[1] + endY)));
    endDrawing();
}

void PrinterJob::DrawChord(int left, int top, int right, int bottom, int startX, int startY,
                           int endX, int endY) {
    if (!beginDrawing()) {
        return;
    }
    const QRect box = deviceBox(left, top, right, bottom);
    const int start = rayAngle(box, margins_[0] + startX, margins_[1] + startY);
    painter_->drawChord(box, start,
                        spanAngle(start, rayAngle(box, margins_[0] + endX, margins_[1] + endY)));
    endDrawing();
}

void PrinterJob::DrawPie(int left, int top, int right, int bottom, int startX, int startY, int endX,
                         int endY) {
    if (!beginDrawing()) {
        return;
    }
    const QRect box = deviceBox(left, top, right, bottom);
    const int start = rayAngle(box, margins_[0] + startX, margins_[1] + startY);
    painter_->drawPie(box, start,
                      spanAngle(start, rayAngle(box, margins_[0] + endX, margins_[1] + endY)));
    endDrawing();
}

void PrinterJob::DrawPolygon(const std::vector<QPoint>& points) {
    if (!beginDrawing()) {
        return;
    }
    QPolygon polygon;
    for (const QPoint& point : points) {
        polygon << point + QPoint(margins_[0], margins_[1]);
    }
    // Winding fill: overlapping or self-crossing parts are filled as well.
    painter_->drawPolygon(polygon, Qt::WindingFill);
    endDrawing();
}

void PrinterJob::PatternFill(int left, int top, int right, int bottom,
                             imaging::PictureHandle pattern) {
    if (!beginDrawing()) {
        return;
    }
    if (const imaging::PictureObject* object = imaging::pictureRegistry().find(pattern)) {
        // The box is mapped to device pixels before the transform is reset, so the tile repeats at
        // its own pixel size; RGB32 drops any alpha.
        const QImage tile = makePrintImage(*object, imaging::DrawMode::copy()).image;
        const QRectF box = painter_->transform().mapRect(
            QRectF(QPointF(margins_[0] + left, margins_[1] + top),
                   QPointF(margins_[0] + right, margins_[1] + bottom)));
        painter_->resetTransform();
        painter_->setRenderHint(QPainter::LosslessImageRendering);
        if (!tile.isNull()) {
            painter_->fillRect(box, QBrush(tile.convertToFormat(QImage::Format_RGB32)));
        }
    }
    endDrawing();
}

} // namespace vantrel::devices
