/*
 * Implements the program's dialog interface with Qt dialogs, turning each request's UTF-8 strings
 * into QString and each answer back into std::string or a colour value. Every dialog runs modally
 * through exec() or a static Qt call and returns only when the user closes it. A cancelled dialog
 * is reported as std::nullopt, or as Cancel for message boxes. The input box, file dialogs and
 * colour chooser are parented to the active window, which may be null. toQtFileFilter converts the
 * interface's pipe-separated filter into Qt's filter syntax.
 */
#include "ui/qt_dialogs.h"

#include "ui/colour_value.h"
#include "ui/input_box.h"
#include "ui/logging.h"
#include "ui/qt_text.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace vantrel::ui {
namespace {

QMessageBox::Icon toQtIcon(platform::MessageIcon icon) {
    switch (icon) {
    case platform::MessageIcon::Information:
        return QMessageBox::Information;
    case platform::MessageIcon::Question:
        return QMessageBox::Question;
    case platform::MessageIcon::Warning:
        return QMessageBox::Warning;
    case platform::MessageIcon::Error:
        return QMessageBox::Critical;
    case platform::MessageIcon::None:
        // None, and any value not listed, falls through to no icon.
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

platform::DialogAnswer QtDialogs::showMessage(const platform::MessageRequest& request) {
    // No owner window; application-modal so that every window of the program waits for it.
    QMessageBox box(toQtIcon(request.icon), qtText(request.caption), qtText(request.text),
                    QMessageBox::Ok);
    // Any other buttons value keeps the single OK button.
    if (request.buttons == platform::MessageButtons::OkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    }
    box.setWindowModality(Qt::ApplicationModal);
    // What the user saw, in the words shown: a bug report often starts from a message.
    qCDebug(lcUi, "message shown: %s", qUtf8Printable(box.text()));
    // Anything but OK, including closing the box, counts as Cancel.
    const bool ok = box.exec() == QMessageBox::Ok;
    qCDebug(lcUi, "message answered: %s", ok ? "OK" : "Cancel");
    return ok ? platform::DialogAnswer::Ok : platform::DialogAnswer::Cancel;
}

std::optional<std::string> QtDialogs::askText(const platform::InputRequest& request) {
    InputBox box(request, QApplication::activeWindow());
    if (box.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return box.text().toStdString();
}

std::optional<std::string> QtDialogs::browseFolder(const platform::FolderRequest& request) {
    // Qt's own dialog has a path field the user can type into.
    const QString path = QFileDialog::getExistingDirectory(
        QApplication::activeWindow(), qtText(request.title), QString(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // Qt returns an empty path when the user cancels.
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path.toStdString();
}

std::optional<std::string> QtDialogs::chooseOpenFile(const platform::OpenFileRequest& request) {
    const QString path =
        QFileDialog::getOpenFileName(QApplication::activeWindow(), qtText(request.title), QString(),
                                     toQtFileFilter(request.filter));
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path.toStdString();
}

std::optional<std::string> QtDialogs::chooseSaveFile(const platform::SaveFileRequest& request) {
    const QString path =
        QFileDialog::getSaveFileName(QApplication::activeWindow(), qtText(request.title),
                                     qtText(request.suggestedName), toQtFileFilter(request.filter));
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path.toStdString();
}

std::optional<std::uint32_t> QtDialogs::chooseColour(std::uint32_t initial) {
    const QColor chosen = QColorDialog::getColor(toQColor(initial), QApplication::activeWindow());
    // Qt returns an invalid colour when the dialog is cancelled.
    if (!chosen.isValid()) {
        return std::nullopt;
    }
    return toColourValue(chosen);
}

void QtDialogs::beep() {
    QApplication::beep();
}

QString toQtFileFilter(const std::string& filter) {
    // Example: "Images|*.png;*.jpg|All|*.*" splits into four parts and becomes "Images (*.png
    // *.jpg);;All (*.*)".
    const QStringList parts = qtText(filter).split(u'|');
    QStringList entries;
    // Parts are taken in pairs; a trailing description with no patterns is dropped, and an empty
    // filter gives an empty result.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        // Empty patterns, as in "*.a;;*.b", are skipped.
        const QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        const QString shown = u'(' + patterns.join(u' ') + u')';
        // Qt reads the patterns from the last parentheses of an entry, so a description that
        // already ends with exactly them ("文件 (*.pdf)") is complete as it stands.
        if (description.endsWith(shown)) {
            entries << description;
        } else {
            entries << description + u' ' + shown;
        }
    }
    return entries.join(u";;"_s);
}

} // namespace vantrel::ui
