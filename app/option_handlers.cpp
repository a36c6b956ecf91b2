/*
 * Handles the main window's option controls: choosing and clearing the background picture,
 * scrolling the preview, opening a saved file from the list, and saving. Each handler reads its
 * control from the window and then updates another control, moves the preview panel, calls the
 * picture output, or goes through the installed dialogs and desktop services. bind() has to run
 * before any of these handlers receives events.
 */
#include "app/option_handlers.h"

#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "ui/container_controls.h"
#include "ui/list_controls.h"
#include "ui/range_controls.h"
#include "ui/text_controls.h"
#include "ui/window.h"
#include "workflows/control_names.h"
#include "workflows/panel.h"
#include "workflows/picture_output.h"

#include <filesystem>

namespace vantrel::app {
void OptionHandlers::bind() {
    using ui::EventKind;
    window_.bind(control::kChooseBackgroundButton, EventKind::Click, this,
                 &OptionHandlers::OnChooseBackgroundClicked);
    window_.bind(control::kClearBackgroundButton, EventKind::Click, this,
                 &OptionHandlers::OnClearBackgroundClicked);
    window_.bind(control::kPreviewHScroll, EventKind::PositionChanged, this,
                 &OptionHandlers::OnPreviewHScroll);
    window_.bind(control::kPreviewVScroll, EventKind::PositionChanged, this,
                 &OptionHandlers::OnPreviewVScroll);
    window_.bind(control::kSavedFilesList, EventKind::LeftDoubleClick, this,
                 &OptionHandlers::OnSavedFileDoubleClicked);
    window_.bind(control::kSaveButton, EventKind::Click, this, &OptionHandlers::OnSaveClicked);
    window_.bind(control::kSaveAndOpenButton, EventKind::Click, this,
                 &OptionHandlers::OnSaveAndOpenFolderClicked);
}

void OptionHandlers::OnChooseBackgroundClicked() {
    const auto& dialog = window_.control<ui::Component>(control::kFileDialog);
    // The file dialog component's text serves as the open-file filter.
    const auto chosen = platform::dialogs().chooseOpenFile({.filter = dialog.text()});
    // A cancelled or empty choice leaves the path box as it was.
    if (chosen && !chosen->empty()) {
        window_.control<ui::EditBox>(control::kBackgroundPathBox)
            .setContent(QString::fromStdString(*chosen));
    }
}

void OptionHandlers::OnClearBackgroundClicked() {
    window_.control<ui::EditBox>(control::kBackgroundPathBox).setContent(QString());
}

void OptionHandlers::OnPreviewHScroll() {
    // The negated position is passed as the horizontal offset, so position 120 gives -120; nullopt
    // leaves the vertical argument unset.
    workflows::movePreviewPanel(
        window_, -window_.control<ui::ScrollBar>(control::kPreviewHScroll).position(),
        std::nullopt);
}

void OptionHandlers::OnPreviewVScroll() {
    workflows::movePreviewPanel(
        window_, std::nullopt,
        -window_.control<ui::ScrollBar>(control::kPreviewVScroll).position());
}

void OptionHandlers::OnSavedFileDoubleClicked() {
    auto& list = window_.control<ui::ListView>(control::kSavedFilesList);
    const int row = list.selectedRow();
    // Row -1 means no row is selected, and the handler then does nothing.
    if (row < 0) {
        return;
    }
    // Column 1 of the selected row holds the file's path.
    const std::string path = list.cellText(row, 1).toStdString();
    std::error_code ignored;
    // symlink_status looks at the entry itself, so a dangling symbolic link still counts as
    // existing. The error code keeps a failed status lookup from throwing and makes the file count
    // as missing.
    if (!path.empty() && std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) {
        // The path goes to the desktop as one argument, blanks and all; a failure to start the
        // handler is not reported.
        platform::desktop().openPath(path);
        return;
    }
    platform::dialogs().showMessage({.text = "文件不存在", .icon = platform::MessageIcon::Error});
}

void OptionHandlers::OnSaveClicked() {
    output_.SaveCurrentPicture();
}

void OptionHandlers::OnSaveAndOpenFolderClicked() {
    output_.SaveCurrentPicture();
    // The folder is opened after saving, so the new file is already in it.
    workflows::OpenSaveFolder(window_);
}

} // namespace vantrel::app
