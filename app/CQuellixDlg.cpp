#include "app/CQuellixDlg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/CAboutDlg.h"
#include "app/DialogTemplates.h"
#include "app/Messages.h"
#include "app/resource.h"
#include "image/BmpLoader.h"
#include "platform/Allocation.h"
#include "platform/DataExchange.h"
#include "platform/FileDialog.h"
#include "platform/PaintDC.h"
#include "platform/Resources.h"
#include "render/CGLExtensions.h"
#include "render/ExtensionString.h"

namespace messages = quellix::messages;

void AppendAboutEntry(CMenu& menu, const std::string& text) {
    if (text.empty()) return;
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, IDM_ABOUTBOX, text);
}

CQuellixDlg::CQuellixDlg(CWnd* parent)
    : CDialog(quellix::MainDialogTemplate(), parent), m_hIcon(LoadIconResource(IDR_MAINFRAME)) {}

CQuellixDlg::~CQuellixDlg() {
    // The textures must go while the view's context exists and is current;
    // as members they would be destroyed after the context.
    m_GLContext.MakeCurrent();
    m_NoiseTexture.Delete();
    m_ImageTexture.Delete();
}

void CQuellixDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Slider(pDX, IDC_NOISE_SLIDER, m_nNoiseLevel);
    DDV_MinMaxInt(pDX, m_nNoiseLevel, 0, 100);
    DDX_Control(pDX, IDC_NOISE_SLIDER, m_Slider);
}

bool CQuellixDlg::OnInitDialog() {
    m_pRandomTable = {};
    CDialog::OnInitDialog();

    if (CMenu* systemMenu = GetSystemMenu(false)) {
        AppendAboutEntry(*systemMenu, quellix::LoadStringResource(IDS_ABOUTBOX));
    }
    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);

    // Without a context the extension check below fails and says so.
    m_GLContext.Create(GetDlgItem(IDC_VIEW));

    // An inert dialog shows nothing through GL, and a driver without shaders
    // cannot run Qt's own composition of a window holding a GL view: the
    // view goes, and the window composes as a plain one.
    if (!CheckShaderExtensions()) {
        m_GLContext.Release();
        return false;
    }

    std::optional<std::string> failedName;
    if (!GetGLExtensions().Load(failedName)) {
        if (failedName) AfxMessageBox(messages::kEntryPointMissing + *failedName);
        m_GLContext.Release();
        return false;
    }

    m_GLContext.MakeCurrent();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    SetUpQuad();

    m_pShader = std::make_unique<CShader>();
    if (!m_pShader->CompileFromResource()) {
        AfxMessageBox(messages::kShaderCreationFailed);
        // Nothing can be shown without the shader; the dialog is not torn down.
        std::exit(EXIT_FAILURE);
    }
    // The program is complete: link it once here; the tick links again only
    // if its shaders change.
    m_pShader->LinkProgramIfChanged();

    LoadDefaultImage();

    m_nNoiseLevel = 50;
    UpdateData(false);

    BuildNoiseTexture();
    ShowNoiseLevel();
    SetTimer(0, 16);
    return true;
}

bool CQuellixDlg::CheckShaderExtensions() {
    const char* extensions = quellix::ReadExtensionString();
    if (extensions == nullptr || std::strstr(extensions, "GL_ARB_fragment_shader") == nullptr) {
        AfxMessageBox(messages::kNoFragmentShader);
        return false;
    }
    extensions = quellix::ReadExtensionString();
    if (extensions == nullptr || std::strstr(extensions, "GL_ARB_vertex_shader") == nullptr) {
        AfxMessageBox(messages::kNoVertexShader);
        return false;
    }
    return true;
}

void CQuellixDlg::SetUpQuad() {
    if (!m_Quad.Create()) return;
    // Positions in clip space; with each coordinate issued after its vertex,
    // the picture lands upright over the whole view from the second frame on.
    constexpr QuadVertex kCorners[4] = {
        {0, 0, -1, 1, 0},
        {1, 0, -1, -1, 0},
        {1, 1, 1, -1, 0},
        {0, 1, 1, 1, 0},
    };
    for (int i = 0; i < 4; ++i) m_Quad.Vertices()[i] = kCorners[i];
}

void CQuellixDlg::ShowNoiseLevel() {
    char label[32];
    std::snprintf(label, sizeof label, messages::kNoiseLabelFormat, m_nNoiseLevel);
    SetDlgItemText(IDC_NOISE_LABEL, label);
}

void CQuellixDlg::OnTimer(std::uintptr_t id) {
    // Without a usable context this frame is skipped; the view keeps the last
    // one, and the next tick tries again.
    if (m_GLContext.MakeCurrent()) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (m_ImageTexture.IsCreated() && m_NoiseTexture.IsCreated() && m_pShader) {
            m_pShader->LinkProgramIfChanged();
            m_pShader->BindTexture(m_NoiseTexture, "NoiseTexture");
            m_pShader->BindTexture(m_ImageTexture, "ImageTexture");
            m_Quad.Draw();
        }
        m_GLContext.SwapBuffers();
    }
    CDialog::OnTimer(id);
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
    if (m_nNoiseLevel != previousLevel) {
        BuildNoiseTexture();
        ShowNoiseLevel();
    }
}

void CQuellixDlg::OnBnClickedOk() {
    CFileDialog dialog(true, nullptr, "*.bmp", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "*.bmp");
    if (dialog.DoModal() != IDOK) return;
    OpenPicture(dialog.GetPathName());
}

void CQuellixDlg::OpenPicture(const std::filesystem::path& path) {
    m_pRandomTable = {};
    LoadImageFile(path);
    BuildNoiseTexture();
    // The file's pixels and the old picture's buffers are gone: give their memory back.
    quellix::ReleaseFreeHeapMemory();
}

void CQuellixDlg::OnDropFiles(const std::vector<std::filesystem::path>& files) {
    OpenPicture(files.front());
}

bool CQuellixDlg::LoadImageFile(const std::filesystem::path& path) {
    // Loaded aside and taken over only once it is good, so that a refused
    // file leaves the current picture and its size as they are.
    std::int32_t width = 0;
    std::int32_t height = 0;
    PixelBuffer pixels;
    if (!LoadBmpFile(path, width, height, pixels)) return false;

    m_GLContext.MakeCurrent();
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (maxSize > 0 && (width > maxSize || height > maxSize)) {
        AfxMessageBox(messages::kPictureTooLargeForDriver + std::to_string(maxSize) + ".");
        return false;
    }

    m_nWidth = width;
    m_nHeight = height;
    const bool created = m_ImageTexture.Create(pixels.get(), m_nWidth, m_nHeight);
    if (!created) AfxMessageBox(messages::kTextureLoadingFailed);
    return created;
}

void CQuellixDlg::OnSysCommand(unsigned id, std::intptr_t lParam) {
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.DoModal();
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
