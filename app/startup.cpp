// Restoring every setting into the main window's controls when the window is created.

#include "app/main_window_definition.h"
#include "app/settings_handlers.h"
#include "core/choice_lists.h"
#include "platform/text_number.h"
#include "ui/button_controls.h"
#include "ui/list_controls.h"
#include "ui/qt_text.h"
#include "ui/range_controls.h"
#include "ui/runtime.h"
#include "ui/text_controls.h"
#include "ui/window.h"
#include "workflows/workflow_state.h"

#include <filesystem>

using namespace Qt::StringLiterals;

namespace vantrel::app {
namespace {

std::int32_t toInteger(const QString& text) {
    return platform::textToInteger(text.toStdString());
}

constexpr int kBlueGreyScheme = 1;

} // namespace

void SettingsHandlers::OnMainWindowCreated() {
    namespace key = core::settings_key;
    ui::applyThemedDrawing(kBlueGreyScheme);

    window_.control<ui::EditBox>(control::kResolutionBox)
        .setContent(settings_.read(key::kResolution));

    workflows::workflowState().colourTolerance = toInteger(settings_.read(key::kColourTolerance));

    auto& colourModes = window_.control<ui::DropDownList>(control::kColourModeList);
    for (const core::ColourModeChoice& choice : core::kColourModes) {
        colourModes.addItemWithValue(ui::qtText(choice.caption), choice.pixelType);
    }
    colourModes.setSelection(toInteger(settings_.read(key::kColourMode)));

    auto& formats = window_.control<ui::DropDownList>(control::kFormatList);
    for (std::size_t i = 0; i < core::kWindowPageFormats; ++i) {
        formats.addItemWithValue(ui::qtText(core::kPageFormats[i].caption), int(i));
    }
    formats.setSelection(toInteger(settings_.read(key::kPictureFormat)));

    auto& saveFolder = window_.control<ui::EditBox>(control::kSaveFolderBox);
    saveFolder.setContent(settings_.read(key::kSaveFolder));
    if (saveFolder.content().isEmpty()) {
        // The default folder is created, with the folders above it (a new account may have no
        // pictures folder yet), when nothing of that name exists; it is not written to the
        // settings file, and a failure to create it is not reported.
        const std::filesystem::path folder = paths_.defaultSaveFolder();
        std::error_code ignored;
        if (!std::filesystem::exists(std::filesystem::symlink_status(folder, ignored))) {
            std::filesystem::create_directories(folder, ignored);
        }
        saveFolder.setContent(QString::fromStdString(folder.string()));
    }

    const bool overlay = settings_.read(key::kOverlay) == u"1"_s;
    window_.control<ui::CheckBox>(control::kOverlayCheckBox).setCheckedQuietly(overlay);
    auto& picker = window_.control<ui::ColourPicker>(control::kTransparentColourPicker);
    picker.setEnabled(overlay);

    // Any number is taken; only the colour's 24 bits matter.
    picker.setColour(
        static_cast<std::uint32_t>(toInteger(settings_.read(key::kTransparentColour))));

    auto& qualityLabel = window_.control<ui::Label>(control::kQualityLabel);
    qualityLabel.setCaption(settings_.read(key::kJpegQuality, qualityLabel.caption()));
    window_.control<ui::Slider>(control::kQualitySlider)
        .setPosition(toInteger(qualityLabel.caption()));
}

} // namespace vantrel::app
