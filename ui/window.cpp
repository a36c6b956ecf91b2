#include "ui/window.h"

#include "platform/dialogs.h"
#include "ui/button_controls.h"
#include "ui/char_filter.h"
#include "ui/container_controls.h"
#include "ui/list_controls.h"
#include "ui/qt_text.h"
#include "ui/range_controls.h"
#include "ui/text_controls.h"
#include "ui/toolbar.h"

#include <QAction>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <new>

namespace vantrel::ui {
namespace {

const char* eventName(EventKind kind) {
    switch (kind) {
    case EventKind::Created:
        return "Created";
    case EventKind::Click:
        return "Click";
    case EventKind::SelectionChanged:
        return "SelectionChanged";
    case EventKind::TextChanged:
        return "TextChanged";
    case EventKind::ColourChanged:
        return "ColourChanged";
    case EventKind::PositionChanged:
        return "PositionChanged";
    case EventKind::ToolbarButtonClick:
        return "ToolbarButtonClick";
    case EventKind::LeftDoubleClick:
        return "LeftDoubleClick";
    case EventKind::PictureAcquired:
        return "PictureAcquired";
    case EventKind::MenuItemChosen:
        return "MenuItemChosen";
    }
    return "?";
}

constexpr EventKind kAllEvents[] = {
    EventKind::Created,
    EventKind::Click,
    EventKind::SelectionChanged,
    EventKind::TextChanged,
    EventKind::ColourChanged,
    EventKind::PositionChanged,
    EventKind::ToolbarButtonClick,
    EventKind::LeftDoubleClick,
    EventKind::PictureAcquired,
    EventKind::MenuItemChosen,
};

QFont controlFont(const ControlDefinition& d, QFont font) {
    if (d.fontPixelSize > 0) {
        font.setPixelSize(d.fontPixelSize);
    }
    if (d.flags & Bold) {
        font.setBold(true);
    }
    return font;
}

// A screen (or a window manager's report of one) with less room than this still gets a window of
// this size: its controls then scroll in a view of some use rather than in a sliver.
constexpr QSize kSmallestView(240, 160);

// The size of the scroll area that shows `client` within `room`: the whole client where it fits;
// otherwise as much as fits, with room beside it for the scroll bars (`bars`: the vertical bar's
// width, the horizontal bar's height). The bar one direction needs takes room from the other,
// which may then need a bar of its own.
QSize scrolledViewSize(QSize client, QSize room, QSize bars) {
    bool vertical = client.height() > room.height();
    bool horizontal = client.width() > room.width();
    if (vertical && !horizontal) {
        horizontal = client.width() + bars.width() > room.width();
    } else if (horizontal && !vertical) {
        vertical = client.height() + bars.height() > room.height();
    }
    return {std::min(client.width() + (vertical ? bars.width() : 0), room.width()),
            std::min(client.height() + (horizontal ? bars.height() : 0), room.height())};
}

} // namespace

Window::Window(const WindowDefinition& definition, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint)
    , definition_(definition)
    , client_(new QWidget(this))
    , scroll_(new QScrollArea(this)) {
    setObjectName(qtText(definition.name));
    setWindowTitle(qtText(definition.caption));
    QIcon icon;
    for (std::string_view file : definition.iconFiles) {
        icon.addFile(qtText(file));
    }
    setWindowIcon(icon);
    // The client keeps its own size (the scroll area does not resize it), so every control stands
    // where the definition puts it; on a screen too small for the window it scrolls.
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidget(client_);
    setCentralWidget(scroll_);
    buildMenus();
    build();
    applyAccessibleNames();
    fitToScreen();
}

Window::~Window() = default;

void Window::buildMenus() {
    for (const MenuDefinition& menu : definition_.menus) {
        QMenu* qmenu = menuBar()->addMenu(qtText(menu.caption));
        for (const MenuItemDefinition& item : menu.items) {
            auto component = std::make_unique<Component>(item.caption, item.caption);
            component->attach(this);
            Component* raw = component.get();
            QAction* action = qmenu->addAction(qtText(item.caption));
            connect(action, &QAction::triggered, this,
                    [raw] { raw->raiseEvent(EventKind::MenuItemChosen); });
            controls_.emplace(std::string(item.caption), raw);
            components_.push_back(std::move(component));
        }
    }
}

void Window::build() {
    for (const ControlDefinition& d : definition_.controls) {
        QWidget* parent = client_;
        if (!d.parent.empty()) {
            auto it = widgets_.find(d.parent);
            if (it == widgets_.end()) {
                throw std::logic_error("parent defined after its child: " + std::string(d.name));
            }
            parent = it->second;
        }
        if (d.kind == ControlKind::Component) {
            auto component = std::make_unique<Component>(d.name, d.text);
            component->attach(this);
            controls_.emplace(std::string(d.name), component.get());
            components_.push_back(std::move(component));
            continue;
        }
        QWidget* widget = createControl(d, parent);
        widget->setObjectName(qtText(d.name));
        widget->setFont(controlFont(d, widget->font()));
        QRect geometry(d.rect.left, d.rect.top, d.rect.width, d.rect.height);
        if (d.kind == ControlKind::Toolbar) {
            // Pictures above captions need more height than a plain button row.
            geometry.setHeight(std::max(geometry.height(), widget->sizeHint().height()));
        }
        if (auto* box = dynamic_cast<PictureBox*>(parent)) {
            geometry.translate(box->clientOrigin());
        }
        widget->setGeometry(geometry);
        if (d.flags & Hidden) {
            widget->hide();
        }
        auto* control = dynamic_cast<Control*>(widget);
        control->attach(this);
        controls_.emplace(std::string(d.name), control);
        widgets_.emplace(std::string(d.name), widget);
    }
}

QWidget* Window::createControl(const ControlDefinition& d, QWidget* parent) {
    switch (d.kind) {
    case ControlKind::Label: {
        auto* w = new Label(d.name, parent);
        w->setCaption(qtText(d.text));
        return w;
    }
    case ControlKind::EditBox: {
        auto* w = new EditBox(d.name, parent);
        w->setContent(qtText(d.text));
        w->setReadOnly(d.flags & ReadOnly);
        if (d.flags & CentredText) {
            w->setAlignment(Qt::AlignCenter);
        }
        if (!d.allowedCharacters.empty()) {
            installCharFilter(w, qtText(d.allowedCharacters));
        }
        return w;
    }
    case ControlKind::DropDownList:
        return new DropDownList(d.name, parent);
    case ControlKind::Button:
    case ControlKind::PictureButton: {
        auto* w = new Button(d.name, parent);
        if (d.kind == ControlKind::PictureButton) {
            // The caption is not displayed; it names the button for tooltips and screen readers.
            w->setIcon(QIcon(qtText(d.picture)));
            w->setIconSize(QSize(20, 20));
            w->setToolTip(qtText(d.text));
            w->setAccessibleName(qtText(d.text));
        } else {
            w->setText(qtText(d.text));
        }
        return w;
    }
    case ControlKind::CheckBox: {
        auto* w = new CheckBox(d.name, parent);
        w->setText(qtText(d.text));
        w->setCheckedQuietly(d.flags & Checked);
        return w;
    }
    case ControlKind::ColourPicker:
        return new ColourPicker(d.name, parent);
    case ControlKind::Slider: {
        auto* w = new Slider(d.name, parent);
        w->setRange(d.range.minimum, d.range.maximum);
        w->setSingleStep(d.range.lineStep);
        w->setPageStep(d.range.pageStep);
        w->setPosition(d.range.position);
        return w;
    }
    case ControlKind::HorizontalScrollBar:
        return new ScrollBar(d.name, Qt::Horizontal, parent);
    case ControlKind::VerticalScrollBar:
        return new ScrollBar(d.name, Qt::Vertical, parent);
    case ControlKind::GroupBox: {
        auto* w = new GroupBox(d.name, parent);
        w->setTitle(qtText(d.text));
        return w;
    }
    case ControlKind::Toolbar: {
        auto* w = new Toolbar(d.name, parent);
        w->addButtons(d.buttons, d.pictures);
        return w;
    }
    case ControlKind::ListView: {
        auto* w = new ListView(d.name, parent);
        QStringList captions;
        for (const auto& column : d.columns) {
            captions << qtText(column.caption);
        }
        w->setHeaderLabels(captions);
        for (int i = 0; i < static_cast<int>(d.columns.size()); ++i) {
            w->setColumnWidth(i, d.columns[static_cast<std::size_t>(i)].width);
        }
        return w;
    }
    case ControlKind::PictureBox: {
        auto* w = new PictureBox(d.name, parent);
        if (d.background != kNoColour) {
            w->setBackground(d.background);
        }
        w->setBordered(d.flags & Bordered);
        if (!d.picture.empty()) {
            QFile file(qtText(d.picture));
            if (file.open(QIODevice::ReadOnly)) {
                w->setPictureBytes(file.readAll());
            }
        }
        return w;
    }
    case ControlKind::DrawingSurface:
        return new DrawingSurfaceWidget(d.name, parent);
    case ControlKind::Component:
        break;
    }
    throw std::logic_error("unknown control kind");
}

void Window::applyAccessibleNames() {
    for (const ControlDefinition& d : definition_.controls) {
        auto it = widgets_.find(d.name);
        if (it == widgets_.end()) {
            continue;
        }
        QWidget* widget = it->second;
        if (!d.labelledBy.empty()) {
            auto* label = dynamic_cast<Label*>(find(d.labelledBy));
            if (!label) {
                throw std::logic_error("no label named " + std::string(d.labelledBy));
            }
            label->setBuddy(widget);
            widget->setAccessibleName(label->caption());
        } else if (!d.accessibleName.empty()) {
            widget->setAccessibleName(qtText(d.accessibleName));
        }
    }
}

Control* Window::find(std::string_view name) const {
    auto it = controls_.find(name);
    return it == controls_.end() ? nullptr : it->second;
}

void Window::bind(std::string_view control, EventKind kind, Handler handler) {
    if (control != definition_.name && !find(control)) {
        throw std::logic_error("binding to an unknown control: " + std::string(control));
    }
    handlers_[{std::string(control), kind}] = std::move(handler);
}

std::vector<std::string> Window::unboundEvents() const {
    std::vector<std::string> missing;
    auto check = [&](std::string_view name, EventSet events) {
        for (EventKind kind : kAllEvents) {
            if (events.contains(kind) && !handlers_.contains({std::string(name), kind})) {
                missing.push_back(std::string(name) + ":" + eventName(kind));
            }
        }
    };
    check(definition_.name, definition_.events);
    for (const auto& menu : definition_.menus) {
        for (const auto& item : menu.items) {
            check(item.caption, item.events);
        }
    }
    for (const auto& d : definition_.controls) {
        check(d.name, d.events);
    }
    return missing;
}

void Window::finishCreation() {
    if (created_) {
        return;
    }
    if (auto it = handlers_.find({std::string(definition_.name), EventKind::Created});
        it != handlers_.end() && it->second) {
        it->second({});
    }
    created_ = true;
}

void Window::deliverEvent(std::string_view control, EventKind kind, const EventArgs& args) {
    if (!created_) {
        return;
    }
    auto it = handlers_.find({std::string(control), kind});
    if (it != handlers_.end() && it->second) {
        // Copy: a handler may rebind while it runs, and it may run re-entrantly.
        Handler handler = it->second;
        try {
            handler(args);
        } catch (const std::bad_alloc&) {
            // The operations that handle pages fail cleanly on their own; whatever else runs
            // out of memory ends that one action, never the program and the pages it shows.
            platform::dialogs().showMessage({.text = "内存不足，操作没有完成"});
        }
    }
}

QSize Window::minimumClientSize() const {
    int right = 0;
    int bottom = 0;
    for (const ControlDefinition& d : definition_.controls) {
        if (d.parent.empty() && d.kind != ControlKind::Component) {
            right = std::max(right, d.rect.left + d.rect.width);
            bottom = std::max(bottom, d.rect.top + d.rect.height);
        }
    }
    return {right, bottom};
}

QSize Window::scrollBarExtents() const {
    // Bars that lie over the content (a style's transient bars) take no room beside it.
    const int overlap =
        scroll_->style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, nullptr, scroll_);
    if (overlap != 0) {
        return {};
    }
    return {scroll_->verticalScrollBar()->sizeHint().width(),
            scroll_->horizontalScrollBar()->sizeHint().height()};
}

