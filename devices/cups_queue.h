#pragma once
// Sending a finished print job to its CUPS queue, through libcups and the default scheduler (both
// calls block until it answers). The printer component has Qt's CUPS print engine write a queue's
// job to a spool file instead of sending it, so that the PDF's title can be mended first
// (pdf_title.h); sendToQueue then sends that file with the options the engine itself would have
// sent. Nothing is shown to the user.

#include <string>

class QPrinter;
class QString;

namespace vantrel::devices {

// The queue's device URI (its "port"), or "CUPS" when the scheduler does not say.
QString printerPort(const QString& name);

// Sends the PDF `file` to the printer's queue under `title`; the CUPS job id, 0 on failure.
int sendToQueue(const QPrinter& printer, const QString& file, const std::string& title);

} // namespace vantrel::devices
