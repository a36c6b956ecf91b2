// PrinterJob's text: PrintText and the line breaking it measures with.
#include "devices/printer_job.h"

#include "devices/printer_job_colour.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <algorithm>

namespace vantrel::devices {

void PrinterJob::PrintText(const std::string& text) {
    if (!beginDrawing()) {
        return;
    }
    painter_->setPen(toQColor(textColour_));
    const QFontMetricsF metrics(painter_->font());
    const double lineHeight = metrics.lineSpacing();
    const double width = PageWidth();
    const QStringList paragraphs = QString::fromStdString(text).split(u'\n');
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        const QStringView paragraph = paragraphs[i];
        qsizetype start = 0; // where the rest of the paragraph begins
        do {
            const QStringView rest = paragraph.sliced(start);
            // The longest head of `rest` that fits from the text position, broken at a space
            // when there is one, else between characters (at least one character per line).
            const qsizetype fit = fittingHeadLength(rest, textX_, width, metrics);
            qsizetype take = fit;
            if (fit < rest.size()) {
                const qsizetype space = rest.first(fit + 1).lastIndexOf(u' ');
                take = space > 0 ? space : std::max<qsizetype>(fit, textX_ > 0 ? 0 : 1);
            }
            if (textY_ + lineHeight > PageHeight() && textY_ > 0) {
                endDrawing();
                NewPage();
                if (!beginDrawing()) {
                    return;
                }
                painter_->setPen(toQColor(textColour_));
            }
            const QString line = rest.first(take).toString();
            painter_->drawText(
                QPointF(margins_[0] + textX_, margins_[1] + textY_ + metrics.ascent()), line);
            textX_ += metrics.horizontalAdvance(line);
            start += take;
            if (start < paragraph.size() || i + 1 < paragraphs.size()) {
                if (start < paragraph.size() && paragraph[start] == u' ') {
                    ++start;
                }
                textX_ = 0;
                textY_ += lineHeight;
            }
        } while (start < paragraph.size());
    }
    endDrawing();
}

qsizetype fittingHeadLength(QStringView text, double x, double width,
                            const QFontMetricsF& metrics) {
    // A head is measured as a string of its own: the advance of a head inside a longer string
    // would depend on what follows it (kerning, shaping), and measuring within the whole text
    // would lay out all of it every time.
    const auto fits = [&](qsizetype length) {
        return length == 0 || x + metrics.horizontalAdvance(text.first(length).toString()) <= width;
    };
    // A first guess from the characters' own advances, which differ from a head's advance only
    // by kerning and shaping: the answer is then a few characters away.
    qsizetype guess = 0;
    for (double end = x; guess < text.size(); ++guess) {
        end += metrics.horizontalAdvance(text[guess]);
        if (end > width) {
            break;
        }
    }
    // A head that fits and a longer one that does not (text.size() + 1 stands for "none"), found
    // in steps that double away from the guess, then narrowed down to neighbours. A head's
    // advance grows with its length, so the answer is the head that the character-by-character
    // growth stops at.
    qsizetype fitting = 0;
    qsizetype failing = text.size() + 1;
    if (fits(guess)) {
        fitting = guess;
        for (qsizetype step = 1; fitting < text.size(); step *= 2) {
            const qsizetype next = std::min(fitting + step, text.size());
            if (!fits(next)) {
                failing = next;
                break;
            }
            fitting = next;
        }
    } else {
        failing = guess;
        for (qsizetype step = 1; failing > 1; step *= 2) {
            const qsizetype next = std::max<qsizetype>(failing - step, 0);
            if (fits(next)) {
                fitting = next;
                break;
            }
            failing = next;
        }
    }
    while (failing - fitting > 1) {
        const qsizetype middle = fitting + (failing - fitting) / 2;
        (fits(middle) ? fitting : failing) = middle;
    }
    return fitting;
}

} // namespace vantrel::devices