void Window::fitToScreen() {
    // The outer size covers frame, caption and menu bar. Without a window manager there is no
    // frame, so the window itself takes the whole outer size; with one, the frame's share is taken
    // off, but never so much that a control is cut off.
    const QSize frame = frameGeometry().size() - geometry().size();
    const int menu = menuBar()->sizeHint().height();
    const QSize minimum = minimumClientSize();
    const QSize client(std::max(definition_.outerWidth - frame.width(), minimum.width()),
                       std::max(definition_.outerHeight - frame.height() - menu, minimum.height()));
    client_->setFixedSize(client);
    QSize view = client;
    QScreen* screen = this->screen();
    if (screen) {
        // Where the screen's available area (a laptop's 768 rows less its panel) is smaller than
        // the window, the window fits that area and the controls scroll.
        const QSize room = screen->availableGeometry().size() - frame - QSize(0, menu);
        view = scrolledViewSize(client, room.expandedTo(kSmallestView), scrollBarExtents());
    }

    // A panel that appears or a change of resolution changes the room.
    if (screen != fittedScreen_) {
        disconnect(availableAreaWatch_);
        if (screen) {
            availableAreaWatch_ =
                connect(screen, &QScreen::availableGeometryChanged, this, &Window::fitToScreen);
        }
    }
    // Noted before the size changes: the platform may report a change of screen while it resizes.
    fittedScreen_ = screen;
    fittedPosition_ = pos();
    setFixedSize(view + QSize(0, menu));
}

