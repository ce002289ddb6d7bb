#include "platform/Dialog.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTimerEvent>

#include "platform/DataExchange.h"
#include "platform/DialogUnits.h"
#include "platform/DialogWindow.h"

namespace quellix {

DialogWindow::DialogWindow(CDialog& owner, QWidget* parent) : QDialog(parent), m_owner(owner) {}

// Enter with no default button, and programmatic accepts, are the OK command.
void DialogWindow::accept() { m_owner.OnCommand(IDOK); }

// Escape arrives here.
void DialogWindow::reject() { m_owner.OnCommand(IDCANCEL); }

void DialogWindow::closeEvent(QCloseEvent* event) {
    if (m_ending || !isVisible()) {
        event->accept();
        return;
    }
    // The close box: the dialog decides, through its system command.
    event->ignore();
    m_owner.OnSysCommand(SC_CLOSE, 0);
}

void DialogWindow::timerEvent(QTimerEvent* event) {
    for (const auto& [id, toolkitId] : m_owner.m_timers) {
        if (toolkitId == event->timerId()) {
            m_owner.OnTimer(id);
            return;
        }
    }
    QDialog::timerEvent(event);
}

void DialogWindow::paintEvent(QPaintEvent* /*event*/) { m_owner.OnPaint(); }

void DialogWindow::contextMenuEvent(QContextMenuEvent* event) {
    m_owner.TrackSystemMenu(event->globalPos().x(), event->globalPos().y());
}

namespace {

// The local files a drag carries; empty when it carries anything else.
std::vector<std::filesystem::path> LocalFiles(const QMimeData* data) {
    std::vector<std::filesystem::path> files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) return {};
        files.emplace_back(QFile::encodeName(url.toLocalFile()).toStdString());
    }
    return files;
}

}  // namespace

void DialogWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!LocalFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

void DialogWindow::dropEvent(QDropEvent* event) {
    const auto files = LocalFiles(event->mimeData());
    if (files.empty()) return;
    event->acceptProposedAction();
    m_owner.OnDropFiles(files);
}

void DialogWindow::changeEvent(QEvent* event) {
    // Minimised and restored windows paint differently.
    if (event->type() == QEvent::WindowStateChange) update();
    QDialog::changeEvent(event);
}

}  // namespace quellix

namespace {

unsigned ScrollCode(int action) {
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            return SB_LINEDOWN;
        case QAbstractSlider::SliderSingleStepSub:
            return SB_LINEUP;
        case QAbstractSlider::SliderPageStepAdd:
            return SB_PAGEDOWN;
        case QAbstractSlider::SliderPageStepSub:
            return SB_PAGEUP;
        case QAbstractSlider::SliderToMinimum:
            return SB_TOP;
        case QAbstractSlider::SliderToMaximum:
            return SB_BOTTOM;
        default:
            return SB_THUMBTRACK;
    }
}

