#include "app/CQuellixDlg.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/CAboutDlg.h"
#include "app/DialogTemplates.h"
#include "app/Messages.h"
#include "app/PictureCommands.h"
#include "app/resource.h"
#include "platform/DataExchange.h"
#include "platform/HeldKey.h"
#include "platform/PaintDC.h"
#include "platform/Shortcut.h"
#include "render/CGLExtensions.h"
#include "render/DriverCheck.h"
#include "resources/Resources.h"

namespace messages = quellix::messages;

void quellix::AppendAboutEntry(CMenu& menu, const std::string& text) {
    if (text.empty()) return;
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, IDM_ABOUTBOX, text);
}

CQuellixDlg::CQuellixDlg(CWnd* parent)
    : CDialog(quellix::MainDialogTemplate(), parent),
      m_hIcon(quellix::LoadIconResource(IDR_MAINFRAME)) {}

CQuellixDlg::~CQuellixDlg() {
    // The scene's GL objects must go while the view's context exists and is current.
    m_GLContext.MakeCurrent();
    m_Scene.Release();
}

void CQuellixDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Slider(pDX, IDC_NOISE_SLIDER, m_nNoiseLevel);
    DDV_MinMaxInt(pDX, m_nNoiseLevel, 0, 100);
    DDX_Control(pDX, IDC_NOISE_SLIDER, m_Slider);
}

void CQuellixDlg::SetStartOptions(const quellix::WindowOptions& options) {
    m_StartOptions = options;
    m_Document = quellix::PictureDocument(options.pattern.seed);
    m_Document.SetEdgeMode(options.pattern.edges);
}

bool CQuellixDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    if (CMenu* systemMenu = GetSystemMenu(false)) {
        quellix::AppendAboutEntry(*systemMenu, quellix::LoadStringResource(IDS_ABOUTBOX));
    }
    AddPictureCommands();
    AddKeyboardCommands();
    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);

    // Without a context the extension check below fails and says so.
    m_GLContext.Create(GetDlgItem(IDC_VIEW));

    // The extensions, then the entry points. An inert dialog shows nothing
    // through GL, and a driver without shaders cannot run Qt's own
    // composition of a window holding a GL view: the view goes, and the
    // window composes as a plain one.
    if (const auto refusal = quellix::CheckShaderDriver(quellix::CurrentContextProcLookup())) {
        if (!refusal->empty()) AfxMessageBox(*refusal);
        m_GLContext.Release();
        return false;
    }

    // Matrices, quad, shader and program.
    m_GLContext.MakeCurrent();
    m_Scene.SetBackdrop(GetSysColor(COLOR_BTNFACE));
    if (!m_Scene.Start()) {
        AfxMessageBox(messages::kShaderCreationFailed);
        // Nothing can be shown without the shader; the dialog is not torn down.
        std::exit(EXIT_FAILURE);
    }

    LoadDefaultImage();

    m_nNoiseLevel = m_StartOptions.pattern.level;
    m_Document.SetLevel(m_nNoiseLevel);
    UpdateData(false);

    BuildNoiseTexture();
    ShowNoiseLevel();
    SetTimer(0, 16);
    // Drawn now, so that the view has it when the window is first exposed.
    ShowChanges();
    // Opened as Load BMP opens it: a refused file leaves the built-in picture.
    if (m_StartOptions.file) OpenPicture(*m_StartOptions.file);
    return true;
}

void CQuellixDlg::ShowNoiseLevel() {
    char label[32];
    std::snprintf(label, sizeof label, messages::kNoiseLabelFormat, m_nNoiseLevel);
    SetDlgItemText(IDC_NOISE_LABEL, label);
    char description[96];
    std::snprintf(description, sizeof description, messages::kViewDescriptionFormat, m_nNoiseLevel);
    m_GLContext.DescribeView(messages::kViewName, m_Scene.ShowsUndisplaced()
                                                      ? messages::kViewUndisplacedDescription
                                                      : description);
}

void CQuellixDlg::AddKeyboardCommands() {
    // As in other desktop programs: open, and close the window.
    quellix::AddShortcut(*this, "Ctrl+O", [this] { OnBnClickedOk(); });
    for (const char* keys : {"Ctrl+W", "Ctrl+Q"}) {
        quellix::AddShortcut(*this, keys, [this] { OnSysCommand(SC_CLOSE, 0); });
    }
    // Before and after, as long as the key is held.
    quellix::AddHeldKey(
        *this, quellix::picture_commands::kUndisplacedKey, [this] { ShowUndisplaced(true); },
        [this] { ShowUndisplaced(false); });
}

