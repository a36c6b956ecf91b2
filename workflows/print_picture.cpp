/*
 * Prints one picture as a copy: the job starts with an orientation chosen from the panel's width
 * and height, the picture is drawn where the page's size places it, then the job ends.
 */
#include "workflows/print_picture.h"

#include "core/copy_layout.h"
#include "devices/printer_job.h"

#include <optional>

namespace vantrel::workflows {

void PrintPicture(devices::PrinterJob& printer, imaging::PictureHandle picture, int panelWidth,
                  int panelHeight) {
    printer.StartPrinting(true, true, std::nullopt, core::copyOrientation(panelWidth, panelHeight),
                          std::nullopt, std::nullopt);
    const core::CopyPlacement place =
        core::copyPlacement(printer.PageWidth(), printer.PageHeight());
    printer.DrawPicture(picture, place.x, place.y, place.width, place.height);
    printer.EndPrinting();
}

} // namespace vantrel::workflows
