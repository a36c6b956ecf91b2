/*
 * Stores each main-window setting the moment its control changes. bind() connects each control's
 * event to one handler, and each handler reads the control and writes its value as text under its
 * key, sometimes enabling or disabling a dependent control. The Created event is bound here as
 * well, to the restore routine. The tolerance handler also updates the shared workflow state, and
 * OnProgramExit frees the captured data held there.
 */
#include "app/settings_handlers.h"

#include "app/main_window_definition.h"
#include "platform/dialogs.h"
#include "platform/text_number.h"
#include "ui/button_controls.h"
#include "ui/list_controls.h"
#include "ui/range_controls.h"
#include "ui/text_controls.h"
#include "ui/window.h"
#include "workflows/workflow_state.h"

using namespace Qt::StringLiterals;

namespace vantrel::app {

namespace key = core::settings_key;

SettingsHandlers::SettingsHandlers(ui::Window& window, const core::SettingsStore& settings,
                                   const core::ProgramPaths& paths)
    : window_(window)
    , settings_(settings)
    , paths_(paths) {}

void SettingsHandlers::bind() {
    using ui::EventKind;
    window_.bind(control::kMainWindow, EventKind::Created, this,
                 &SettingsHandlers::OnMainWindowCreated);
    window_.bind(control::kDeviceList, EventKind::SelectionChanged, this,
                 &SettingsHandlers::OnDeviceSelected);
    window_.bind(control::kResolutionBox, EventKind::TextChanged, this,
                 &SettingsHandlers::OnResolutionChanged);
    window_.bind(control::kColourModeList, EventKind::SelectionChanged, this,
                 &SettingsHandlers::OnColourModeSelected);
    window_.bind(control::kFormatList, EventKind::SelectionChanged, this,
                 &SettingsHandlers::OnFormatSelected);
    window_.bind(control::kBrowseFolderButton, EventKind::Click, this,
                 &SettingsHandlers::OnBrowseSaveFolderClicked);
    window_.bind(control::kOverlayCheckBox, EventKind::Click, this,
                 &SettingsHandlers::OnOverlayToggled);
    window_.bind(control::kTransparentColourPicker, EventKind::ColourChanged, this,
                 &SettingsHandlers::OnTransparentColourChanged);
    window_.bind(control::kQualitySlider, EventKind::PositionChanged, this,
                 &SettingsHandlers::OnQualityChanged);
    window_.bind(control::kToleranceMenuItem, EventKind::MenuItemChosen, this,
                 &SettingsHandlers::OnToleranceMenu);
}

void SettingsHandlers::OnDeviceSelected() {
    // The selected caption is stored, not its index; a device refresh later matches the caption
    // byte for byte to choose its selection.
    settings_.write(key::kDefaultDevice,
                    window_.control<ui::DropDownList>(control::kDeviceList).selectedText());
}

void SettingsHandlers::OnResolutionChanged() {
    // This runs on every text change, so a partly typed value is saved too.
    settings_.write(key::kResolution,
                    window_.control<ui::EditBox>(control::kResolutionBox).content());
}

void SettingsHandlers::OnColourModeSelected() {
    auto& modes = window_.control<ui::DropDownList>(control::kColourModeList);
    auto& resolution = window_.control<ui::EditBox>(control::kResolutionBox);
    // The item's position is stored, while the pixel type comes from the item's value, so the two
    // numbers can differ.
    settings_.write(key::kColourMode, QString::number(modes.selection()));
    // The box is re-enabled first, so switching from grey back to colour unlocks it.
    resolution.setEnabled(true);
    const int pixelType = modes.itemValueAt(modes.selection());
    if (pixelType == 0 || pixelType == 1) {
        // Grey and black-and-white scan at the source's own resolution.
        resolution.setContent(u"0"_s);
        resolution.setEnabled(false);
    }
}

void SettingsHandlers::OnFormatSelected() {
    auto& formats = window_.control<ui::DropDownList>(control::kFormatList);
    settings_.write(key::kPictureFormat, QString::number(formats.selection()));
    // Only an item whose value is 0 enables the quality slider; every other format disables it.
    const bool jpeg = formats.itemValueAt(formats.selection()) == 0;
    window_.control<ui::Slider>(control::kQualitySlider).setEnabled(jpeg);
}

void SettingsHandlers::OnBrowseSaveFolderClicked() {
    const auto folder = platform::dialogs().browseFolder({.title = "选择保存目录"});
    // A cancelled or empty choice changes neither the box nor the setting.
    if (!folder || folder->empty()) {
        return;
    }
    const QString path = QString::fromStdString(*folder);
    window_.control<ui::EditBox>(control::kSaveFolderBox).setContent(path);
    settings_.write(key::kSaveFolder, path);
}

void SettingsHandlers::OnOverlayToggled() {
    const bool on = window_.control<ui::CheckBox>(control::kOverlayCheckBox).isChecked();
    // The colour picker is usable only while the overlay box is checked.
    window_.control<ui::ColourPicker>(control::kTransparentColourPicker).setEnabled(on);
    // The value is stored as "1" or "0", and the restore routine compares it with "1".
    settings_.write(key::kOverlay, on ? u"1"_s : u"0"_s);
}

void SettingsHandlers::OnTransparentColourChanged() {
    const auto colour =
        window_.control<ui::ColourPicker>(control::kTransparentColourPicker).colour();
    // The colour is stored as a decimal number.
    settings_.write(key::kTransparentColour, QString::number(colour));
}

void SettingsHandlers::OnQualityChanged() {
    auto& label = window_.control<ui::Label>(control::kQualityLabel);
    // The label mirrors the slider, and the label's text is what gets stored, so the saved value
    // always equals the number shown. The restore routine reads that caption back into the
    // slider's position.
    label.setCaption(
        QString::number(window_.control<ui::Slider>(control::kQualitySlider).position()));
    settings_.write(key::kJpegQuality, label.caption());
}

void SettingsHandlers::OnToleranceMenu() {
    const QString current = settings_.read(key::kColourTolerance);
    // The dialog accepts only digits and minus signs, and the current setting is offered as the
    // starting text.
    const auto entered = platform::dialogs().askText({
        .title = "设置色差值",
        .prompt = "请输入图像处理的允许色差值",
        .initialText = current.toStdString(),
        .okCaption = "确认输入(&O)",
        .cancelCaption = "取消(&C)",
        .allowedCharacters = "-0123456789",
    });
    // A cancelled dialog returns no value and leaves everything unchanged.
    if (!entered) {
        return;
    }
    settings_.write(key::kColourTolerance, QString::fromStdString(*entered));
    // The text is stored as typed, while the workflow state gets its integer value, so the new
    // tolerance applies to the next processing without a restart.
    workflows::workflowState().colourTolerance = platform::textToInteger(*entered);
}

void OnProgramExit() {
    auto& captured = workflows::workflowState().capturedSide;
    // Clearing and then asking to shrink frees the buffer's capacity as well as its elements.
    captured.clear();
    captured.shrink_to_fit();
}

} // namespace vantrel::app
