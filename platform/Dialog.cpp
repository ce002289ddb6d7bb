/*
 * Runs a dialog described by a template on top of a toolkit window. Create turns the template into
 * a window, its controls and their resize rules, then hands over to OnInitDialog; DoModal creates
 * on demand, shows the window and blocks until it is closed. Button clicks and the system menu's
 * close entry meet in OnCommand, which leads to OnOK or OnCancel, while slider movements go to
 * OnHScroll. UpdateData carries values between members and controls through DoDataExchange.
 * Timers, posted calls and data exchange have no effect before Create has made the window.
 */
#include "platform/Dialog.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QWindow>

#include "platform/ControlFactory.h"
#include "platform/DataExchange.h"
#include "platform/DialogUnits.h"
#include "platform/DialogWindow.h"
#include "platform/QtText.h"
#include "platform/SliderNotifications.h"

using quellix::ToQString;

namespace {

Qt::WindowFlags WindowFlagsFor(std::uint32_t style) {
    // CustomizeWindowHint turns off the toolkit's default title bar buttons, so a button appears
    // only when its style bit is set below.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (style & quellix::kSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & quellix::kMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
    if (style & quellix::kMaximizeBox) flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

}  // namespace

CDialog::CDialog(const quellix::DialogTemplate& dialogTemplate, CWnd* parent)
    : m_template(dialogTemplate), m_parent(parent) {}

CDialog::~CDialog() = default;

bool CDialog::Create() {
    // A repeated call, even one from inside OnInitDialog, neither builds a second window nor
    // initialises again.
    if (m_window) return m_initResult;
    QWidget* parentWidget = m_parent ? m_parent->GetSafeHwnd() : nullptr;
    m_window = std::make_unique<quellix::DialogWindow>(*this, parentWidget);
    m_window->setWindowFlags(WindowFlagsFor(m_template.style));
    m_window->setWindowTitle(ToQString(m_template.caption));
    m_window->setAcceptDrops((m_template.style & quellix::kAcceptFiles) != 0);
    // The font must be set before the base units are taken from it, since every later conversion
    // to pixels uses those units.
    m_window->setFont(quellix::DialogFont(m_template));
    m_baseUnits = quellix::BaseUnitsOf(m_window->font());

    // This size is the zero point for resizing: LayOutControls measures growth and shrinkage
    // against it, whatever size the window really gets.
    m_templateClient = quellix::MapDialogRect(m_template.rect, m_baseUnits);
    const quellix::PixelRect& client = m_templateClient;
    if (m_template.style & quellix::kResizable) {
        const quellix::PixelRect minimum = quellix::MapDialogRect(
            {0, 0, m_template.minimum.cx, m_template.minimum.cy}, m_baseUnits);
        m_window->setMinimumSize(minimum.width, minimum.height);
        m_window->resize(client.width, client.height);
        SizeToScreen();
    } else {
        m_window->setFixedSize(client.width, client.height);
    }
    Attach(m_window.get());
    CreateControls();
    // SizeToScreen may have changed the window's size before there were controls, so they are
    // brought into line here, ahead of OnInitDialog.
    LayOutControls();
    if (m_template.style & quellix::kSystemMenu)
        m_systemMenu.AppendMenu(MF_STRING, SC_CLOSE, "&Close");

    m_initResult = OnInitDialog();
    return m_initResult;
}

void CDialog::CreateControls() {
    // Collected now and linked after the loop, because a label may come before the control it
    // names.
    std::vector<std::pair<QLabel*, int>> captions;
    for (const quellix::ControlTemplate& control : m_template.controls) {
        QWidget* widget = quellix::CreateControlWidget(control, m_baseUnits, m_window.get());
        const int id = control.id;
        if (auto* label = qobject_cast<QLabel*>(widget); label && control.labelFor != 0) {
            captions.emplace_back(label, control.labelFor);
        }
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            // The window is the connection's context object, so the connection ends with the
            // window.
            QObject::connect(button, &QPushButton::clicked, m_window.get(),
                             [this, id] { OnCommand(id); });
        } else if (auto* slider = qobject_cast<QSlider*>(widget)) {
            quellix::ConnectScrollNotifications(slider, m_window.get(),
                                                [this, id](unsigned code, unsigned position) {
                                                    OnHScroll(code, position, GetDlgItem(id));
                                                });
        }
        // Controls with the static id are not entered, so GetDlgItem cannot find them. The map
        // owns the wrappers, and a repeated id replaces the earlier wrapper.
        if (id != quellix::kStaticId) m_controls[id] = std::make_unique<CWnd>(widget);
        // The index comes from the element's address, so the loop variable must stay a reference
        // into the template's controls. A control without an entry in the resizing list keeps its
        // place.
        const auto index = static_cast<std::size_t>(&control - m_template.controls.data());
        if (widget && (m_template.style & quellix::kResizable) &&
            index < m_template.resizing.size()) {
            const QRect placed = widget->geometry();
            m_following.push_back({widget,
                                   {placed.x(), placed.y(), placed.width(), placed.height()},
                                   m_template.resizing[index]});
        }
    }
    // A caption names its control: screen readers read it as the control's name.
    for (const auto& [label, id] : captions) {
        if (CWnd* named = GetDlgItem(id)) label->setBuddy(named->GetSafeHwnd());
    }
}