Qt::WindowFlags WindowFlagsFor(std::uint32_t style) {
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (style & quellix::kSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & quellix::kMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
    if (style & quellix::kMaximizeBox) flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CDialog::CDialog(const quellix::DialogTemplate& dialogTemplate, CWnd* parent)
    : m_template(dialogTemplate), m_parent(parent) {}

CDialog::~CDialog() = default;

bool CDialog::Create() {
    if (m_window) return m_initResult;
    QWidget* parentWidget = m_parent ? m_parent->GetSafeHwnd() : nullptr;
    m_window = std::make_unique<quellix::DialogWindow>(*this, parentWidget);
    m_window->setWindowFlags(WindowFlagsFor(m_template.style));
    m_window->setWindowTitle(ToQString(m_template.caption));
    m_window->setAcceptDrops((m_template.style & quellix::kAcceptFiles) != 0);
    m_window->setFont(quellix::DialogFont(m_template));
    m_baseUnits = quellix::BaseUnitsOf(m_window->font());

    const quellix::PixelRect client = quellix::MapDialogRect(m_template.rect, m_baseUnits);
    if (m_template.style & quellix::kResizable) {
        m_window->resize(client.width, client.height);
    } else {
        m_window->setFixedSize(client.width, client.height);
    }
    Attach(m_window.get());
    CreateControls();
    if (m_template.style & quellix::kSystemMenu) m_systemMenu.AppendMenu(MF_STRING, SC_CLOSE, "&Close");

    m_initResult = OnInitDialog();
    return m_initResult;
}

void CDialog::CreateControls() {
    for (const quellix::ControlTemplate& control : m_template.controls) {
        QWidget* widget = nullptr;
        const QString text = ToQString(control.text);
        switch (control.kind) {
            case quellix::ControlKind::DefPushButton:
            case quellix::ControlKind::PushButton: {
                auto* button = new QPushButton(text, m_window.get());
                const bool isDefault = control.kind == quellix::ControlKind::DefPushButton;
                button->setDefault(isDefault);
                button->setAutoDefault(isDefault);
                const int id = control.id;
                QObject::connect(button, &QPushButton::clicked, m_window.get(),
                                 [this, id] { OnCommand(id); });
                widget = button;
                break;
            }
            case quellix::ControlKind::StaticText: {
                auto* label = new QLabel(text, m_window.get());
                label->setTextFormat(Qt::PlainText);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                label->setWordWrap(true);
                widget = label;
                break;
            }
            case quellix::ControlKind::Icon: {
                auto* label = new QLabel(m_window.get());
                const CIcon icon = LoadIconResource(control.resourceId);
                const int size = GetSystemMetrics(SM_CXICON);
                label->setPixmap(icon.Get().pixmap(QSize(size, size), m_window->devicePixelRatio()));
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                widget = label;
                break;
            }
            case quellix::ControlKind::Slider: {
                auto* slider = new QSlider(Qt::Horizontal, m_window.get());
                // The ranges and steps of a platform slider that nobody configured.
                slider->setRange(0, 100);
                slider->setSingleStep(1);
                slider->setPageStep(20);
                slider->setTickPosition((control.style & quellix::kNoTicks) ? QSlider::NoTicks
                                                                             : QSlider::TicksBelow);
                ConnectSlider(control.id, slider);
                widget = slider;
                break;
            }
        }
        widget->setFocusPolicy((control.style & quellix::kTabStop) ? Qt::StrongFocus : Qt::NoFocus);
        const quellix::PixelRect r = quellix::MapDialogRect(control.rect, m_baseUnits);
        if (control.kind == quellix::ControlKind::Icon) {
            // An icon control takes the icon's own size.
            const int size = GetSystemMetrics(SM_CXICON);
            widget->setGeometry(r.x, r.y, size, size);
        } else {
            widget->setGeometry(r.x, r.y, r.width, r.height);
        }
        widget->setProperty(quellix::kControlIdProperty, control.id);
        if (control.id != quellix::kStaticId) {
            m_controls[control.id] = std::make_unique<CWnd>(widget);
        }
    }
}

void CDialog::ConnectSlider(int id, QSlider* slider) {
    // Every user action reaches OnHScroll once the position it leads to is
    // known: at once when it leaves the position unchanged, else when the
    // value has changed.
    auto pendingCode = std::make_shared<unsigned>(SB_THUMBTRACK);
    QObject::connect(slider, &QAbstractSlider::actionTriggered, m_window.get(),
                     [this, id, slider, pendingCode](int action) {
                         *pendingCode = ScrollCode(action);
                         if (slider->sliderPosition() == slider->value()) {
                             OnHScroll(*pendingCode, static_cast<unsigned>(slider->value()),
                                       GetDlgItem(id));
                         }
                     });
    QObject::connect(slider, &QAbstractSlider::valueChanged, m_window.get(),
                     [this, id, pendingCode](int value) {
                         OnHScroll(*pendingCode, static_cast<unsigned>(value), GetDlgItem(id));
                         *pendingCode = SB_THUMBTRACK;
                     });
    QObject::connect(slider, &QAbstractSlider::sliderReleased, m_window.get(), [this, id, slider] {
        OnHScroll(SB_ENDSCROLL, static_cast<unsigned>(slider->value()), GetDlgItem(id));
    });
}

void CDialog::ShowWindow() {
    if (!m_window) return;
    m_window->show();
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

int CDialog::DoModal() {
    if (!m_window) Create();
    m_window->m_ending = false;
    m_window->setModal(true);
    ShowWindow();
    const int result = m_window->exec();
    KillAllTimers();
    return result;
}

void CDialog::EndDialog(int result) {
    if (!m_window) return;
    KillAllTimers();
    m_window->m_ending = true;
    m_window->done(result);
}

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

CMenu* CDialog::GetSystemMenu(bool /*revert*/) {
    return (m_template.style & quellix::kSystemMenu) ? &m_systemMenu : nullptr;
}

void CDialog::SetIcon(const CIcon& icon, bool /*bigIcon*/) {
    // One toolkit icon holds every size; big and small are the same picture.
    if (m_window) m_window->setWindowIcon(icon.Get());
}

std::uintptr_t CDialog::SetTimer(std::uintptr_t id, unsigned periodMs) {
    if (!m_window) return 0;
    m_timerRequests.push_back({id, periodMs});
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
    m_window->killTimer(it->second);
    m_timers.erase(it);
    return true;
}

void CDialog::KillAllTimers() {
    while (!m_timers.empty()) KillTimer(m_timers.begin()->first);
}

bool CDialog::IsIconic() const { return m_window && m_window->isMinimized(); }

void CDialog::TrackSystemMenu(int globalX, int globalY) {
    CMenu* menu = GetSystemMenu(false);
    if (!menu || !m_window) return;
    QMenu popup(m_window.get());
    for (const CMenu::Item& item : menu->Items()) {
        if (item.IsSeparator()) {
            popup.addSeparator();
        } else {
            QAction* action = popup.addAction(ToQString(item.text));
            action->setData(item.id);
        }
    }
    QAction* chosen = popup.exec(QPoint(globalX, globalY));
    if (chosen) OnSysCommand(chosen->data().toUInt(), 0);
}

bool CDialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void CDialog::DoDataExchange(CDataExchange* /*pDX*/) {}

void CDialog::OnCommand(int id) {
    if (id == IDOK) {
        OnOK();
    } else if (id == IDCANCEL) {
        OnCancel();
    }
}

void CDialog::OnOK() {
    if (UpdateData(true)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::OnSysCommand(unsigned id, std::intptr_t /*lParam*/) {
    if ((id & 0xFFF0) == SC_CLOSE) OnCommand(IDCANCEL);
}

void CDialog::OnPaint() {}

CIcon CDialog::OnQueryDragIcon() { return {}; }

void CDialog::OnTimer(std::uintptr_t /*id*/) {}

void CDialog::OnHScroll(unsigned /*code*/, unsigned /*position*/, CWnd* /*scrollBar*/) {}

void CDialog::OnDropFiles(const std::vector<std::filesystem::path>& /*files*/) {}