void Window::followScreen() {
    // The native window exists once the window is shown; Qt may make a new one later (it does
    // when the window moves to a screen it cannot share with the old one).
    QWindow* handle = windowHandle();
    if (!handle || handle == watchedHandle_) {
        return;
    }
    watchedHandle_ = handle;
    connect(handle, &QWindow::screenChanged, this, [this] {
        // A window that has not moved since it was fitted came onto this screen through its own
        // change of size (it stands across the border of two screens); fitting it again would
        // change its size back, and could go on for ever.
        if (fittedScreen_ && pos() == fittedPosition_) {
            return;
        }
        // Once the platform has finished moving the window: a size set while it reports the move
        // would be overwritten by the size it reports with it.
        QTimer::singleShot(0, this, &Window::fitToScreen);
    });
}

void Window::showCentred() {
    fitToScreen();
    if (const QScreen* screen = this->screen()) {
        // Until the window is first shown its frame counts as nothing, as the definition's outer
        // size does without a window manager.
        const QSize outer = frameGeometry().size();
        const QRect whole = screen->geometry();
        const QRect available = screen->availableGeometry();
        int left = whole.left() + (whole.width() - outer.width()) / 2;
        int top = whole.top() + (whole.height() - outer.height()) / 2;
        // Inside the available area where the window fits it; otherwise the caption and menu
        // stay reachable.
        left = std::max(std::min(left, available.right() + 1 - outer.width()), available.left());
        top = std::max(std::min(top, available.bottom() + 1 - outer.height()), available.top());
        move(left, top);
    }
    fittedPosition_ = pos();
    show();
}

bool Window::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange) {
        followScreen();
        // The window manager reports its frame only after the window is mapped.
        QTimer::singleShot(0, this, [this] { fitToScreen(); });
    }
    return handled;
}

} // namespace vantrel::ui