void CDialog::SizeToScreen() {
    const QScreen* screen = m_window->screen();
    if (!screen) return;
    // The window manager's frame is not known before the window is first
    // mapped; Qt's own dialogs allow 10 x 40 pixels for it then, and so do we.
    QMargins frame;
    if (const QWindow* handle = m_window->windowHandle()) frame = handle->frameMargins();
    if (frame.isNull()) frame = QMargins(5, 35, 5, 5);
    const QSize room = screen->availableGeometry().size().shrunkBy(frame);
    const QSize own(m_templateClient.width, m_templateClient.height);
    // Where the template's size fits it is kept; a smaller screen gets the
    // largest size that fits, though never below the minimum.
    if (own.width() <= room.width() && own.height() <= room.height()) return;
    // With 1014 x 728 pixels of room, a 1200 x 700 dialog becomes 1014 x 700: each side is cut on
    // its own, then raised to the minimum where it falls short.
    m_window->resize(own.boundedTo(room).expandedTo(m_window->minimumSize()));
}

void CDialog::LayOutControls() {
    if (m_following.empty()) return;
    // Below its minimum (only where no window manager holds the window to
    // it) the controls keep the minimum's places and what lies past the
    // window's edge is cut off, rather than shrinking to nothing.
    const QSize laidOut = m_window->size().expandedTo(m_window->minimumSize());
    const int dx = laidOut.width() - m_templateClient.width;
    const int dy = laidOut.height() - m_templateClient.height;
    // Each place is worked out from the template's rectangle, not the current one, so rounding
    // does not build up over many resizes. The rules are percentages: when the window is 50 pixels
    // wider, moveX 100 shifts a control by 50 and sizeX 50 widens it by 25.
    for (const FollowingControl& control : m_following) {
        const quellix::PixelRect& r = control.placed;
        const quellix::ControlResize& rule = control.resize;
        control.widget->setGeometry(r.x + quellix::MulDivRound(dx, rule.moveX, 100),
                                    r.y + quellix::MulDivRound(dy, rule.moveY, 100),
                                    r.width + quellix::MulDivRound(dx, rule.sizeX, 100),
                                    r.height + quellix::MulDivRound(dy, rule.sizeY, 100));
    }
}

void CDialog::ShowWindow() {
    if (!m_window) return;
    m_window->show();
    // When OnInitDialog returned false, the focus is left as it stands, so a dialog can choose its
    // own starting control.
    if (m_initResult) FocusFirstTabStop();
}

