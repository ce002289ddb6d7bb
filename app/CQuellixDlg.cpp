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
#include "platform/DataExchange.h"
#include "platform/FileDialog.h"
#include "platform/PaintDC.h"
#include "render/CGLExtensions.h"
#include "render/DisplacedPicture.h"
#include "render/ExtensionString.h"
#include "render/GLState.h"
#include "resources/Resources.h"
#include "seams/Allocation.h"
#include "seams/FileRead.h"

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
    AddPictureCommands();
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
    quellix::SetUpFixedFunctionState();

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

    m_nNoiseLevel = m_StartOptions.pattern.level;
    UpdateData(false);

    BuildNoiseTexture();
    ShowNoiseLevel();
    SetTimer(0, 16);
    // Opened as Load BMP opens it: a refused file leaves the built-in picture.
    if (m_StartOptions.file) OpenPicture(*m_StartOptions.file);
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
    // Positions in clip space; with each coordinate issued after its vertex,
    // the picture lands upright over the whole view from the second frame on.
    quellix::SetUpScreenQuad(m_Quad);
}

void CQuellixDlg::ShowNoiseLevel() {
    char label[32];
    std::snprintf(label, sizeof label, messages::kNoiseLabelFormat, m_nNoiseLevel);
    SetDlgItemText(IDC_NOISE_LABEL, label);
}

void CQuellixDlg::OnTimer(std::uintptr_t id) {
    // Without a usable context this frame is skipped; the view keeps the last
    // one, and the next tick tries again. While a long rebuild is part way
    // through its rows, the view keeps the last whole frame too.
    if (m_NoiseRows.rowsLeft == 0 && m_GLContext.MakeCurrent()) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (m_ImageTexture.IsCreated() && m_NoiseTexture.IsCreated() && m_pShader) {
            m_pShader->LinkProgramIfChanged();
            quellix::DrawDisplacedPicture(*m_pShader, m_NoiseTexture, m_ImageTexture, m_Quad);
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
    if (m_nNoiseLevel == previousLevel) return;
    if (static_cast<std::int64_t>(m_nWidth) * m_nHeight <= m_ImmediateRebuildTexels) {
        // A small picture rebuilds faster than moves can queue up: at once.
        m_NoiseRows.wanted = true;
        FinishPendingRebuild();
        ShowNoiseLevel();
        return;
    }
    // The label follows every move at once; the rebuild waits until the
    // moves already queued are in, and then serves them all.
    ShowNoiseLevel();
    ScheduleNoiseRebuild();
}

void CQuellixDlg::OnBnClickedOk() {
    CFileDialog dialog(true, nullptr, "*.bmp", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "*.bmp");
    if (dialog.DoModal() != IDOK) return;
    OpenPicture(dialog.GetPathName());
}

void CQuellixDlg::OpenPicture(const std::filesystem::path& path) {
    // The newest choice wins: a read still running is abandoned first.
    m_pPictureLoad.reset();
    m_OpeningPictureName = path.stem().string();
    m_pPictureLoad = std::make_unique<CPictureLoad>(
        this, path, quellix::CurrentPreadv(),
        [this](quellix::BmpRead read) { OnPictureRead(std::move(read)); });
}

void CQuellixDlg::OnPictureRead(quellix::BmpRead read) {
    // Only a picture that really replaced the old one gets a new pattern: after
    // a refusal the view stays exactly as it was.
    if (LoadImageFile(std::move(read))) {
        m_PictureName = m_OpeningPictureName;
        m_pRandomTable = {};
        BuildNoiseTexture();
    }
    // The file's pixels and the old picture's buffers are gone: give their memory back.
    quellix::ReleaseFreeHeapMemory();
}

void CQuellixDlg::OnDropFiles(const std::vector<std::filesystem::path>& files) {
    OpenPicture(files.front());
}

bool CQuellixDlg::LoadImageFile(quellix::BmpRead read) {
    // Read aside and taken over only once it is good, so that a refused file
    // leaves the current picture and its size as they are.
    if (!read.Loaded()) {
        if (!read.message.empty()) AfxMessageBox(read.message);
        return false;
    }
    return TakeOverPicture(read.width, read.height, read.pixels);
}

bool CQuellixDlg::TakeOverPicture(std::int32_t width, std::int32_t height,
                                  const quellix::PixelBuffer& pixels) {
    m_GLContext.MakeCurrent();
    const std::int32_t maxSize = quellix::MaxTextureSize();
    if (maxSize > 0 && (width > maxSize || height > maxSize)) {
        AfxMessageBox(messages::kPictureTooLargeForDriver + std::to_string(maxSize) + ".");
        return false;
    }

    // The size changes only once the new picture is in place: until then the
    // old picture, its size and its pattern are what the view shows.
    if (!UploadTexture(m_ImageTexture, pixels.get(), width, height, RowAlignment::Padded4))
        return false;
    m_nWidth = width;
    m_nHeight = height;
    return true;
}

bool CQuellixDlg::UploadTexture(CTexture& texture, const std::uint8_t* pixels, std::int32_t width,
                                std::int32_t height, RowAlignment alignment) {
    m_GLContext.MakeCurrent();
    const bool created = texture.Create(pixels, width, height, alignment);
    if (!created) AfxMessageBox(messages::kTextureLoadingFailed);
    return created;
}

void CQuellixDlg::OnSysCommand(unsigned id, std::intptr_t lParam) {
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.DoModal();
    } else if (OnPictureCommand(id)) {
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
