// The main dialog's built-in picture: read from the embedded data into the picture texture.
#include "app/CQuellixDlg.h"
#include "image/BmpLoader.h"

bool CQuellixDlg::LoadDefaultImage() {
    quellix::PixelBuffer pixels;
    if (!LoadBmpResource(m_nWidth, m_nHeight, pixels)) return false;
    return UploadTexture(m_ImageTexture, pixels.get(), m_nWidth, m_nHeight, RowAlignment::Padded4);
}
