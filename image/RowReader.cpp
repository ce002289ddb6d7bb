/*
 * Lets callers treat a picture decoded whole and one read row by row alike. OpenedWhole wraps a
 * finished picture in a reader, and ReadWholePicture either takes that picture back or allocates
 * rows and has the reader fill them. Header and picture are converted field by field in both
 * directions.
 */
#include "image/RowReader.h"

#include "image/PictureMessages.h"
#include "seams/Allocation.h"

namespace quellix {
bool RowReader::ReadAt(std::int32_t /*y*/, RowRun /*rows*/) { return false; }

// Copies the same fields as HeaderOf; a field added to PictureHeader has to go into both, or it is
// lost on one of the ways.
Picture PictureOf(const PictureHeader& header) {
    Picture picture;
    picture.width = header.width;
    picture.height = header.height;
    picture.layout = header.layout;
    picture.opaque = header.opaque;
    picture.kind = header.kind;
    picture.lossy = header.lossy;
    picture.iccProfile = header.iccProfile;
    picture.colourChunks = header.colourChunks;
    return picture;
}

PictureHeader HeaderOf(const Picture& picture) {
    PictureHeader header;
    header.width = picture.width;
    header.height = picture.height;
    header.layout = picture.layout;
    header.opaque = picture.opaque;
    header.kind = picture.kind;
    header.lossy = picture.lossy;
    header.iccProfile = picture.iccProfile;
    header.colourChunks = picture.colourChunks;
    return header;
}

namespace {

class WholePictureReader final : public RowReader {
public:
    explicit WholePictureReader(Picture picture)
        : m_picture(std::make_unique<Picture>(std::move(picture))) {
        // Taken from the member, since the parameter has been moved from; the header stays usable
        // after TakePicture gives the picture away.
        m_header = HeaderOf(*m_picture);
    }

    RowOrder Order() const override { return RowOrder::BottomUp; }
    bool ReadNext(RowRun /*rows*/) override { return false; }
    std::unique_ptr<Picture> TakePicture() override { return std::move(m_picture); }
    PictureRead Failure() const override { return RefusedRead(kOutOfMemoryMessage); }

private:
    std::unique_ptr<Picture> m_picture;
};

}  // namespace

OpenedPicture OpenedWhole(PictureRead read) {
    OpenedPicture opened;
    if (!read.Loaded()) {
        opened.refusal = std::move(read);
        return opened;
    }
    // The reader receives only the picture, so the notes travel beside it.
    opened.notes = std::move(read.notes);
    opened.reader = std::make_unique<WholePictureReader>(std::move(read.picture));
    return opened;
}

PictureRead ReadWholePicture(RowReader& reader) {
    // Must come before ReadNext, which returns false for a reader holding a whole picture.
    if (std::unique_ptr<Picture> whole = reader.TakePicture()) return LoadedRead(std::move(*whole));
    Picture picture = PictureOf(reader.Header());
    picture.rows = TryAllocateArray<std::uint8_t>(picture.Bytes());
    if (!picture.rows) return RefusedRead(kOutOfMemoryMessage);
    // A top-down file's rows run backwards in the picture, whose rows count
    // from the bottom; the reader takes them in pieces of its own.
    const bool topDown = reader.Order() == RowOrder::TopDown;
    const auto height = static_cast<std::size_t>(picture.height);
    // With three top-down rows, first is 2 and the run goes 2, 1, 0, so the file's top row lands
    // last in memory.
    const std::size_t first = topDown ? height - 1 : 0;
    if (!reader.ReadNext({picture.rows.get() + first * picture.Stride(), height, topDown})) {
        return reader.Failure();
    }
    return LoadedRead(std::move(picture));
}

}  // namespace quellix
