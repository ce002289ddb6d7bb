// The view of a document (document/PictureDocument): its picture displaced by
// its pattern at its level, as GL state.
//
// The scene owns the picture texture, the displacement texture, the shader
// and the quad, and knows which rows of the displacement its texture holds
// and at which level; the picture, the random table and the level wanted it
// reads from the document each time. It does no scheduling and shows no
// message: the main dialog makes the context current before each call,
// decides when rows are written and tells the user what a false result means.
//
// Lookups past an edge take what the document's edge mode says, in the
// picture and in the displacement alike.
//
// A rebuild after a level change writes rows in bands through a small buffer
// straight into the storage the displacement texture already has; given a
// deadline it stops there and carries on at the next call, at whatever level
// the document has by then, from the row it reached.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "document/PictureDocument.h"
#include "image/Picture.h"
#include "noise/NoisePattern.h"
#include "render/CGLExtensions.h"
#include "render/CQuad.h"
#include "render/CShader.h"
#include "render/CTexture.h"

namespace quellix {

class DisplacementScene {
public:
    using Clock = std::chrono::steady_clock;

    // Texture units the two samplers read from.
    static constexpr GLuint kImageTextureUnit = 1;
    static constexpr GLuint kNoiseTextureUnit = 2;

    // `document` must outlive the scene.
    explicit DisplacementScene(const PictureDocument& document) : m_document(document) {}
    DisplacementScene(const DisplacementScene&) = delete;
    DisplacementScene& operator=(const DisplacementScene&) = delete;
    // Release() must have run while the context was current; a scene whose
    // context is gone has nothing left to release.
    ~DisplacementScene() = default;

    // The window's colour, as 0x00BBGGRR: what the view shows beside the
    // picture and under its transparent parts.
    void SetBackdrop(std::uint32_t colour) { m_backdrop = colour; }

    // After the driver check: the fixed-function state, the quad, and the
    // shader built from the built-in text and linked. False when the shader
    // cannot be built.
    bool Start();

    // The picture texture holds `picture` from now on when the driver takes
    // it, before the document does; otherwise what the user is told, and the
    // texture stays as it was.
    std::optional<std::string> UploadPicture(const Picture& picture);

    // The whole displacement texture at the document's level, now, from its
    // random table (nothing while it has none). False when memory or the
    // driver refuse; the texture then stays as it was.
    bool BuildNoiseTexture();
    void InitGradients();

    // The document's level moved; rows are written by AdvanceRebuild.
    void LevelMoved() { m_rows.levelMoved = true; }
    enum class Rebuild { kDone, kPartWay, kFailed };
    // Writes rows until none is behind the document's level or `deadline`
    // has passed. kFailed when memory or the driver refused (the rows keep
    // their storage, and the next move starts again).
    Rebuild AdvanceRebuild(std::optional<Clock::time_point> deadline = std::nullopt);
    // The level moved and not every row has it yet.
    bool IsRebuildPending() const { return m_rows.levelMoved || m_rows.rowsLeft > 0; }
    // Some rows have the new level and some the old: a frame now would show both.
    bool IsPartWay() const { return m_rows.rowsLeft > 0; }
    // Rows written since the scene began.
    std::uint64_t RowsWritten() const { return m_rows.written; }

    // Clears the whole target (`targetWidth` x `targetHeight` device pixels,
    // the current viewport) to the window's colour and, when both textures
    // and the shader exist, draws the displaced picture in its own
    // proportions into the part FitPicture gives. The viewport is left over
    // the whole target.
    void DrawFrame(std::int32_t targetWidth, std::int32_t targetHeight);
    // While set, frames show the picture as it is: a one-texel displacement
    // of zero is bound in place of the real one, whose rows stay as they are,
    // so that going back shows the displaced picture again with no rebuild.
    void ShowUndisplaced(bool undisplaced);
    bool ShowsUndisplaced() const { return m_undisplaced; }
    // Moves on whenever a frame drawn now would differ from one drawn before:
    // a new picture, rows of the displacement written, the document's edge
    // mode for as long as it is not the last frame's, and the first frame
    // (whose top-left corner takes the coordinate GL starts with, where later
    // frames take the last corner's).
    std::uint64_t Version() const {
        return m_version + (m_document.Edges() == m_drawnEdges ? 0 : 1);
    }
    // Deletes both textures now; the context must be current. (The shader
    // stays attached to the process's one program; the quad is plain memory.)
    void Release();

    const CTexture& ImageTexture() const { return m_ImageTexture; }
    const CTexture& NoiseTexture() const { return m_NoiseTexture; }
    // The largest width and height the driver holds a picture at (0: it did
    // not say), as Start found it.
    std::int32_t MaxTextureSide() const { return m_maxTextureSide; }
    // The shader object, null until Start.
    CShader* Shader() const { return m_pShader.get(); }
    const CQuad& Quad() const { return m_Quad; }

private:
    // The displacement texture's state, row by row: every row is at `level`
    // except the next `rowsLeft` from `nextRow` on (wrapping at the top).
    struct NoiseRows {
        std::optional<std::int32_t> level;  // none: the texture's rows are unknown
        std::int32_t nextRow = 0;
        std::int32_t rowsLeft = 0;
        bool levelMoved = false;  // since the rows were last brought up to the level
        std::uint64_t written = 0;
    };
    // A band of displacement texels on its way to the driver: as many rows as
    // fit in a cache-sized buffer. Kept while the picture's size holds.
    struct NoiseBand {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::int32_t width = -1;
        std::int32_t height = -1;
        std::int32_t rows = 0;
    };

    bool RowsFitTexture() const;
    // The displacement texture a frame binds: the real one, or the zero one.
    const CTexture& DisplacementToDraw();
    bool WriteNoiseRows(std::optional<Clock::time_point> deadline);
    bool EnsureNoiseBand();
    void ForgetRows();

    const PictureDocument& m_document;
    CTexture m_ImageTexture{kImageTextureUnit};
    CTexture m_NoiseTexture{kNoiseTextureUnit};
    // The zero displacement, on the displacement's unit; made when first shown.
    CTexture m_ZeroDisplacement{kNoiseTextureUnit};
    std::unique_ptr<CShader> m_pShader;
    CQuad m_Quad;
    // The constant rows the texel formula scales, as the rebuilds use them.
    GradientTable m_Gradients{};
    NoiseRows m_rows;
    NoiseBand m_band;
    std::uint64_t m_version = 0;
    std::int32_t m_maxTextureSide = 0;
    std::uint32_t m_backdrop = 0;
    bool m_drawn = false;  // the quad was drawn at least once
    bool m_undisplaced = false;
    EdgeMode m_drawnEdges = EdgeMode::kClamp;  // the last frame's
};

}  // namespace quellix
