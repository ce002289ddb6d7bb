// What the view shows: a picture displaced by a random pattern, as GL state.
//
// The scene owns the picture texture, the displacement texture, the shader,
// the quad, the random table (with its seed), the gradient table, the picture
// size and the state of a rebuild that is part way through its rows; it
// draws frames from them. It does no scheduling and shows no message: whoever
// drives it (the main dialog, or rendering to files without a window) makes
// its context current before each call, decides when rows are written and
// tells the user what a false result means.
//
// A rebuild after a level change writes rows in bands through a small buffer
// straight into the storage the displacement texture already has; given a
// deadline it stops there and carries on at the next call, at whatever level
// is wanted by then, from the row it reached.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "image/Picture.h"
#include "noise/NoisePattern.h"
#include "noise/PatternSeeds.h"
#include "noise/RandomTable.h"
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

    DisplacementScene() = default;
    DisplacementScene(const DisplacementScene&) = delete;
    DisplacementScene& operator=(const DisplacementScene&) = delete;
    // Release() must have run while the context was current; a scene whose
    // context is gone has nothing left to release.
    ~DisplacementScene() = default;

    // The window's colour, as 0x00BBGGRR: what the view shows beside the
    // picture and under its transparent parts.
    void SetBackdrop(std::uint32_t colour) { m_backdrop = colour; }

    // Every pattern from now on is drawn from these seeds.
    void UseSeeds(const PatternSeeds& seeds) { m_PatternSeeds = seeds; }

    // After the driver check: the fixed-function state, the quad, and the
    // shader built from the built-in text and linked. False when the shader
    // cannot be built.
    bool Start();

    // `picture` becomes the one shown, with its size, when the driver takes
    // it (the scene keeps it: what leaves the program is rendered from it);
    // otherwise what the user is told, and everything stays as it was.
    std::optional<std::string> SetPicture(std::shared_ptr<const Picture> picture);

    // The whole displacement texture at `level`, now: from the random table,
    // drawn first when there is none. False when memory or the driver refuse;
    // the texture then stays as it was.
    bool BuildNoiseTexture(std::int32_t level);
    void InitGradients();
    // The next build draws a new table (from the next seed after NewSeed()).
    void DiscardRandomTable() { m_pRandomTable.reset(); }
    void NewSeed() { m_PatternSeeds.ChooseNewSeed(); }
    // A table drawn elsewhere (DrawRandomTableFor) for the next build.
    void SetRandomTable(std::shared_ptr<const RandomTable> table) {
        m_pRandomTable = std::move(table);
    }

    // The displacement should be at `level`; rows are written by AdvanceRebuild.
    void WantLevel(std::int32_t level);
    enum class Rebuild { kDone, kPartWay, kFailed };
    // Writes rows until none is behind the wanted level or `deadline` has
    // passed. kFailed when memory or the driver refused (the rows keep their
    // storage, and a later want starts again).
    Rebuild AdvanceRebuild(std::optional<Clock::time_point> deadline = std::nullopt);
    // A level is wanted that not every row has yet.
    bool IsRebuildPending() const { return m_rows.wanted || m_rows.rowsLeft > 0; }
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
    // Moves on whenever a frame drawn now would differ from one drawn before:
    // a new picture, rows of the displacement written, and the first frame
    // (whose top-left corner takes the coordinate GL starts with, where later
    // frames take the last corner's).
    std::uint64_t Version() const { return m_version; }
    // Deletes every GL object now; the context must be current.
    void Release();

    std::int32_t Width() const { return m_nWidth; }
    std::int32_t Height() const { return m_nHeight; }
    const CTexture& ImageTexture() const { return m_ImageTexture; }
    const CTexture& NoiseTexture() const { return m_NoiseTexture; }
    // Null while the table is absent.
    const RandomTable* Table() const { return m_pRandomTable.get(); }
    const std::shared_ptr<const RandomTable>& SharedTable() const { return m_pRandomTable; }
    // The picture shown; null before the first.
    const std::shared_ptr<const Picture>& ShownPicture() const { return m_pPicture; }
    const GradientTable& Gradients() const { return m_Gradients; }
    std::uint32_t Seed() const { return m_PatternSeeds.Current(); }
    bool IsStarted() const { return m_pShader != nullptr; }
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
        bool wanted = false;  // a level was wanted since the rows were last brought up to it
        std::int32_t wantedLevel = 0;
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
    bool WriteNoiseRows(std::optional<Clock::time_point> deadline);
    bool EnsureNoiseBand();
    void ForgetRows();

    CTexture m_ImageTexture{kImageTextureUnit};
    CTexture m_NoiseTexture{kNoiseTextureUnit};
    std::unique_ptr<CShader> m_pShader;
    CQuad m_Quad;
    GradientTable m_Gradients{};
    std::shared_ptr<const RandomTable> m_pRandomTable;
    std::shared_ptr<const Picture> m_pPicture;
    std::int32_t m_nWidth = 0;
    std::int32_t m_nHeight = 0;
    PatternSeeds m_PatternSeeds;
    NoiseRows m_rows;
    NoiseBand m_band;
    std::uint64_t m_version = 0;
    std::int32_t m_maxTextureSide = 0;
    std::uint32_t m_backdrop = 0;
    bool m_drawn = false;  // the quad was drawn at least once
};

}  // namespace quellix
