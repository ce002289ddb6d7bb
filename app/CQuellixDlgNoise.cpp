// The main dialog's displacement texture: the random pattern at the current
// noise level, the size of the current picture.
//
// BuildNoiseTexture writes the whole texture at once (start-up, Load BMP). A
// slider move only marks the texture as behind the level; the rebuild runs
// from the event loop, after the moves already waiting there, at the latest
// level. Rows go to the driver a band at a time through a buffer small
// enough to stay in the caches, into the storage the texture already has.
// A turn of the event loop writes rows for at most m_RebuildTurn; what is left
// waits for the next turn, so a huge picture never freezes the window. A
// move during such a rebuild carries on from the row it got to, at the new
// level, until every row has it.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <span>

#include "app/CQuellixDlg.h"
#include "app/Messages.h"
#include "seams/Allocation.h"
#include "seams/MessageBox.h"

namespace {

using Clock = std::chrono::steady_clock;

// Small enough to stay in the second-level cache between the filler writing
// it and the driver copying it.
constexpr std::size_t kNoiseBandBytes = 256 * 1024;

}  // namespace

void CQuellixDlg::InitGradients() { quellix::FillGradients(m_Gradients); }

bool CQuellixDlg::BuildNoiseTexture() {
    // Seeded at every build: loads within the same second draw the same pattern.
    m_PatternSeeds.SeedGenerator(!m_pRandomTable.entries);

    // Whatever a slider rebuild had left to do, this build does all of it.
    m_NoiseRows.wanted = false;
    m_NoiseRows.level.reset();
    m_NoiseRows.rowsLeft = 0;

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

    m_NoiseRows.level = m_nNoiseLevel;
    m_NoiseRows.nextRow = 0;
    m_NoiseRows.rowsLeft = m_nHeight;
    if (!WriteNoiseRows(std::nullopt)) {
        m_NoiseRows.level.reset();
        m_NoiseRows.rowsLeft = 0;
        AfxMessageBox(quellix::messages::kTextureLoadingFailed);
        return false;
    }
    return true;
}

void CQuellixDlg::ScheduleNoiseRebuild() {
    m_NoiseRows.wanted = true;
    if (m_NoiseRows.posted) return;
    m_NoiseRows.posted = true;
    PostCall([this] { RunPendingRebuild(); });
}

void CQuellixDlg::RunPendingRebuild() {
    m_NoiseRows.posted = false;
    AdvanceRebuild(Clock::now() + m_RebuildTurn);
    if (IsRebuildPending() && !m_NoiseRows.posted) {
        m_NoiseRows.posted = true;
        PostCall([this] { RunPendingRebuild(); });
    }
}

bool CQuellixDlg::IsRebuildPending() const {
    return m_NoiseRows.wanted || m_NoiseRows.rowsLeft > 0;
}

void CQuellixDlg::FinishPendingRebuild() { AdvanceRebuild(std::nullopt); }

void CQuellixDlg::AdvanceRebuild(std::optional<Clock::time_point> deadline) {
    if (!IsRebuildPending()) return;
    // Rows can be rewritten in place only over a texture made for this
    // picture and table; anything else is built whole.
    const bool rowsFit = m_pRandomTable.entries && m_NoiseTexture.IsCreated() &&
                         m_NoiseTexture.Width() == m_nWidth &&
                         m_NoiseTexture.Height() == m_nHeight &&
                         m_NoiseTexture.Format() == TexelFormat::Rgba;
    if (m_NoiseRows.wanted) {
        m_NoiseRows.wanted = false;
        if (!rowsFit) {
            BuildNoiseTexture();
            return;
        }
        if (m_NoiseRows.level != m_nNoiseLevel) {
            InitGradients();
            m_NoiseRows.level = m_nNoiseLevel;
            m_NoiseRows.rowsLeft = m_nHeight;
        }
    } else if (!rowsFit) {
        // The picture is being replaced; its load builds the whole texture.
        m_NoiseRows.level.reset();
        m_NoiseRows.rowsLeft = 0;
        return;
    }
    if (m_NoiseRows.rowsLeft > 0 && !WriteNoiseRows(deadline)) {
        m_NoiseRows.level.reset();
        m_NoiseRows.rowsLeft = 0;
        AfxMessageBox(quellix::messages::kTextureLoadingFailed);
    }
}

bool CQuellixDlg::EnsureNoiseBand() {
    if (m_NoiseBand.bytes && m_NoiseBand.width == m_nWidth && m_NoiseBand.height == m_nHeight)
        return true;
    // The last picture's band goes first: it is of no use at another size.
    m_NoiseBand = {};
    const std::size_t rowBytes =
        static_cast<std::size_t>(std::max(m_nWidth, 0)) * quellix::kNoiseBytesPerTexel;
    const std::size_t fitting = rowBytes == 0 ? kNoiseBandBytes : kNoiseBandBytes / rowBytes;
    const auto rows = static_cast<std::int32_t>(
        std::max<std::size_t>(1, std::min<std::size_t>(fitting, std::max(m_nHeight, 0))));
    auto bytes = quellix::TryAllocateArray<std::uint8_t>(rowBytes * static_cast<std::size_t>(rows));
    if (!bytes) return false;
    m_NoiseBand = {std::move(bytes), m_nWidth, m_nHeight, rows};
    return true;
}

bool CQuellixDlg::WriteNoiseRows(std::optional<Clock::time_point> deadline) {
    m_GLContext.MakeCurrent();
    const quellix::NoiseRowFiller filler(m_nWidth, m_nHeight,
                                         {m_pRandomTable.entries.get(), m_pRandomTable.size},
                                         m_Gradients, m_NoiseRows.level.value_or(m_nNoiseLevel));
    if (!filler.Valid() || !EnsureNoiseBand()) return false;
    if (!m_NoiseTexture.BeginUpdate(m_nWidth, m_nHeight, TexelFormat::Rgba)) return false;

    const std::size_t rowBytes = static_cast<std::size_t>(m_nWidth) * quellix::kNoiseBytesPerTexel;
    while (m_NoiseRows.rowsLeft > 0) {
        const std::int32_t first = m_NoiseRows.nextRow;
        const std::int32_t rows =
            std::min({m_NoiseBand.rows, m_NoiseRows.rowsLeft, m_nHeight - first});
        const std::span<std::uint8_t> band(m_NoiseBand.bytes.get(),
                                           rowBytes * static_cast<std::size_t>(rows));
        if (!filler.FillRows(band, first, rows) ||
            !m_NoiseTexture.UpdateRows(first, rows, band.data(), RowAlignment::Packed)) {
            m_NoiseTexture.CancelUpdate();
            return false;
        }
        m_NoiseRows.nextRow = first + rows == m_nHeight ? 0 : first + rows;
        m_NoiseRows.rowsLeft -= rows;
        m_NoiseRows.written += static_cast<std::uint64_t>(rows);
        if (deadline && Clock::now() >= *deadline) break;
    }
    m_NoiseTexture.EndUpdate();
    return true;
}