void CDialog::FocusFirstTabStop() {
    for (QWidget* child : m_window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if ((child->focusPolicy() & Qt::TabFocus) && child->isEnabled()) {
            child->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

// The window is kept after the run, so a second call shows the same one without running
// OnInitDialog again. A false result from Create does not stop the dialog from being shown.
int CDialog::DoModal() {
    if (!m_window) Create();
    m_window->m_ending = false;
    m_window->setModal(true);
    ShowWindow();
    const int result = m_window->exec();
    // Catches timers still running when the window closed by a way other than EndDialog.
    KillAllTimers();
    return result;
}

void CDialog::EndDialog(int result) {
    if (!m_window) return;
    KillAllTimers();
    m_window->m_ending = true;
    m_window->done(result);
}

// The call is queued and runs from the event loop, after the current handler has returned. It is
// dropped if the window is destroyed first.
void CDialog::PostCall(std::function<void()> call) {
    if (!m_window) return;
    QMetaObject::invokeMethod(m_window.get(), std::move(call), Qt::QueuedConnection);
}

// A failed exchange stops at the failing entry; what the earlier entries already transferred is
// not undone.
bool CDialog::UpdateData(bool saveAndValidate) {
    if (!m_window) return false;
    CDataExchange exchange(this, saveAndValidate);
    try {
        DoDataExchange(&exchange);
    } catch (const CDataExchange::Failure&) {
        return false;
    }
    return true;
}

CWnd* CDialog::GetDlgItem(int id) const {
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second.get();
}

void CDialog::SetDlgItemText(int id, std::string_view text) {
    if (CWnd* control = GetDlgItem(id)) control->SetWindowText(text);
}

// The menu is the dialog's own member, so entries added through this pointer stay for later
// openings.
CMenu* CDialog::GetSystemMenu(bool /*revert*/) {
    return (m_template.style & quellix::kSystemMenu) ? &m_systemMenu : nullptr;
}

void CDialog::SetIcon(const CIcon& icon, bool /*bigIcon*/) {
    // One toolkit icon holds every size; big and small are the same picture.
    if (m_window) m_window->setWindowIcon(icon.Get());
}

std::uintptr_t CDialog::SetTimer(std::uintptr_t id, unsigned periodMs) {
    if (!m_window) return 0;
    // Every request is recorded, including one whose timer then fails to start.
    m_timerRequests.push_back({id, periodMs});
    // An id has one timer at a time: asking again replaces the running one, which is gone even if
    // the new one fails to start.
    KillTimer(id);
    const int toolkitId = m_window->startTimer(static_cast<int>(periodMs), Qt::PreciseTimer);
    if (toolkitId == 0) return 0;
    m_timers[id] = toolkitId;
    // Timer id 0 is a valid id of ours; report success as the platform does, with a non-zero value.
    return id == 0 ? 1 : id;
}

bool CDialog::KillTimer(std::uintptr_t id) {
    const auto it = m_timers.find(id);
    if (it == m_timers.end()) return false;
    // SetTimer enters an id only when there is a window, so finding one means m_window is set.
    m_window->killTimer(it->second);
    m_timers.erase(it);
    return true;
}

// Starts again from the first entry each time, because KillTimer erases the entry it stops.
void CDialog::KillAllTimers() {
    while (!m_timers.empty()) KillTimer(m_timers.begin()->first);
}

bool CDialog::IsIconic() const { return m_window && m_window->isMinimized(); }

void CDialog::TrackSystemMenu(int globalX, int globalY, bool fromKeyboard) {
    CMenu* menu = GetSystemMenu(false);
    if (!menu || !m_window) return;
    // Must come before the items are read, so that changes made by the handler show in this
    // opening.
    OnInitMenuPopup(menu, 0, true);
    QMenu popup(m_window.get());
    for (const CMenu::Item& item : menu->Items()) {
        if (item.IsSeparator()) {
            popup.addSeparator();
            continue;
        }
        // The words alone are the entry's name (what a screen reader says);
        // the keys after the tab are its shortcut, shown beside it. The entry
        // does not take those keys itself: the window's shortcuts do.
        const std::string_view text = item.text;
        // An entry "Save\tCtrl+S" gives the name Save and the shortcut Ctrl+S. Without a tab the
        // whole text is the name.
        const std::size_t tab = text.find('\t');
        QAction* action = popup.addAction(ToQString(text.substr(0, tab)));
        if (tab != std::string_view::npos) {
            action->setShortcut(
                QKeySequence(ToQString(text.substr(tab + 1)), QKeySequence::PortableText));
        }
        action->setEnabled(!item.IsGrayed());
        action->setCheckable(item.checkable);
        action->setChecked(item.IsChecked());
        action->setData(item.id);
    }
    // Opened from the keyboard, the menu starts on its first entry, so that
    // Return runs it and the arrow keys move from there.
    if (fromKeyboard && !popup.actions().isEmpty()) {
        QAction* first = nullptr;
        for (QAction* action : popup.actions()) {
            if (!action->isSeparator()) {
                first = action;
                break;
            }
        }
        QObject::connect(&popup, &QMenu::aboutToShow, &popup,
                         [&popup, first] { popup.setActiveAction(first); });
    }
    // Blocks until the menu closes and gives null when nothing was chosen. The actions belong to
    // the local popup, so the id is read before it goes out of scope.
    QAction* chosen = popup.exec(QPoint(globalX, globalY));
    if (chosen) OnSysCommand(chosen->data().toUInt(), 0);
}

// Fills the controls from the members; returning true lets ShowWindow focus the first tab stop.
bool CDialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

// With no exchanges listed, UpdateData succeeds without moving a value.
void CDialog::DoDataExchange(CDataExchange* /*pDX*/) {}

void CDialog::OnCommand(int id) {
    if (id == IDOK) {
        OnOK();
    } else if (id == IDCANCEL) {
        OnCancel();
    }
}

void CDialog::OnOK() {
    // A value that fails validation keeps the dialog open.
    if (UpdateData(true)) EndDialog(IDOK);
}

// The controls are not read, so the members keep their values.
void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::OnSysCommand(unsigned id, std::intptr_t /*lParam*/) {
    // The low four bits of the id are ignored in the comparison. Going through OnCommand gives
    // closing from the menu the same path as the Cancel button.
    if ((id & 0xFFF0) == SC_CLOSE) OnCommand(IDCANCEL);
}

void CDialog::OnInitMenuPopup(CMenu* /*popupMenu*/, unsigned /*index*/, bool /*systemMenu*/) {}

void CDialog::OnPaint() {}

CIcon CDialog::OnQueryDragIcon() { return {}; }

void CDialog::OnTimer(std::uintptr_t /*id*/) {}

// The last argument is looked up by id at each notification, so it is null for a slider that has
// the static id.
void CDialog::OnHScroll(unsigned /*code*/, unsigned /*position*/, CWnd* /*scrollBar*/) {}

void CDialog::OnSize(unsigned /*type*/, int /*cx*/, int /*cy*/) {}

void CDialog::OnDropFiles(const std::vector<std::filesystem::path>& /*files*/) {}
