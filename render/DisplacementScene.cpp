#include "render/DisplacementScene.h"

#include <algorithm>
#include <span>

#include "image/PictureMessages.h"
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

std::optional<std::string> DisplacementScene::UploadPicture(const Picture& picture) {
    const std::int32_t maxSize = MaxTextureSize();
    if (maxSize > 0 && (picture.width > maxSize || picture.height > maxSize)) {
        return messages::kPictureTooLargeForDriver + std::to_string(maxSize) + ".";
    }
    const bool bgr = picture.layout == PixelLayout::Bgr24;
    // Storage is replaced only once the new picture is in it: until then the
    // old picture is what the view shows.
    if (!m_ImageTexture.Create(picture.rows.get(), picture.width, picture.height,
                               bgr ? RowAlignment::Padded4 : RowAlignment::Packed,
                               bgr ? TexelFormat::Bgr : TexelFormat::Rgba)) {
        // Memory the driver could not find is said as memory.
        return std::string(m_ImageTexture.StorageOutOfMemory() ? kOutOfMemoryMessage
                                                               : messages::kTextureLoadingFailed);
    }
    ++m_version;
    return std::nullopt;
}

void DisplacementScene::InitGradients() { FillGradients(m_Gradients); }

void DisplacementScene::ForgetRows() {
    m_rows.level.reset();
    m_rows.rowsLeft = 0;
}

bool DisplacementScene::BuildNoiseTexture() {
    // Whatever a rebuild had left to do, this build does all of it.
    m_rows.levelMoved = false;
    ForgetRows();
    // Without a picture there is no pattern, and nothing to build.
    if (!m_document.Table()) return true;

    InitGradients();

    m_rows.level = m_document.Level();
    m_rows.nextRow = 0;
    m_rows.rowsLeft = m_document.Height();
    if (!WriteNoiseRows(std::nullopt)) {
        ForgetRows();
        return false;
    }
    return true;
}

bool DisplacementScene::RowsFitTexture() const {
    return m_document.Table() && m_NoiseTexture.IsCreated() &&
           m_NoiseTexture.Width() == m_document.Width() &&
           m_NoiseTexture.Height() == m_document.Height() &&
           m_NoiseTexture.Format() == TexelFormat::Rgba;
}

DisplacementScene::Rebuild DisplacementScene::AdvanceRebuild(
    std::optional<Clock::time_point> deadline) {
    if (!IsRebuildPending()) return Rebuild::kDone;
    // Rows can be rewritten in place only over a texture made for this
    // picture and table; anything else is built whole.
    const bool rowsFit = RowsFitTexture();
    if (m_rows.levelMoved) {
        m_rows.levelMoved = false;
        if (!rowsFit) return BuildNoiseTexture() ? Rebuild::kDone : Rebuild::kFailed;
        if (m_rows.level != m_document.Level()) {
            InitGradients();
            m_rows.level = m_document.Level();
            m_rows.rowsLeft = m_document.Height();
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
    const std::int32_t width = m_document.Width();
    const std::int32_t height = m_document.Height();
    if (m_band.bytes && m_band.width == width && m_band.height == height) return true;
    // The last picture's band goes first: it is of no use at another size.
    m_band = {};
    const std::size_t rowBytes = static_cast<std::size_t>(std::max(width, 0)) * kNoiseBytesPerTexel;
    const std::size_t fitting = rowBytes == 0 ? kNoiseBandBytes : kNoiseBandBytes / rowBytes;
    const auto rows = static_cast<std::int32_t>(
        std::max<std::size_t>(1, std::min(fitting, static_cast<std::size_t>(std::max(height, 0)))));
    auto bytes = TryAllocateArray<std::uint8_t>(rowBytes * static_cast<std::size_t>(rows));
    if (!bytes) return false;
    m_band = {std::move(bytes), width, height, rows};
    return true;
}

bool DisplacementScene::WriteNoiseRows(std::optional<Clock::time_point> deadline) {
    const RandomTable* table = m_document.Table();
    if (!table) return false;
    const std::int32_t width = m_document.Width();
    const std::int32_t height = m_document.Height();
    const NoiseRowFiller filler(width, height, table->Entries(), m_Gradients,
                                m_rows.level.value_or(m_document.Level()));
    if (!filler.Valid() || !EnsureNoiseBand()) return false;
    if (!m_NoiseTexture.BeginUpdate(width, height, TexelFormat::Rgba)) return false;
    // Rows that land in storage the texture keeps change what it shows, even
    // when a later band fails.
    ++m_version;

    const std::size_t rowBytes = static_cast<std::size_t>(width) * kNoiseBytesPerTexel;
    while (m_rows.rowsLeft > 0) {
        const std::int32_t first = m_rows.nextRow;
        const std::int32_t rows = std::min({m_band.rows, m_rows.rowsLeft, height - first});
        const std::span<std::uint8_t> band(m_band.bytes.get(),
                                           rowBytes * static_cast<std::size_t>(rows));
        if (!filler.FillRows(band, first, rows) ||
            !m_NoiseTexture.UpdateRows(first, rows, band.data(), RowAlignment::Packed)) {
            m_NoiseTexture.CancelUpdate();
            return false;
        }
        m_rows.nextRow = first + rows == height ? 0 : first + rows;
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
    if (m_document.Edges() != m_drawnEdges) {
        m_drawnEdges = m_document.Edges();
        ++m_version;
    }
    if (!m_ImageTexture.IsCreated() || !m_NoiseTexture.IsCreated() || !m_pShader) return;
    m_pShader->LinkProgramIfChanged();
    // Fitted by the picture as its texture holds it: what the quad draws.
    const FittedRect fit =
        FitPicture(m_ImageTexture.Width(), m_ImageTexture.Height(), targetWidth, targetHeight);
    if (fit.width == 0) return;
    // Both textures: the view samples the displacement between its texels
    // too, wherever the picture is shown larger or smaller than its size.
    const GLint wrap = WrapModeOf(m_drawnEdges);
    m_ImageTexture.SetWrapMode(wrap);
    m_NoiseTexture.SetWrapMode(wrap);
    // The quad fills the viewport; GL counts rows from the bottom.
    glViewport(fit.x, targetHeight - fit.y - fit.height, fit.width, fit.height);
    const std::shared_ptr<const Picture>& picture = m_document.ShownPicture();
    const bool transparent = picture && !picture->opaque;
    if (transparent) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // The frame stays opaque, so the window shows it as it is.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    }
    DrawDisplacedPicture(*m_pShader, DisplacementToDraw(), m_ImageTexture, m_Quad);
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

void DisplacementScene::ShowUndisplaced(bool undisplaced) {
    if (undisplaced == m_undisplaced) return;
    m_undisplaced = undisplaced;
    ++m_version;
}

const CTexture& DisplacementScene::DisplacementToDraw() {
    if (!m_undisplaced) return m_NoiseTexture;
    if (!m_ZeroDisplacement.IsCreated()) {
        // A texel of 0 shifts no lookup: the shader shows the picture as it is.
        constexpr std::uint8_t kZero[4] = {0, 0, 0, 0};
        // Without it the displaced picture stays: nothing worse than before.
        if (!m_ZeroDisplacement.Create(kZero, 1, 1, RowAlignment::Packed, TexelFormat::Rgba))
            return m_NoiseTexture;
    }
    return m_ZeroDisplacement;
}

void DisplacementScene::Release() {
    m_ZeroDisplacement.Delete();
    m_NoiseTexture.Delete();
    m_ImageTexture.Delete();
}

}  // namespace quellix
