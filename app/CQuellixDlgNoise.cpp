// The main dialog's displacement texture: the random pattern at the current
// noise level, the size of the current picture.
#include <cstdlib>
#include <ctime>

#include "app/CQuellixDlg.h"
#include "app/Messages.h"
#include "seams/Allocation.h"
#include "seams/MessageBox.h"

void CQuellixDlg::InitGradients() { quellix::FillGradients(m_Gradients); }

bool CQuellixDlg::BuildNoiseTexture() {
    // Seeded at every build: loads within the same second draw the same pattern.
    m_PatternSeeds.SeedGenerator(!m_pRandomTable.entries);

    if (!m_pRandomTable.entries) {
        const std::size_t size = quellix::RandomTableSize(m_nWidth, m_nHeight);
        auto entries = quellix::TryAllocateArray<std::int32_t>(size);
        if (!entries) {
            AfxMessageBox(quellix::messages::kTextureLoadingFailed);
            return false;
        }
        quellix::DrawRandomTable({entries.get(), size});
        m_pRandomTable = {std::move(entries), size};
    }

    InitGradients();

    const auto bytes = quellix::NoiseTexelBytes(m_nWidth, m_nHeight);
    auto texels = bytes ? quellix::TryAllocateArray<std::uint8_t>(*bytes) : nullptr;
    if (!texels || !quellix::FillNoiseTexels({texels.get(), *bytes}, m_nWidth, m_nHeight,
                                             {m_pRandomTable.entries.get(), m_pRandomTable.size},
                                             m_Gradients, m_nNoiseLevel)) {
        AfxMessageBox(quellix::messages::kTextureLoadingFailed);
        return false;
    }

    return UploadTexture(m_NoiseTexture, texels.get(), m_nWidth, m_nHeight, RowAlignment::Packed);
}
