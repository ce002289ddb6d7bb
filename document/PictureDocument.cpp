/*
 * Changes the shown picture and its pattern in two stages: the drawing, which can fail, works
 * beside the members, and these are assigned once a table exists. Prepare and PrepareFor build a
 * Prepared that Commit moves in; the pattern steps copy the history, move the copy and pass it to
 * ShowPattern. Played patterns replace the table alone, until KeepShownPattern records the one
 * then shown.
 */
#include "document/PictureDocument.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace quellix {

std::optional<PictureDocument::Prepared> PictureDocument::Prepare(
    std::shared_ptr<const Picture> picture, const std::filesystem::path& file) const {
    if (!picture) return std::nullopt;
    std::optional<Prepared> prepared = PrepareFor(picture->width, picture->height, file);
    if (prepared) prepared->picture = std::move(picture);
    return prepared;
}

std::optional<PictureDocument::Prepared> PictureDocument::PrepareFor(
    std::int32_t width, std::int32_t height, const std::filesystem::path& file) const {
    Prepared prepared;
    prepared.history = m_history;
    const std::uint32_t seed = prepared.history.NewPicture();
    prepared.table = DrawRandomTableFor(width, height, seed);
    if (!prepared.table) return std::nullopt;
    prepared.file = file;
    if (file.empty()) {
        prepared.saveName = kBuiltInPictureName;
    } else {
        prepared.saveName = file.stem().string();
        std::error_code error;
        // Made absolute because a bare "cat.bmp" has an empty parent path, which is what the
        // built-in picture has. A failed lookup is reported through `error`, and the path as given
        // is then used.
        const std::filesystem::path absolute = std::filesystem::absolute(file, error);
        prepared.saveFolder = (error ? file : absolute).parent_path();
    }
    return prepared;
}

void PictureDocument::Commit(Prepared prepared) {
    m_picture = std::move(prepared.picture);
    m_randomTable = std::move(prepared.table);
    m_file = std::move(prepared.file);
    m_saveName = std::move(prepared.saveName);
    m_saveFolder = std::move(prepared.saveFolder);
    m_history = std::move(prepared.history);
}

// History and names stay, so the history can still name a current seed while the table is null.
void PictureDocument::Close() {
    m_picture.reset();
    m_randomTable.reset();
}

bool PictureDocument::ShowPattern(std::uint32_t seed, PatternHistory history) {
    // A pattern is drawn for a picture: without one only the seed moves on.
    if (!m_picture) {
        m_history = std::move(history);
        return true;
    }
    std::shared_ptr<const RandomTable> table = DrawRandomTableFor(Width(), Height(), seed);
    // Leaving before either assignment keeps the old table together with the old history.
    if (!table) return false;
    m_randomTable = std::move(table);
    m_history = std::move(history);
    return true;
}

bool PictureDocument::NextPattern() {
    PatternHistory history = m_history;
    const std::uint32_t seed = history.Forward();
    return ShowPattern(seed, std::move(history));
}

bool PictureDocument::PreviousPattern() {
    PatternHistory history = m_history;
    const std::optional<std::uint32_t> seed = history.Back();
    return seed && ShowPattern(*seed, std::move(history));
}

bool PictureDocument::TypedPattern(std::uint32_t seed) {
    if (m_randomTable && m_history.Current() == seed) return true;
    PatternHistory history = m_history;
    const std::uint32_t shown = history.Typed(seed);
    return ShowPattern(shown, std::move(history));
}

bool PictureDocument::ShowPlayedPattern(std::uint32_t seed) {
    if (!m_picture) return false;
    std::shared_ptr<const RandomTable> table = DrawRandomTableFor(Width(), Height(), seed);
    if (!table) return false;
    m_randomTable = std::move(table);
    return true;
}

void PictureDocument::KeepShownPattern() {
    // With only 5 in the history and 6, 7, 8 played, this makes it 5, 8, and a step back gives 5.
    if (m_randomTable) m_history.Typed(m_randomTable->seed);
}

// A level of 130 is held as 100, and -5 as 0.
void PictureDocument::SetLevel(int level) { m_level = std::clamp(level, 0, kMaxNoiseLevel); }

}  // namespace quellix
