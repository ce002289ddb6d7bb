#include "render/DisplacementScene.h"

#include <algorithm>
#include <span>

#include "render/DisplacedPicture.h"
#include "render/GLState.h"
#include "render/PictureFit.h"
#include "render/RenderMessages.h"
#include "seams/Allocation.h"

namespace quellix {
namespace {

// Small enough to stay in the second-level cache between the filler writing
// it and the driver copying it.
constexpr std::size_t kNoiseBandBytes = 256 * 1024;

}  // namespace

bool DisplacementScene::Start() {
    SetUpFixedFunctionState();
    m_maxTextureSide = MaxTextureSize();
    // Positions in clip space; with each coordinate issued after its vertex,
    // the picture lands upright over the whole viewport from the second frame on.
    SetUpScreenQuad(m_Quad);
    // Constructing it makes sure the program object exists.
    m_pShader = std::make_unique<CShader>();
    if (!m_pShader->CompileFromResource()) return false;
    // The program is complete: link it once here; a draw links again only
    // if its shaders change.
    m_pShader->LinkProgramIfChanged();
    return true;
}

std::optional<std::string> DisplacementScene::SetPicture(std::shared_ptr<const Picture> shown) {
    if (!shown) return std::string(messages::kTextureLoadingFailed);
    const Picture& picture = *shown;
    const std::int32_t maxSize = MaxTextureSize();
    if (maxSize > 0 && (picture.width > maxSize || picture.height > maxSize)) {
        return messages::kPictureTooLargeForDriver + std::to_string(maxSize) + ".";
    }
    const bool bgr = picture.layout == PixelLayout::Bgr24;
    // The size changes only once the new picture is in place: until then the
    // old picture, its size and its pattern are what the view shows.
    if (!m_ImageTexture.Create(picture.rows.get(), picture.width, picture.height,
                               bgr ? RowAlignment::Padded4 : RowAlignment::Packed,
                               bgr ? TexelFormat::Bgr : TexelFormat::Rgba)) {
        return std::string(messages::kTextureLoadingFailed);
    }
    m_nWidth = picture.width;
    m_nHeight = picture.height;
    m_pPicture = std::move(shown);
    ++m_version;
    return std::nullopt;
}

void DisplacementScene::InitGradients() { FillGradients(m_Gradients); }

void DisplacementScene::ForgetRows() {
    m_rows.level.reset();
    m_rows.rowsLeft = 0;
}

bool DisplacementScene::BuildNoiseTexture(std::int32_t level) {
    // Whatever a rebuild had left to do, this build does all of it.
    m_rows.wanted = false;
    m_rows.wantedLevel = level;
    ForgetRows();

    if (!m_pRandomTable) {
        m_pRandomTable = DrawRandomTableFor(m_nWidth, m_nHeight, m_PatternSeeds);
        if (!m_pRandomTable) return false;
    } else {
        // Seeded at every build, as ever, though nothing is drawn from it.
        SeedGeneratorWithoutTable(m_PatternSeeds);
    }

    InitGradients();

    m_rows.level = level;
    m_rows.nextRow = 0;
    m_rows.rowsLeft = m_nHeight;
    if (!WriteNoiseRows(std::nullopt)) {
        ForgetRows();
        return false;
    }
    return true;
}

void DisplacementScene::WantLevel(std::int32_t level) {
    m_rows.wanted = true;
    m_rows.wantedLevel = level;
}

bool DisplacementScene::RowsFitTexture() const {
    return m_pRandomTable && m_NoiseTexture.IsCreated() && m_NoiseTexture.Width() == m_nWidth &&
           m_NoiseTexture.Height() == m_nHeight && m_NoiseTexture.Format() == TexelFormat::Rgba;
}

DisplacementScene::Rebuild DisplacementScene::AdvanceRebuild(
    std::optional<Clock::time_point> deadline) {
    if (!IsRebuildPending()) return Rebuild::kDone;
    // Rows can be rewritten in place only over a texture made for this
    // picture and table; anything else is built whole.
    const bool rowsFit = RowsFitTexture();
    if (m_rows.wanted) {
        m_rows.wanted = false;
        if (!rowsFit)
            return BuildNoiseTexture(m_rows.wantedLevel) ? Rebuild::kDone : Rebuild::kFailed;
        if (m_rows.level != m_rows.wantedLevel) {
            InitGradients();
            m_rows.level = m_rows.wantedLevel;
            m_rows.rowsLeft = m_nHeight;
        }
    } else if (!rowsFit) {
        // The picture is being replaced; its load builds the whole texture.
        ForgetRows();
        return Rebuild::kDone;
    }
    if (m_rows.rowsLeft > 0 && !WriteNoiseRows(deadline)) {
        ForgetRows();
        return Rebuild::kFailed;
    }
    return IsRebuildPending() ? Rebuild::kPartWay : Rebuild::kDone;
}

bool DisplacementScene::EnsureNoiseBand() {
    if (m_band.bytes && m_band.width == m_nWidth && m_band.height == m_nHeight) return true;
    // The last picture's band goes first: it is of no use at another size.
    m_band = {};
    const std::size_t rowBytes =
        static_cast<std::size_t>(std::max(m_nWidth, 0)) * kNoiseBytesPerTexel;
    const std::size_t fitting = rowBytes == 0 ? kNoiseBandBytes : kNoiseBandBytes / rowBytes;
    const auto rows = static_cast<std::int32_t>(
        std::max<std::size_t>(1, std::min<std::size_t>(fitting, std::max(m_nHeight, 0))));
    auto bytes = TryAllocateArray<std::uint8_t>(rowBytes * static_cast<std::size_t>(rows));
    if (!bytes) return false;
    m_band = {std::move(bytes), m_nWidth, m_nHeight, rows};
    return true;
}

bool DisplacementScene::WriteNoiseRows(std::optional<Clock::time_point> deadline) {
    if (!m_pRandomTable) return false;
    const NoiseRowFiller filler(m_nWidth, m_nHeight, m_pRandomTable->Entries(), m_Gradients,
                                m_rows.level.value_or(m_rows.wantedLevel));
    if (!filler.Valid() || !EnsureNoiseBand()) return false;
    if (!m_NoiseTexture.BeginUpdate(m_nWidth, m_nHeight, TexelFormat::Rgba)) return false;
    // Rows that land in storage the texture keeps change what it shows, even
    // when a later band fails.
    ++m_version;

    const std::size_t rowBytes = static_cast<std::size_t>(m_nWidth) * kNoiseBytesPerTexel;
    while (m_rows.rowsLeft > 0) {
        const std::int32_t first = m_rows.nextRow;
        const std::int32_t rows = std::min({m_band.rows, m_rows.rowsLeft, m_nHeight - first});
        const std::span<std::uint8_t> band(m_band.bytes.get(),
                                           rowBytes * static_cast<std::size_t>(rows));
        if (!filler.FillRows(band, first, rows) ||
            !m_NoiseTexture.UpdateRows(first, rows, band.data(), RowAlignment::Packed)) {
            m_NoiseTexture.CancelUpdate();
            return false;
        }
        m_rows.nextRow = first + rows == m_nHeight ? 0 : first + rows;
        m_rows.rowsLeft -= rows;
        m_rows.written += static_cast<std::uint64_t>(rows);
        if (deadline && Clock::now() >= *deadline) break;
    }
    m_NoiseTexture.EndUpdate();
    return true;
}

void DisplacementScene::DrawFrame(std::int32_t targetWidth, std::int32_t targetHeight) {
    // The bands beside the picture, and what transparent parts lie over, are
    // the window's colour, as an image viewer shows a picture.
    glClearColor(static_cast<float>(m_backdrop & 0xFF) / 255.0f,
                 static_cast<float>((m_backdrop >> 8) & 0xFF) / 255.0f,
                 static_cast<float>((m_backdrop >> 16) & 0xFF) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    if (!m_ImageTexture.IsCreated() || !m_NoiseTexture.IsCreated() || !m_pShader) return;
    m_pShader->LinkProgramIfChanged();
    const FittedRect fit = FitPicture(m_nWidth, m_nHeight, targetWidth, targetHeight);
    if (fit.width == 0) return;
    // The quad fills the viewport; GL counts rows from the bottom.
    glViewport(fit.x, targetHeight - fit.y - fit.height, fit.width, fit.height);
    const bool transparent = m_pPicture && !m_pPicture->opaque;
    if (transparent) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // The frame stays opaque, so the window shows it as it is.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    }
    DrawDisplacedPicture(*m_pShader, m_NoiseTexture, m_ImageTexture, m_Quad);
    if (transparent) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_BLEND);
    }
    glViewport(0, 0, targetWidth, targetHeight);
    if (!m_drawn) {
        // The corners map as in every later frame only from the next one on.
        m_drawn = true;
        ++m_version;
    }
}

void DisplacementScene::Release() {
    m_NoiseTexture.Delete();
    m_ImageTexture.Delete();
}

}  // namespace quellix
