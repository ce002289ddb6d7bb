// The picture the window shows, or the batch renders, with everything that
// says how it looks: where it came from and the names its saved files get,
// the pattern it is displaced by (its random table, with the seeds of the
// run before and after it), the level and the edge mode. Plain C++: the GL
// view draws what it holds, and what leaves the program is a snapshot of it.
//
// It owns the rules between them: a new picture gets a new pattern drawn for
// its size, a new pattern takes the next seed, and a change that fails
// changes nothing. A new picture is prepared aside with its table, handed to
// whoever must accept it (the view's texture), and only then committed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "displace/EdgeMode.h"
#include "document/PatternHistory.h"
#include "document/PictureToExport.h"
#include "image/Picture.h"
#include "noise/RandomTable.h"

namespace quellix {

// The name the built-in picture's files are proposed under.
inline constexpr char kBuiltInPictureName[] = "landscape";

inline constexpr int kMaxNoiseLevel = 100;

class PictureDocument {
public:
    // A picture with the pattern drawn for it and the names it goes by, ready
    // to take the document's place (Commit).
    struct Prepared {
        std::shared_ptr<const Picture> picture;
        std::shared_ptr<const RandomTable> table;
        std::filesystem::path file;
        std::string saveName;
        std::filesystem::path saveFolder;
        PatternHistory history;
    };

    // `fixedSeed`: every pattern from that seed on (--seed) instead of the clock.
    explicit PictureDocument(std::optional<std::uint32_t> fixedSeed = std::nullopt)
        : m_history(PatternSeeds(fixedSeed)) {}

    // `picture`, read from `file` (empty: the built-in picture), with a new
    // pattern drawn for its size from the seed a new picture gets. Nothing
    // when there is no picture or memory is short; the document is unchanged
    // either way, and may be read from another thread meanwhile.
    std::optional<Prepared> Prepare(std::shared_ptr<const Picture> picture,
                                    const std::filesystem::path& file = {}) const;
    // The same for a width x height picture whose rows are still to be read
    // (an export that streams them): the prepared picture is null, the
    // snapshot's too, and only the pattern and names are the document's.
    std::optional<Prepared> PrepareFor(std::int32_t width, std::int32_t height,
                                       const std::filesystem::path& file = {}) const;
    // `prepared` becomes the picture and pattern shown.
    void Commit(Prepared prepared);
    // Lets the picture and its pattern go; the seeds, level and edge mode stay.
    void Close();

    // The next pattern of the history, or past its end one from a new seed;
    // the one before. Drawn for the picture's size (before the first picture
    // only the seed moves). False when memory is short (or there is none
    // before): then nothing changed.
    bool NextPattern();
    bool PreviousPattern();
    bool HasPreviousPattern() const { return m_history.HasPrevious(); }
    // The pattern of `seed`, which the user typed: the table --seed gives,
    // shown after the history's last pattern (PatternHistory::Typed). False
    // when memory is short: then nothing changed.
    bool TypedPattern(std::uint32_t seed);
    // While patterns play: the pattern of `seed` is shown and the history
    // left as it is, so that a play of a thousand patterns does not become a
    // thousand steps back. False when memory is short: then nothing changed.
    bool ShowPlayedPattern(std::uint32_t seed);
    // The pattern shown joins the history as its current one, after the
    // last, as a typed seed does (nothing when it is the current one).
    void KeepShownPattern();

    // 0..kMaxNoiseLevel; values beyond are taken as the nearest end.
    void SetLevel(int level);
    int Level() const { return m_level; }
    // What a lookup past an edge takes: the edge pixel (clamp) unless wrap is
    // asked for.
    void SetEdgeMode(EdgeMode edges) { m_edgeMode = edges; }
    EdgeMode Edges() const { return m_edgeMode; }

    // Null before the first picture.
    const std::shared_ptr<const Picture>& ShownPicture() const { return m_picture; }
    std::int32_t Width() const { return m_picture ? m_picture->width : 0; }
    std::int32_t Height() const { return m_picture ? m_picture->height : 0; }
    // Empty for the built-in picture.
    const std::filesystem::path& SourceFile() const { return m_file; }
    // The file's name without its extension, or kBuiltInPictureName.
    const std::string& SaveName() const { return m_saveName; }
    // The file's folder; empty for the built-in picture.
    const std::filesystem::path& SaveFolder() const { return m_saveFolder; }
    // Null while there is no pattern.
    const RandomTable* Table() const { return m_randomTable.get(); }
    // The shown pattern's seed; 0 before the first.
    std::uint32_t Seed() const { return m_randomTable ? m_randomTable->seed : 0; }

    PictureToExport Snapshot() const { return {m_picture, m_randomTable, m_level, m_edgeMode}; }

private:
    bool ShowPattern(std::uint32_t seed, PatternHistory history);

    std::shared_ptr<const Picture> m_picture;
    std::filesystem::path m_file;
    std::string m_saveName = kBuiltInPictureName;
    std::filesystem::path m_saveFolder;
    std::shared_ptr<const RandomTable> m_randomTable;
    PatternHistory m_history;
    int m_level = 0;
    EdgeMode m_edgeMode = EdgeMode::kClamp;
};

}  // namespace quellix
