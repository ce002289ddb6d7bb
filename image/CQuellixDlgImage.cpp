// The main dialog's built-in picture: read from the embedded data into the picture texture.
#include "app/CQuellixDlg.h"
#include "app/Messages.h"
#include "image/BmpLoader.h"
#include "platform/MessageBox.h"

bool CQuellixDlg::LoadDefaultImage() {
    PixelBuffer pixels;
    if (!LoadBmpResource(m_nWidth, m_nHeight, pixels)) return false;
    m_GLContext.MakeCurrent();
    const bool created = m_ImageTexture.Create(pixels.get(), m_nWidth, m_nHeight);
    if (!created) AfxMessageBox(quellix::messages::kTextureLoadingFailed);
    return created;
}