void CQuellixDlg::ShowUndisplaced(bool undisplaced) {
    // Only the binding changes: the displacement's rows and the slider stay.
    m_Scene.ShowUndisplaced(undisplaced);
    ShowNoiseLevel();
    ShowChanges();
}

void CQuellixDlg::OnTimer(std::uintptr_t id) {
    ShowChanges();
    CDialog::OnTimer(id);
}

void CQuellixDlg::ShowChanges() {
    // A frame like the one on screen is not drawn again: an idle window costs
    // nothing. While a long rebuild is part way through its rows, the view
    // keeps the last whole frame. Without a usable context the frame is
    // skipped, and the next tick tries again.
    const std::uint64_t version = m_Scene.Version();
    if (m_oShownVersion == version && !m_GLContext.NeedsFrame()) return;
    if (m_Scene.IsPartWay() || !m_GLContext.MakeCurrent()) return;
    const QSize frame = m_GLContext.FrameSize();
    m_Scene.DrawFrame(frame.width(), frame.height());
    m_GLContext.SwapBuffers();
    // The version from before the draw: a first frame is followed by another.
    m_oShownVersion = version;
}

void CQuellixDlg::OnSize(unsigned type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    // The view has its new size already; it is drawn at once, without
    // waiting for a tick, but after the resizes already waiting behind this
    // one, so that a fast drag draws the size it reached rather than every
    // size it passed. Nothing before the first frame.
    if (!m_oShownVersion || m_bFramePosted) return;
    m_bFramePosted = true;
    PostCall([this] {
        m_bFramePosted = false;
        ShowChanges();
    });
}

void CQuellixDlg::OnCommand(int id) {
    // Button 1 (and Enter) loads a picture; it never ends the dialog.
    if (id == IDOK) {
        OnBnClickedOk();
        return;
    }
    CDialog::OnCommand(id);
}

void CQuellixDlg::OnHScroll(unsigned code, unsigned position, CWnd* scrollBar) {
    const int previousLevel = m_nNoiseLevel;
    CDialog::OnHScroll(code, position, scrollBar);
    UpdateData(true);
    if (m_nNoiseLevel == previousLevel) return;
    m_Document.SetLevel(m_nNoiseLevel);
    m_Scene.LevelMoved();
    if (static_cast<std::int64_t>(m_Document.Width()) * m_Document.Height() <=
        m_ImmediateRebuildTexels) {
        // A small picture rebuilds faster than moves can queue up: at once.
        FinishPendingRebuild();
        ShowNoiseLevel();
        ShowChanges();
        return;
    }
    // The label follows every move at once; the rebuild waits until the
    // moves already queued are in, and then serves them all.
    ShowNoiseLevel();
    ScheduleNoiseRebuild();
}

void CQuellixDlg::OnCancel() {
    // Escape stops what the user started before it closes anything: a load
    // chosen a moment ago would otherwise take the program with it.
    if (CancelWorkUnderWay()) return;
    CDialog::OnCancel();
}

bool CQuellixDlg::CancelWorkUnderWay() {
    bool cancelled = false;
    auto cancel = [&cancelled](auto& work) {
        if (!work || !work->IsPending()) return;
        work->Cancel();
        cancelled = true;
    };
    cancel(m_pPictureLoad);
    for (auto& save : m_Saves) cancel(save);
    cancel(m_pCopy);
    return cancelled;
}

void CQuellixDlg::OnSysCommand(unsigned id, std::intptr_t lParam) {
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.DoModal();
    } else if (OnPictureCommand(id)) {
    } else if ((id & 0xFFF0) == SC_CLOSE) {
        // Close (the close box, the menu, Ctrl+W, Ctrl+Q) ends the program
        // whatever is under way; the work is abandoned.
        CDialog::OnCancel();
    } else {
        CDialog::OnSysCommand(id, lParam);
    }
}

void CQuellixDlg::OnPaint() {
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    dc.EraseIconBackground();
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    const quellix::PixelRect rect = GetClientRect();
    const int x = (rect.width - cxIcon + 1) / 2;
    const int y = (rect.height - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

CIcon CQuellixDlg::OnQueryDragIcon() { return m_hIcon; }
