/*
 * Looks up a CUPS queue's device URI and submits spooled PDF files to a queue through libcups.
 * jobOptions turns the QPrinter's paper, copies, duplex and orientation, followed by the print
 * dialog's option pairs, into name/value byte arrays. sendToQueue points cups_option_t entries at
 * those arrays, calls cupsPrintFile and logs the job id or the scheduler's error together with the
 * options it sent.
 */
#include "devices/cups_queue.h"

#include "devices/logging.h"

#include <QByteArray>
#include <QFile>
#include <QPageLayout>
#include <QPrintEngine>
#include <QPrinter>
#include <QString>
#include <QStringList>
#include <cups/cups.h>
#include <utility>
#include <vector>

namespace vantrel::devices {

using namespace Qt::StringLiterals;

namespace {

// Where Qt's CUPS print engine keeps the options chosen in the print dialog (page ranges, job
// priority, banner pages, ...): a list of names and values, alternating. Qt's private key
// PPK_CupsOptions.
constexpr auto kCupsOptionsProperty = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// The options Qt's own CUPS engine sends with a job, in its order: the paper, the copies and
// their collation, the sides, the orientation, then the print dialog's options.
std::vector<std::pair<QByteArray, QByteArray>> jobOptions(const QPrinter& printer) {
    std::vector<std::pair<QByteArray, QByteArray>> options;
    const QPageLayout layout = printer.pageLayout();
    options.emplace_back("media", layout.pageSize().key().toUtf8());
    // The copy count and collation are sent only when there is more than one copy.
    if (printer.copyCount() > 1) {
        options.emplace_back("copies", QByteArray::number(printer.copyCount()));
        if (printer.collateCopies()) {
            options.emplace_back("Collate", "True");
        }
    }
    const bool portrait = layout.orientation() == QPageLayout::Portrait;
    switch (printer.duplex()) {
    case QPrinter::DuplexNone:
        options.emplace_back("sides", "one-sided");
        break;
    // The automatic duplex follows the orientation: long edge for portrait, short edge for
    // landscape.
    case QPrinter::DuplexAuto:
        options.emplace_back("sides", portrait ? "two-sided-long-edge" : "two-sided-short-edge");
        break;
    case QPrinter::DuplexLongSide:
        options.emplace_back("sides", "two-sided-long-edge");
        break;
    case QPrinter::DuplexShortSide:
        options.emplace_back("sides", "two-sided-short-edge");
        break;
    }
    if (!portrait) {
        // Landscape is sent as a bare option name with an empty value.
        options.emplace_back("landscape", "");
    }
    const QStringList chosen = printer.printEngine()->property(kCupsOptionsProperty).toStringList();
    // The loop stops at i + 1 < size, so a trailing name that has no value is dropped.
    for (qsizetype i = 0; i + 1 < chosen.size(); i += 2) {
        options.emplace_back(chosen[i].toUtf8(), chosen[i + 1].toUtf8());
    }
    return options;
}

} // namespace

QString printerPort(const QString& name) {
    const QByteArray queue = name.toUtf8();
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.constData(), nullptr);
    QString port = u"CUPS"_s;
    if (dest) {
        if (const char* uri = cupsGetOption("device-uri", dest->num_options, dest->options)) {
            port = QString::fromUtf8(uri);
        }
        // The URI has already been copied into the QString, so the destination can be freed here.
        cupsFreeDests(1, dest);
    }
    return port;
}

int sendToQueue(const QPrinter& printer, const QString& file, const std::string& title) {
    const auto options = jobOptions(printer);
    std::vector<cups_option_t> list;
    list.reserve(options.size());
    QByteArray described;
    for (const auto& [name, value] : options) {
        // These pointers refer to the byte arrays in `options`, which stay alive until
        // cupsPrintFile returns.
        list.push_back({const_cast<char*>(name.constData()), const_cast<char*>(value.constData())});
        // Builds the log text, with options separated by spaces and value-less ones shown by name
        // alone, for example "media=A4 sides=one-sided landscape".
        described += described.isEmpty() ? "" : " ";
        described += name;
        if (!value.isEmpty()) {
            described += '=';
            described += value;
        }
    }
    const QByteArray queue = printer.printerName().toUtf8();
    const int job =
        cupsPrintFile(queue.constData(), QFile::encodeName(file).constData(), title.c_str(),
                      int(list.size()), list.empty() ? nullptr : list.data());
    // A positive number is the CUPS job id; anything else means the job was not sent and is
    // returned as the failure.
    if (job > 0) {
        qCDebug(lcDevices, "sent to queue %s as job %d, options: %s", queue.constData(), job,
                described.constData());
    } else {
        qCDebug(lcDevices, "not sent to queue %s: %s; options: %s", queue.constData(),
                cupsLastErrorString(), described.constData());
    }
    return job;
}

} // namespace vantrel::devices
